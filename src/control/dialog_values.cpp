/*
 * Computes the setting dialogs' values without widgets. It cuts the reserved month, day, hour and
 * minute from a CP932 "MM/DD hh:mm" text and packs them into a comparable stamp. It checks a day
 * against its month and picks the confirmation notice. It also formats the device ID and wait
 * value commands. ShownReservation falls back to the present time when the stored text does not
 * give four integers.
 */
#include "control/dialog_values.h"

#include "base/codec.h"
#include "base/errors.h"
#include "base/globals.h"
#include "platform/clock.h"

namespace kova {
namespace {

// `count` characters from the 1-based position `first`, cut at the end.
QString Mid(std::string_view s, size_t first, size_t count) {
  // A position past the end gives an empty text, and substr cuts a count that runs over the end.
  if (first - 1 >= s.size()) return {};
  return FromCp932(s.substr(first - 1, count));
}

// A text converts when two different fallbacks give the same answer.
bool IsInteger(const QString& text) { return StrToIntDef(text, -1) == StrToIntDef(text, 0); }

bool HoldsFourNumbers(const ReservationTexts& t) {
  return IsInteger(t.month) && IsInteger(t.day) && IsInteger(t.hour) && IsInteger(t.minute);
}

}  // namespace

ReservationTexts ReservationTextsOf(std::string_view clockShort) {
  ReservationTexts t;
  t.month = Mid(clockShort, 1, 2);
  t.day = Mid(clockShort, 4, 2);
  // In "03/15 09:30", index 8 is ':'. "03/15 9:30" has ':' at index 7, so its hour becomes "0" +
  // "9" and its minute is taken from position 9: "30".
  if (clockShort.size() >= 9 && clockShort[8] == ':') {
    t.hour = Mid(clockShort, 7, 2);
    t.minute = Mid(clockShort, 10, 2);
  } else {
    t.hour = QStringLiteral("0") + Mid(clockShort, 7, 1);
    t.minute = Mid(clockShort, 9, 2);
  }
  return t;
}

int ReservationStampOf(const ReservationTexts& t) {
  const int month = StrToInt(t.month);
  const int day = StrToInt(t.day);
  const int hour = StrToInt(t.hour);
  const int minute = StrToInt(t.minute);
  return ReservationStamp(month, day, hour, minute);
}

ReservationTexts ShownReservation(std::string_view clockShort, double now) {
  ReservationTexts t = ReservationTextsOf(clockShort);
  if (HoldsFourNumbers(t)) return t;
  // No reserved time yet (before the first link) or an unusable one: start
  // from the present instead of failing on every opening.
  return ReservationTextsOf(::ClockShortOf(FormatClockText(now)));
}

std::string ClockShortFromTexts(const ReservationTexts& t) {
  return ToCp932(t.month + QLatin1Char('/') + t.day + QLatin1Char(' ') + t.hour + QLatin1Char(':') + t.minute);
}

// February 29 is kept but asks whether the year is a leap year; February 30 or 31 becomes 28. Day
// 31 in April, June, September or November becomes 30. Other months and days pass unchanged.
DayCheck CheckDay(int month, int day) {
  static const QString kLeapYear = QStringLiteral("うるう年ですか？");
  static const QString kImpossible = QStringLiteral("その日は指定できません");
  if (month == 2) {
    if (day == 29) return {kLeapYear, day};
    if (day >= 30) return {kImpossible, 28};
  } else if (month == 4 || month == 6 || month == 9 || month == 11) {
    if (day == 31) return {kImpossible, 30};
  }
  return {QString(), day};
}

QString ConfirmNotice(int chosenStamp, int shownStamp) {
  const int difference = chosenStamp - shownStamp;
  // A chosen time earlier in the year than the one shown is read as next year.
  if (difference < 0) return QStringLiteral("来年の話ですけど、よいですか？");
  // Shown 3150930 and chosen 3200000 differ by 49070, so no notice is given.
  if (difference > kFarAheadStampDifference) return QStringLiteral("ずいぶんさきですけど、よいですか？");
  return {};
}

QString TextBeforeTypedDigit(const QString& text) {
  QString t = text.trimmed();
  if (t.isEmpty()) return QStringLiteral("00");
  return t.left(2);
}

int FieldValue(const QString& text, int max) {
  const int n = text.isEmpty() ? 0 : StrToInt(text);
  // A value out of range is not clamped but becomes 0: 300 with max 255 gives 0.
  return n < 0 || n > max ? 0 : n;
}

QString DeviceIdText(int id) { return QStringLiteral("%1").arg(id, 3, 10, QLatin1Char('0')); }

std::string DeviceIdCommand(int id) { return (QLatin1Char('Y') + DeviceIdText(id)).toStdString(); }

QString WaitValueText(int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

std::string WaitValueCommand(int value) { return (QLatin1Char('w') + WaitValueText(value)).toStdString(); }

}  // namespace kova
