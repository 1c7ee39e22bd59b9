/*
 * Parses the limits a trip is judged by from three kinds of input: a duration text, a "LOW,HIGH"
 * temperature text and a JSON limits file. ChooseLimits merges them. It reads the file first, at
 * most 1 MB, copies its items, then lets each command-line option replace the matching one, and
 * last checks that a time allowance has a range to be outside of. Failures come back as an empty
 * optional or an English error string, and ChooseLimits stops at the first one.
 */
#include "analysis/limits.h"

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringList>
#include <charconv>
#include <cmath>

namespace kova {

namespace {

// Only spaces and tabs are trimmed; any other blank makes Number fail.
std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A finite decimal number that takes the whole text ("-2.5", "8"; no "+", no exponent needed).
std::optional<double> Number(std::string_view s) {
  s = Trimmed(s);
  if (s.empty()) return std::nullopt;
  double v = 0;
  // chars_format::fixed refuses exponents such as "1e3", and from_chars takes no leading "+", so
  // "+5" is no number; a leading "-" is accepted.
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
  // The whole text must be used, so "8x" fails, and so do infinities and NaN.
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

struct Unit {
  std::string_view name;
  // The unit's length in milliseconds.
  double ms;
};
// Longest names first, so that "min" is not read as "m" followed by "in".
constexpr Unit kUnits[] = {{"min", 60'000},  {"sec", 1'000}, {"d", 86'400'000},
                           {"h", 3'600'000}, {"m", 60'000},  {"s", 1'000}};

}  // namespace

std::optional<double> ParseDurationMs(std::string_view text) {
  text = Trimmed(text);
  if (text.empty()) return std::nullopt;
  // A bare number is seconds: "45" gives 45,000, and a negative gives nothing. "1.5h" is no
  // number, so it goes on to the loop.
  if (const std::optional<double> seconds = Number(text)) {
    return *seconds >= 0 ? std::optional<double>(*seconds * 1000) : std::nullopt;
  }
  double total = 0;
  double lastUnit = 0;  // each unit smaller than the one before: "1h30m", not "30m1h" or "1h1h"
  while (!text.empty()) {
    size_t digits = 0;
    while (digits < text.size() && ((text[digits] >= '0' && text[digits] <= '9') || text[digits] == '.')) ++digits;
    const std::optional<double> value = Number(text.substr(0, digits));
    if (!value) return std::nullopt;
    text.remove_prefix(digits);
    const Unit* unit = nullptr;
    for (const Unit& u : kUnits) {
      // The first unit whose name starts the rest is taken: "30min" takes "min". In "30ms", "m" is
      // taken and "s" then has no number, so the text fails.
      if (text.substr(0, u.name.size()) == u.name) {
        unit = &u;
        break;
      }
    }
    // Units must strictly shrink. "1h30m" gives 3,600,000 + 1,800,000 = 5,400,000. "1min1m" fails,
    // because "min" and "m" are the same length, and "1h30" fails for want of a unit.
    if (!unit || (lastUnit > 0 && unit->ms >= lastUnit)) return std::nullopt;
    lastUnit = unit->ms;
    total += *value * unit->ms;
    text.remove_prefix(unit->name.size());
    // Blanks may stand between parts, as in "1h 30m".
    text = Trimmed(text);
  }
  return total;
}

bool ParseTempLimits(std::string_view text, Limits& limits, std::string& error) {
  const size_t comma = text.find(',');
  // There must be exactly one comma: "2" and "2,8,9" are refused.
  if (comma == std::string_view::npos || text.find(',', comma + 1) != std::string_view::npos) {
    error = "give the range as LOW,HIGH in °C (2,8; ,25 for an upper limit only; -20, for a lower one only)";
    return false;
  }
  const std::string_view lowText = Trimmed(text.substr(0, comma)), highText = Trimmed(text.substr(comma + 1));
  const std::optional<double> low = Number(lowText), high = Number(highText);
  // An empty side is open, and a side that is not empty must be a number: ",25" sets only the
  // upper limit.
  if ((!lowText.empty() && !low) || (!highText.empty() && !high)) {
    error = "LOW and HIGH are numbers of degrees Celsius (2,8 or -25.5,-15)";
    return false;
  }
  // A lone "," names neither side.
  if (!low && !high) {
    error = "give LOW, HIGH or both";
    return false;
  }
  // Equal sides such as "5,5" pass.
  if (low && high && *low > *high) {
    error = "LOW is above HIGH";
    return false;
  }
  // Both sides are assigned, so a side not given clears any value that limits held for it.
  limits.lowC = low;
  limits.highC = high;
  return true;
}

LimitsFileRead LimitsFromJson(std::string_view bytes) {
  LimitsFileRead read;
  QJsonParseError parse;
  const QJsonDocument doc =
      QJsonDocument::fromJson(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())), &parse);
  if (parse.error != QJsonParseError::NoError) {
    read.error = "no JSON: " + parse.errorString().toStdString() + " at byte " + std::to_string(parse.offset);
    return read;
  }
  if (!doc.isObject()) {
    read.error = "the file holds no JSON object ({\"shock_limit_g\": 5, \"temp_limits_c\": [2, 8]})";
    return read;
  }
  const QJsonObject o = doc.object();
  LimitsFile f;
  // fail returns a copy of read with the error set and the file still empty, which the caller
  // takes as failure.
  auto fail = [&](const QString& key, const std::string& why) {
    read.error = "\"" + key.toStdString() + "\": " + why;
    return read;
  };
  // Only JSON numbers pass, so the string "5", 0 and negatives are refused.
  auto positive = [](const QJsonValue& v) { return v.isDouble() && v.toDouble() > 0; };
  // Reading stops at the first bad item, and any unknown key is such an item.
  for (auto it = o.begin(); it != o.end(); ++it) {
    const QString key = it.key();
    const QJsonValue v = it.value();
    if (key == QLatin1String("shock_limit_g")) {
      if (!positive(v)) return fail(key, "a number of g above 0");
      f.shockG = v.toDouble();
    } else if (key == QLatin1String("shock_on")) {
      // toString of a value that is not a string is empty, so it falls through to the error.
      if (v.toString() == QLatin1String("resultant")) {
        f.shockOn = EventSignal::Resultant;
      } else if (v.toString() == QLatin1String("dynamic")) {
        f.shockOn = EventSignal::Dynamic;
      } else {
        return fail(key, "\"resultant\" or \"dynamic\"");
      }
    } else if (key == QLatin1String("temp_limits_c")) {
      const QJsonArray a = v.toArray();
      const bool sidesOk = a.size() == 2 && (a[0].isDouble() || a[0].isNull()) && (a[1].isDouble() || a[1].isNull());
      // A value that is not an array gives an empty array and fails the size test; [null, null]
      // sets no side and is refused.
      if (!v.isArray() || !sidesOk || (a[0].isNull() && a[1].isNull())) {
        return fail(key, "[LOW, HIGH] in °C, null for an open side ([2, 8], [null, 25])");
      }
      if (a[0].isDouble()) f.lowC = a[0].toDouble();
      if (a[1].isDouble()) f.highC = a[1].toDouble();
      if (f.lowC && f.highC && *f.lowC > *f.highC) return fail(key, "LOW is above HIGH");
      // hasRange is set even when one side is open.
      f.hasRange = true;
    } else if (key == QLatin1String("temp_allow")) {
      // A number is seconds (90 gives 90,000 ms, a negative gives nothing); a string goes to
      // ParseDurationMs; any other JSON type fails.
      const std::optional<double> ms =
          v.isDouble()   ? (v.toDouble() >= 0 ? std::optional<double>(v.toDouble() * 1000) : std::nullopt)
          : v.isString() ? ParseDurationMs(v.toString().toStdString())
                         : std::nullopt;
      if (!ms) return fail(key, "a duration (\"30m\", \"2h\", \"90s\", \"1h30m\") or a number of seconds");
      f.allowMs = ms;
    } else if (key == QLatin1String("mkt_activation_k")) {
      if (!positive(v)) return fail(key, "ΔH/R in kelvin, above 0 (10000)");
      f.mktActivationK = v.toDouble();
    } else {
      return fail(key,
                  "no item of a limits file (shock_limit_g, shock_on, temp_limits_c, temp_allow, mkt_activation_k)");
    }
  }
  read.file = f;
  return read;
}

