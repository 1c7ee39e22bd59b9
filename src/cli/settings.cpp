/*
 * Reads, shows and writes the logger's settings for the command line through a LoggerLink's
 * session. kRows ties each setting's command-line name to its captions, the session field it shows
 * in, a Kind and, for three kinds, a command code; the functions here walk it or index it.
 * StatusLines and StatusJson render what the session has reported, using "-" or null for anything
 * absent from link.reported. ParseChanges checks NAME=VALUE arguments into Change records holding
 * a row index and a normalised value, and Apply writes one such record and waits for its step,
 * relying on the formats ParseChanges produced.
 */
#include "cli/settings.h"

#include <QJsonValue>
#include <QRegularExpression>
#include <QStringList>

#include "analysis/download_info.h"
#include "base/codec.h"
#include "base/errors.h"
#include "cli/exit_codes.h"
#include "cli/failure.h"
#include "cli/link.h"
#include "cli/texts.h"
#include "control/command_args.h"
#include "control/dialog_values.h"
#include "control/setting_tables.h"

namespace kova::cli {
namespace {

using kova::Shown;

// Chooses, for a row, the branch taken in ParseChanges, Readable, JsonOf, Apply and SettingsHelp.
enum class Kind {
  Signed,     // a signed value of two digits (the window's SignedTwoDigit rows)
  Switch,     // on/off of a row the window toggles ("ON" in the field writes 00)
  Text,       // a text written as it is, trimmed (the window's Trimmed rows)
  Threshold,  // the detection value, 0..99 as two digits
  Flag,       // on/off the session toggles (buzzer, threshold detection)
  Wait,       // the wait value 0..99
  DeviceId,   // 0..255
  IdText,     // the ID text
  Quantity,   // the record quantity, in hundreds
  Sampling,   // a sampling period's name
  Interval,   // a record interval's name
};

// name is the command-line key and also the status and JSON key; en and ja are the captions T
// chooses between.
struct Row {
  const char* name;
  const char* en;
  const char* ja;  // the window's caption
  Shown shown;
  Kind kind;
  const char* command;  // of the window's command table, for the kinds that use it
};

// Table order is the order of status lines, JSON keys and help lines, and Change.row is an index
// into it. command is set only for Signed, Switch and Text rows; the other kinds write through
// their own session calls in Apply.
constexpr Row kRows[] = {
    {"sampling", "sampling period", "サンプリング周期", Shown::SamplingPeriod, Kind::Sampling, nullptr},
    {"interval", "record interval", "記録間隔", Shown::RecordInterval, Kind::Interval, nullptr},
    {"threshold", "detection threshold", "閾値", Shown::Detection, Kind::Threshold, nullptr},
    {"threshold-detection", "threshold exceedance detection (wait option)", "閾値超検出", Shown::UploadLine, Kind::Flag, nullptr},
    {"wait", "wait value", "Set_Wait", Shown::WaitValue, Kind::Wait, nullptr},
    {"hazard", "hazard", "ハザード", Shown::OptionOx, Kind::Signed, "Ox"},
    {"gravity", "gravity", "Gravity", Shown::OptionOy, Kind::Switch, "Oy"},
    {"endless", "endless recording", "エンドレス", Shown::OptionOz, Kind::Switch, "Oz"},
    {"100hz", "100 Hz", "100hz", Shown::OptionOX, Kind::Switch, "OX"},
    {"display", "display", "表示", Shown::OptionOY, Kind::Signed, "OY"},
    {"df", "DF", "DF", Shown::OptionOZ, Kind::Signed, "OZ"},
    {"level", "level", "L", Shown::Level, Kind::Signed, "L"},
    {"adjust-x", "adjustment X", "377ADJ X2", Shown::FilterX, Kind::Text, "FX"},
    {"adjust-y", "adjustment Y", "377ADJ Y2", Shown::FilterY, Kind::Text, "FY"},
    {"adjust-z", "adjustment Z", "377ADJ Z2", Shown::FilterZ, Kind::Text, "FZ"},
    {"buzzer", "buzzer", "BZ", Shown::Buzzer, Kind::Flag, nullptr},
    {"id", "device ID", "My ID", Shown::DeviceId, Kind::DeviceId, nullptr},
    {"id-text", "ID text", "Wid", Shown::IdText, Kind::IdText, nullptr},
    {"rec", "record quantity", "Rec", Shown::RecQuantity, Kind::Quantity, nullptr},
};

QString About(const Row& r) { return T(r.en, r.ja); }

// "+05" -> 5, " 00" -> 0, "-03" -> -3; nothing for another text.
std::optional<int> SignedValue(const QString& text) {
  // Spaces are allowed around the sign and the digits, so "+ 05" also gives 5; only digits are
  // taken, with no decimal point.
  static const QRegularExpression re(QStringLiteral("^\\s*([+-]?)\\s*(\\d+)\\s*$"));
  const QRegularExpressionMatch m = re.match(text);
  if (!m.hasMatch()) return std::nullopt;
  const int v = m.captured(2).toInt();
  return m.captured(1) == QLatin1String("-") ? -v : v;
}

// Only the exact field text BZ-ON is on; any other text reads off.
bool BuzzerOn(const QString& shown) { return shown == QLatin1String("BZ-ON"); }

QString OnOff(bool on) { return on ? QStringLiteral("on") : QStringLiteral("off"); }

// The value of a row as a person reads it.
QString Readable(LoggerLink& link, const Row& r) {
  LoggerSession& s = link.session();
  // An unreported row reads "-" without the session's value being looked at.
  if (link.reported.count(r.shown) == 0) return QStringLiteral("-");
  const QString v = s.Value(r.shown);
  switch (r.kind) {
    case Kind::Signed:
      if (const auto n = SignedValue(v)) return QString::number(*n);
      return v;
    case Kind::Switch:
      return v == QLatin1String("ON") ? OnOff(true) : v == QLatin1String("OFF") ? OnOff(false) : v;
    case Kind::Flag:
      // The threshold-detection flag is read from the session's WaitFlag, not from its field.
      return r.shown == Shown::Buzzer ? OnOff(BuzzerOn(v)) : OnOff(s.WaitFlag == 1);
    case Kind::Wait:
    case Kind::Quantity:
    case Kind::Threshold:
    case Kind::Text:
      // Numbers lose their plus sign and leading zeros, so a field "05" reads 5; this holds for
      // Text rows too, so an adjustment reading " 012" shows 12.
      if (const auto n = SignedValue(v)) return QString::number(*n);
      return v.trimmed();
    case Kind::DeviceId:
    case Kind::IdText:
      return v.trimmed();
    case Kind::Sampling:
    case Kind::Interval:
      return v;
  }
  return v;
}

QJsonValue JsonOf(LoggerLink& link, const Row& r) {
  const QString v = Readable(link, r);
  // A reported value that is literally "-" stays a string; only an unreported row becomes null.
  if (v == QLatin1String("-") && link.reported.count(r.shown) == 0) return QJsonValue::Null;
  switch (r.kind) {
    case Kind::Signed:
    case Kind::Wait:
    case Kind::Quantity:
    case Kind::Threshold:
    case Kind::Text:
      // Numeric kinds become JSON numbers: a display field "+05" reads "5" and is written as 5.
      if (const auto n = SignedValue(v)) return *n;
      return v;
    default:
      return v;
  }
}

Failure Wrong(const QString& argument, const QString& takes) {
  return {kExitUsage, T("set %1: %2", "set %1: %2").arg(argument, takes)};
}

QStringList SamplingNames() {
  QStringList names;
  // The window's tables give both the accepted inputs and the help list, in table order.
  for (const auto& e : kova::kSamplingCodes) names << QString::fromUtf8(e.name.data(), static_cast<qsizetype>(e.name.size()));
  return names;
}

QStringList IntervalNames() {
  QStringList names;
  for (const auto& e : kova::kRecordIntervalItems) names << QString::fromUtf8(e.data(), static_cast<qsizetype>(e.size()));
  return names;
}

std::optional<bool> OnOffOf(const QString& v) {
  const QString t = v.trimmed().toLower();
  // Trimmed and lower-cased first, so "ON", " Yes " and "1" all count as on.
  if (t == QLatin1String("on") || t == QLatin1String("1") || t == QLatin1String("yes")) return true;
  if (t == QLatin1String("off") || t == QLatin1String("0") || t == QLatin1String("no")) return false;
  return std::nullopt;
}

// An integer by the window's own conversion, within [low, high].
int Ranged(const QString& argument, const QString& v, int low, int high) {
  int n = 0;
  // A conversion error becomes a usage failure carrying StrToInt's own message, localised; the
  // bounds are inclusive, so -100 for a Signed row fails with "takes -99 to 99".
  try {
    n = StrToInt(v);
  } catch (const EConvertError& e) {
    throw Wrong(argument, Localized(QString::fromUtf8(e.what())));
  }
  if (n < low || n > high) {
    throw Wrong(argument, T("takes %1 to %2", "%1 から %2 までです").arg(low).arg(high));
  }
  return n;
}

}  // namespace

QString ModelLine(LoggerLink& link) {
  const kova::TextLines& lines = link.session().ReplyArea;
  // Scans the reply area from its last line back, so the most recent line starting with T wins;
  // empty when none does.
  for (int i = lines.Count() - 1; i >= 0; --i) {
    if (!lines.Line(i).empty() && lines.Line(i)[0] == 'T') return lines.LineText(i);
  }
  return {};
}

std::vector<StatusLine> StatusLines(LoggerLink& link) {
  LoggerSession& s = link.session();
  auto value = [&](Shown what) { return link.reported.count(what) ? s.Value(what).trimmed() : QStringLiteral("-"); };
  std::vector<StatusLine> lines;
  lines.push_back({QStringLiteral("port"), T("port", "ポート"), link.port().Name()});
  const QString model = ModelLine(link);
  lines.push_back({QStringLiteral("model"), T("model and firmware (model line)", "MODEL"), model.isEmpty() ? QStringLiteral("-") : model});
  lines.push_back({QStringLiteral("information"), T("information", "情報"), value(Shown::Information)});
  // The scale shows as 1G=<divisor> only once the session has reported it.
  lines.push_back({QStringLiteral("scale"), T("scale: counts per 1 G", "スケール (1G あたりのカウント)"),
                   link.reported.count(Shown::Scale) ? QStringLiteral("1G=%1").arg(s.ScaleDivisor) : QStringLiteral("-")});
  QString records = value(Shown::RecordCountText);
  // The count note is appended only when it is reported and not blank.
  if (link.reported.count(Shown::CountNote) && !s.Value(Shown::CountNote).trimmed().isEmpty()) {
    records += QLatin1Char(' ') + s.Value(Shown::CountNote).trimmed();
  }
  lines.push_back({QStringLiteral("records"), T("records held", "データ数"), records});
  lines.push_back({QStringLiteral("start-year"), T("year of the first record", "Year="), value(Shown::StartYear)});
  QString run = value(Shown::StartMode);
  // In English the two start modes known here are translated, and any other text is kept as it is.
  if (!Japanese()) {
    if (run == QLatin1String("Sleep")) run = QStringLiteral("sleep (stopped)");
    if (run == QStringLiteral("開始")) run = QStringLiteral("started (recording)");
  }
  lines.push_back({QStringLiteral("run"), T("start mode", "開始設定"), run});
  for (const Row& r : kRows) lines.push_back({QString::fromLatin1(r.name), About(r), Readable(link, r)});
  return lines;
}

QJsonObject StatusJson(LoggerLink& link) {
  LoggerSession& s = link.session();
  QJsonObject o;
  auto text = [&](Shown what) -> QJsonValue {
    return link.reported.count(what) ? QJsonValue(s.Value(what).trimmed()) : QJsonValue(QJsonValue::Null);
  };
  // The JSON splits the port into its short name and its device path, where the text form shows
  // both together.
  o[QStringLiteral("port")] = link.port().ShortName();
  o[QStringLiteral("device")] = QString::fromStdString(link.port().device);
  const QString model = ModelLine(link);
  o[QStringLiteral("model")] = model.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(model);
  o[QStringLiteral("information")] = text(Shown::Information);
  o[QStringLiteral("scale")] = link.reported.count(Shown::Scale) ? QJsonValue(s.ScaleDivisor) : QJsonValue(QJsonValue::Null);
  // When the count text is reported and parses as an integer, records is a number: the session's
  // AnnouncedRecordCount when it has one, else the parsed text, e.g. "3200" with no announced
  // count gives 3200; otherwise it is the trimmed text, or null.
  if (const auto n = SignedValue(s.Value(Shown::RecordCountText)); n && link.reported.count(Shown::RecordCountText)) {
    o[QStringLiteral("records")] = static_cast<qint64>(s.AnnouncedRecordCount.value_or(static_cast<uint64_t>(*n)));
  } else {
    o[QStringLiteral("records")] = text(Shown::RecordCountText);
  }
  o[QStringLiteral("start-year")] = text(Shown::StartYear);
  const QJsonValue run = text(Shown::StartMode);
  // Only a reported start mode is translated, and only when the output is not Japanese.
  o[QStringLiteral("run")] = run.isString() && !Japanese() ? QJsonValue(kova::StartModeInEnglish(run.toString())) : run;
  for (const Row& r : kRows) o[QString::fromLatin1(r.name)] = JsonOf(link, r);
  return o;
}

std::vector<Change> ParseChanges(const std::vector<std::string>& arguments) {
  std::vector<Change> changes;
  for (const std::string& a : arguments) {
    const QString argument = QString::fromStdString(a);
    // The first '=' splits name from value, so a value may itself hold '='; eq of 0 or -1 means an
    // empty name or no '=' at all.
    const qsizetype eq = argument.indexOf(QLatin1Char('='));
    if (eq <= 0) throw Wrong(argument, T("give NAME=VALUE", "名前=値 の形で指定してください"));
    // The name is trimmed and lower-cased; the value is kept raw for the kind's own parsing below.
    const QString name = argument.left(eq).trimmed().toLower();
    const QString v = argument.mid(eq + 1);
    int row = -1;
    for (size_t i = 0; i < std::size(kRows); ++i) {
      if (name == QLatin1String(kRows[i].name)) row = static_cast<int>(i);
    }
    if (row < 0) {
      QStringList names;
      for (const Row& r : kRows) names << QString::fromLatin1(r.name);
      throw Wrong(argument, T("no setting of that name; the settings: %1", "その名前の設定はありません。設定: %1")
                                .arg(names.join(QStringLiteral(", "))));
    }
    const Row& r = kRows[row];
    // Each change starts with no value and off. One bad argument throws, so no list is returned at
    // all, and a name given twice yields two changes in argument order.
    Change c{row, {}, false};
    switch (r.kind) {
      case Kind::Signed:
        // Stored as plain decimal text, e.g. 7 gives "7".
        c.value = QString::number(Ranged(argument, v, -99, 99));
        break;
      case Kind::Switch:
      case Kind::Flag: {
        const std::optional<bool> on = OnOffOf(v);
        if (!on) throw Wrong(argument, T("takes on or off", "on か off です"));
        c.on = *on;
        break;
      }
      case Kind::Text:
      case Kind::IdText: {
        const QString t = kova::TrimmedText(v);
        if (t.isEmpty() || t.contains(QLatin1Char('#'))) {
          throw Wrong(argument, T("takes a text (no '#')", "文字列を指定してください ('#' は使えません)"));
        }
        // The logger's texts are code page 932: a character it lacks would be sent as another.
        if (kova::FromCp932(kova::ToCp932(t)) != t) throw Wrong(argument, T("has characters outside code page 932", "コードページ 932 にない文字があります"));
        c.value = t;
        break;
      }
      case Kind::Threshold:
        // Zero-padded to two digits, e.g. 7 gives "07".
        c.value = QStringLiteral("%1").arg(Ranged(argument, v, 0, 99), 2, 10, QLatin1Char('0'));
        break;
      case Kind::Wait:
        c.value = QString::number(Ranged(argument, v, 0, kova::kMaxWaitValue));
        break;
      case Kind::DeviceId:
        c.value = QString::number(Ranged(argument, v, 0, kova::kMaxDeviceId));
        break;
      case Kind::Quantity: {
        // The value must be a multiple of 100 within 0..99900: 3200 is kept as "3200", while 3250
        // fails.
        const int n = Ranged(argument, v, 0, 99900);
        if (n % 100 != 0) throw Wrong(argument, T("takes hundreds (3200, 32000)", "100 単位です (3200, 32000)"));
        c.value = QString::number(n);
        break;
      }
      case Kind::Sampling:
      case Kind::Interval: {
        const QStringList names = r.kind == Kind::Sampling ? SamplingNames() : IntervalNames();
        // A case-insensitive match stores the table's own spelling; with no break, a later match
        // would overwrite an earlier one.
        for (const QString& n : names) {
          if (n.compare(v.trimmed(), Qt::CaseInsensitive) == 0) c.value = n;
        }
        if (c.value.isEmpty()) throw Wrong(argument, T("takes one of %1", "次のどれかです: %1").arg(names.join(QStringLiteral(", "))));
        break;
      }
    }
    changes.push_back(c);
  }
  return changes;
}

bool Apply(LoggerLink& link, const Change& c) {
  LoggerSession& s = link.session();
  const Row& r = kRows[c.row];
  // step stays 0 when no write is started: a flag already in the asked state, or, for Wait and
  // DeviceId rows, a session not ready to send.
  kova::StepId step = 0;
  switch (r.kind) {
    case Kind::Signed:
      // Signed rows run the row's command with the connected guard and both the clear and refresh
      // effects, passing the plain decimal value.
      step = s.RunCommandRow({r.command, kova::kGuardConnected, kova::kEffectClear | kova::kEffectRefresh,
                       kova::CommandArg::SignedTwoDigit, -1},
                      c.value);
      break;
    case Kind::Switch:
      // The window's button writes the other state than its field shows:
      // "ON" in the field writes 00 (off), anything else 01 (on).
      step = s.RunCommandRow({r.command, kova::kGuardConnected, kova::kEffectClear | kova::kEffectRefresh, kova::CommandArg::Switch, -1},
                      c.on ? QStringLiteral("OFF") : QStringLiteral("ON"));
      break;
    case Kind::Text:
      // Text rows refresh only, without the clear effect the other command rows get.
      step = s.RunCommandRow({r.command, kova::kGuardConnected, kova::kEffectRefresh, kova::CommandArg::Trimmed, -1}, c.value);
      break;
    case Kind::Threshold:
      step = s.WriteDetection(c.value, true);
      break;
    case Kind::Flag:
      // Flags are toggles, so the current state is compared first: with the buzzer field reading
      // BZ-ON and on asked for, nothing is sent.
      if (r.shown == Shown::Buzzer) {
        if (BuzzerOn(s.Value(Shown::Buzzer)) != c.on) step = s.ToggleBuzzer();
      } else if ((s.WaitFlag == 1) != c.on) {
        step = s.ToggleWaitFlag();
      }
      break;
    case Kind::Wait:
      // The value was checked against its bound in ParseChanges, so toInt reads it back exactly.
      if (s.ReadyToSend()) step = s.WriteSetting(kova::WaitValueCommand(c.value.toInt()));
      break;
    case Kind::DeviceId:
      if (s.ReadyToSend()) step = s.WriteSetting(kova::DeviceIdCommand(c.value.toInt()));
      break;
    case Kind::IdText:
      step = s.WriteIdText(c.value);
      break;
    case Kind::Quantity:
      step = s.WriteRecordQuantity(c.value);
      break;
    case Kind::Sampling:
      step = s.SelectSamplingPeriod(c.value);
      break;
    case Kind::Interval:
      step = s.SelectRecordInterval(c.value);
      break;
  }
  return link.AwaitDone(step);
}

QString SettingsHelp() {
  QString text = QStringLiteral("Settings (NAME=VALUE):\n");
  for (const Row& r : kRows) {
    QString takes;
    switch (r.kind) {
      case Kind::Signed: takes = QStringLiteral("-99..99"); break;
      case Kind::Switch:
      case Kind::Flag: takes = QStringLiteral("on|off"); break;
      case Kind::Text:
      case Kind::IdText: takes = QStringLiteral("text"); break;
      case Kind::Threshold: takes = QStringLiteral("0..99"); break;
      case Kind::Wait: takes = QStringLiteral("0..99"); break;
      case Kind::DeviceId: takes = QStringLiteral("0..255"); break;
      case Kind::Quantity: takes = QStringLiteral("0..99900, in hundreds"); break;
      case Kind::Sampling: takes = SamplingNames().join(QLatin1Char('|')); break;
      case Kind::Interval: takes = IntervalNames().join(QLatin1Char('|')); break;
    }
    // A field width of -20 pads the name on the right to 20 columns; the accepted range and the
    // English caption follow it.
    text += QStringLiteral("  %1 %2  %3\n").arg(QString::fromLatin1(r.name), -20).arg(takes, QString::fromUtf8(r.en));
  }
  return text;
}

}  // namespace kova::cli
