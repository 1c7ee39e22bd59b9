// The values the three setting dialogs compute, free of widgets (the command
// line validates with them too): the reserved date and time of the
// reservation dialog (texts, packed stamp, day check, confirmation notice, key
// filter) and the arguments of the device ID ("Y") and wait value ("w")
// commands.
#pragma once

#include <QString>
#include <optional>
#include <string>
#include <string_view>

namespace kova {

// ---------------------------------------------------------------- reservation

// The texts of the month, day, hour and minute lists.
struct ReservationTexts {
  QString month, day, hour, minute;
  bool operator==(const ReservationTexts&) const = default;
};

// The four texts cut from a "MM/DD hh:mm" text. A text whose ninth character
// is not ':' carries a one-digit hour ("MM/DD h:mm"), which gets its leading
// zero. Characters beyond the text's end are empty.
ReservationTexts ReservationTextsOf(std::string_view clockShort);

// month x 1,000,000 + day x 10,000 + hour x 100 + minute.
constexpr int ReservationStamp(int month, int day, int hour, int minute) {
  return month * 1000000 + day * 10000 + hour * 100 + minute;
}

// The stamp of four list texts; raises the conversion error of the first
// text that is not an integer.
int ReservationStampOf(const ReservationTexts& texts);

// The texts the dialog shows when opened: those of `clockShort`, or, when it
// is empty or does not hold four numbers, those of the local time `now`.
ReservationTexts ShownReservation(std::string_view clockShort, double now);

// "MM/DD hh:mm" from the list texts, exactly as the lists show them.
std::string ClockShortFromTexts(const ReservationTexts& texts);

// The day list's check against the month.
struct DayCheck {
  QString message;  // empty: nothing to say
  int dayFix;       // the day to show in the day list
};
DayCheck CheckDay(int month, int day);

inline constexpr int kFarAheadStampDifference = 150000;  // 15 days in the packing
// The notice shown on confirmation, or an empty text.
QString ConfirmNotice(int chosenStamp, int shownStamp);

// What a list's text becomes before a typed digit goes on: trimmed of
// blanks, "00" when empty, cut to two characters.
QString TextBeforeTypedDigit(const QString& text);

// ---------------------------------------------------------------- device ID and wait value

// The integer of a field's text, 0 for an empty text, 0 outside [0, max];
// raises the conversion error for a text that is not an integer.
int FieldValue(const QString& text, int max);

inline constexpr int kMaxDeviceId = 255;
inline constexpr int kMaxWaitValue = 99;

// "042" and "Y042" for the ID 42.
QString DeviceIdText(int id);
std::string DeviceIdCommand(int id);
// "05" and "w05" for the wait value 5.
QString WaitValueText(int value);
std::string WaitValueCommand(int value);

}  // namespace kova