ChosenLimits ChooseLimits(const LimitArgs& args, EventSignal on) {
  ChosenLimits c;
  // The shock signal defaults to `on`; a file's "shock_on" replaces it.
  c.limits.shockOn = on;
  bool range = false;
  if (!args.file.empty()) {
    constexpr qint64 kMaxBytes = 1 << 20;  // a few lines; anything larger is no limits file
    QFile f(QString::fromStdString(args.file));
    if (!f.open(QIODevice::ReadOnly)) {
      c.error = args.file + " cannot be read: " + f.errorString().toStdString();
      // fileUnread is set only when the file cannot be opened, not when its contents are refused.
      c.fileUnread = true;
      return c;
    }
    // Reading kMaxBytes + 1 bytes lets a file of exactly 1,048,576 bytes pass and catches one byte
    // more without reading the rest.
    const QByteArray bytes = f.read(kMaxBytes + 1);
    const LimitsFileRead read =
        bytes.size() > kMaxBytes
            ? LimitsFileRead{std::nullopt, "larger than 1 MB: no limits file"}
            : LimitsFromJson(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    if (!read.file) {
      c.error = args.file + ": " + read.error;
      return c;
    }
    const LimitsFile& l = *read.file;
    c.limits.shockG = l.shockG;
    if (l.shockOn) c.limits.shockOn = *l.shockOn;
    c.limits.lowC = l.lowC;
    c.limits.highC = l.highC;
    range = l.hasRange;
    if (l.allowMs) c.limits.allowMs = *l.allowMs;
    if (l.mktActivationK) c.mktActivationK = *l.mktActivationK;
  }
  if (args.shockG) {
    // The test !(x > 0) also refuses NaN.
    if (!(*args.shockG > 0)) {
      c.error = "--shock-limit: a number of g above 0";
      return c;
    }
    c.limits.shockG = args.shockG;
  }
  if (!args.tempLimits.empty()) {
    std::string why;
    // ParseTempLimits writes both sides, so a command line of ",25" also clears a lower limit the
    // file gave.
    if (!ParseTempLimits(args.tempLimits, c.limits, why)) {
      c.error = "--temp-limits " + args.tempLimits + ": " + why;
      return c;
    }
    range = true;
  }
  if (!args.tempAllow.empty()) {
    const std::optional<double> ms = ParseDurationMs(args.tempAllow);
    if (!ms) {
      c.error = "--temp-allow " + args.tempAllow + ": no duration (give it as 30m, 2h, 90s or 1h30m)";
      return c;
    }
    c.limits.allowMs = *ms;
  }
  // A zero allowance needs no range. A file with "temp_allow": "30m", no temp_limits_c and no
  // --temp-limits gives this error.
  if (c.limits.allowMs > 0 && !range) {
    c.error = "--temp-allow needs a temperature range (--temp-limits LOW,HIGH, or temp_limits_c in the limits file)";
    return c;
  }
  // The MKT constant stays kDefaultMktActivationK (10,000 K) unless the file or this option sets
  // it.
  if (args.mktActivationK) {
    if (!(*args.mktActivationK > 0)) {
      c.error = "--mkt-activation: ΔH/R in kelvin, above 0 (10000)";
      return c;
    }
    c.mktActivationK = *args.mktActivationK;
  }
  return c;
}

}  // namespace kova
