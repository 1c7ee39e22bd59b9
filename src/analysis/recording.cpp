#include "analysis/recording.h"

#include <QCryptographicHash>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "analysis/analysis_csv.h"
#include "analysis/summary.h"
#include "base/codec.h"

namespace kova {

namespace {

constexpr int64_t kDayMs = 86'400'000;
// The counts a sample may have, and the largest 1 G count: the logger's are
// 8-bit; what a file holds beyond this is no acceleration (and would
// overflow the sums of squares).
constexpr int kMaxCounts = 1'000'000;

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the digits at p (at most `most`), at least one.
bool Digits(std::string_view s, size_t& p, int& value, size_t most = 9) {
  const size_t from = p;
  value = 0;
  while (p < s.size() && IsDigit(s[p]) && p - from < most) value = value * 10 + (s[p++] - '0');
  return p > from;
}

// A field of the time stamp: leading blanks stand for zeros (as the
// decoder prints before it pads), then at least one digit.
bool Field(std::string_view s, size_t& p, int& value, size_t most) {
  const size_t from = p;
  while (p < s.size() && s[p] == ' ' && p - from + 1 < most) ++p;
  size_t q = p;
  if (!Digits(s, q, value, most - (p - from))) return false;
  p = q;
  return true;
}

bool Expect(std::string_view s, size_t& p, char c) {
  if (p >= s.size() || s[p] != c) return false;
  ++p;
  return true;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// A whole number of counts, blanks around it allowed.
bool IntField(std::string_view f, int& out) {
  f = Trim(f);
  if (!f.empty() && f.front() == '+') f.remove_prefix(1);
  const auto [end, ec] = std::from_chars(f.data(), f.data() + f.size(), out);
  return ec == std::errc() && end == f.data() + f.size() && !f.empty() && out >= -kMaxCounts && out <= kMaxCounts;
}

// A decimal like "-12.3", " -0.4", "23.45" into hundredths; at most two
// decimals. False for anything else (a tenths character that is a letter).
bool CentiField(std::string_view f, int& out) {
  f = Trim(f);
  bool negative = false;
  if (!f.empty() && (f.front() == '-' || f.front() == '+')) {
    negative = f.front() == '-';
    f.remove_prefix(1);
  }
  f = Trim(f);
  size_t p = 0;
  int whole = 0;
  if (!Digits(f, p, whole, 6)) return false;
  int fraction = 0;
  if (p < f.size()) {
    if (f[p] != '.') return false;
    ++p;
    int digits = 0;
    while (p < f.size() && IsDigit(f[p]) && digits < 2) {
      fraction = fraction * 10 + (f[p++] - '0');
      ++digits;
    }
    if (digits == 0 || p != f.size()) return false;
    if (digits == 1) fraction *= 10;
  }
  out = (whole * 100 + fraction) * (negative ? -1 : 1);
  return true;
}

// "YYYY/MM/DD hh:mm:ss.fff" at the start of a data line, by its shape: the
// fields may say what is no time (month 15, hour 31), which TimeFault tells.
// Seconds past 59 (an online line counts them from the start minute) are
// kept; a fraction of four digits is the hundredths of 100 or more and the
// thousandths, read as the time they say (and flagged).
struct Stamp {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
  bool badHundredths = false;
  size_t comma = 0;
};

bool ReadStamp(std::string_view s, Stamp& st) {
  size_t p = 0;
  if (!Field(s, p, st.year, 5) || !Expect(s, p, '/') || !Field(s, p, st.month, 2) || !Expect(s, p, '/') ||
      !Field(s, p, st.day, 2) || !Expect(s, p, ' ') || !Field(s, p, st.hour, 2) || !Expect(s, p, ':') ||
      !Field(s, p, st.minute, 2) || !Expect(s, p, ':') || !Field(s, p, st.second, 3) || !Expect(s, p, '.')) {
    return false;
  }
  const size_t from = p;
  int fraction = 0;
  if (!Field(s, p, fraction, 4)) return false;
  const size_t digits = p - from;
  if (digits == 3) {
    st.millisecond = fraction;
  } else if (digits == 4) {
    st.millisecond = (fraction / 10) * 10 + fraction % 10;  // hundredths 100..255 and the thousandths
    st.badHundredths = true;
  } else {
    return false;
  }
  if (p >= s.size() || s[p] != ',') return false;
  st.comma = p;
  return true;
}

constexpr const char* kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                       "July",    "August",   "September", "October", "November", "December"};

// Why the stamp's fields are no time, or empty. A capture's seconds count on
// past 59. The day is checked against its month by DateFault.
std::string RangeFault(const Stamp& st, bool capture) {
  std::string fault;
  auto add = [&](const char* name, int value) {
    if (!fault.empty()) fault += ", ";
    fault += name;
    fault += ' ';
    fault += std::to_string(value);
  };
  if (st.month < 1 || st.month > 12) add("month", st.month);
  if (st.day < 1 || st.day > 31) add("day", st.day);
  if (st.hour > 23) add("hour", st.hour);
  if (st.minute > 59) add("minute", st.minute);
  if (!capture && st.second > 59) add("second", st.second);
  return fault;
}

// "31 April 2010 is no date", or empty for a day the month has.
std::string DateFault(int year, int month, int day) {
  if (day <= DaysInMonth(year, month)) return {};
  return std::to_string(day) + ' ' + kMonthNames[month - 1] + ' ' + std::to_string(year) + " is no date";
}

// The number after "@1G=" in a first line, or 0.
int OneGOf(std::string_view first) {
  const size_t at = first.find("@1G=");
  if (at == std::string_view::npos) return 0;
  size_t p = at + 4;
  int v = 0;
  if (!Digits(first, p, v, 9) || v > kMaxCounts) return 0;
  return v;
}

// "yyyy/mm/dd hh:mm:ss" at the start of `s`.
bool ReadClock(std::string_view s, int64_t& ms) {
  size_t p = 0;
  int y, mo, d, h, mi, se;
  if (!Digits(s, p, y, 5) || !Expect(s, p, '/') || !Digits(s, p, mo, 2) || !Expect(s, p, '/') || !Digits(s, p, d, 2) ||
      !Expect(s, p, ' ') || !Digits(s, p, h, 2) || !Expect(s, p, ':') || !Digits(s, p, mi, 2) || !Expect(s, p, ':') ||
      !Digits(s, p, se, 2)) {
    return false;
  }
  ms = LocalMsOf(y, mo, d, h, mi, se, 0);
  return true;
}

std::string Utf8Of(std::string_view cp932) { return FromCp932(cp932).toStdString(); }

std::string LineText(int number) { return "line " + std::to_string(number); }

}  // namespace

int64_t LocalMsOf(int year, int month, int day, int hour, int minute, int second, int millisecond) {
  return DaysFromCivil(year, month, day) * kDayMs + hour * 3'600'000LL + minute * 60'000LL + second * 1000LL + millisecond;
}

CivilFields CivilOf(int64_t localMs) {
  int64_t days = localMs / kDayMs;
  int64_t rest = localMs % kDayMs;
  if (rest < 0) {
    rest += kDayMs;
    --days;
  }
  // civil_from_days
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const int y = static_cast<int>(yoe + era * 400 + (m <= 2));
  const int ms = static_cast<int>(rest);
  return CivilFields{y, m, d, ms / 3'600'000, ms / 60'000 % 60, ms / 1000 % 60, ms % 1000};
}

std::string InfoValue(const InfoItems& info, std::string_view key) {
  for (const auto& [k, v] : info) {
    if (k == key) return v;
  }
  return {};
}

void SetInfo(InfoItems& info, std::string_view key, std::string value) {
  for (char& c : value) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  for (auto& [k, v] : info) {
    if (k == key) {
      v = std::move(value);
      return;
    }
  }
  info.emplace_back(std::string(key), std::move(value));
}

std::string Sha256Hex(std::string_view bytes) {
  return QCryptographicHash::hash(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())),
                                  QCryptographicHash::Sha256)
      .toHex()
      .toStdString();
}

int DaysInMonth(int year, int month) {
  if (month < 1 || month > 12) return 0;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

int IrregularCount(const Recording& r) {
  int n = 0;
  for (const Sample& s : r.samples) n += s.irregular ? 1 : 0;
  return n;
}

std::vector<std::string> ProblemLines(const Recording& r, size_t most) {
  std::vector<std::string> out;
  for (const RecordProblem& p : r.problems) {
    if (out.size() == most) {
      out.push_back("... and " + std::to_string(r.problems.size() - most) + " more");
      break;
    }
    out.push_back(LineText(p.line) + ": " + p.what +
                  (p.kept ? ": kept without a time (irregular 1)" : ": left out"));
  }
  return out;
}

std::string ProblemItem(const Recording& r, bool kept, size_t most) {
  size_t count = 0;
  std::string lines;
  for (const RecordProblem& p : r.problems) {
    if (p.kept != kept) continue;
    if (++count <= most) lines += (count > 1 ? ", " : "") + std::to_string(p.line);
  }
  if (count == 0) return {};
  std::string out = std::to_string(count) + (count == 1 ? " (line " : " (lines ") + lines;
  if (count > most) out += " and " + std::to_string(count - most) + " more";
  return out + ")";
}

namespace {

// The temperature of a capture's first reply ("X=00005 ... p=23.45"), in
// hundredths: the listing repeats it on every line, cut to tenths.
std::optional<int> CaptureTemperature(std::string_view reply) {
  const size_t at = reply.find("p=");
  if (at == std::string_view::npos) return std::nullopt;
  int centi = 0;
  if (!CentiField(reply.substr(at + 2), centi)) return std::nullopt;
  return centi;
}

bool LooksLikeDataLine(std::string_view line) { return line.size() > 23 && line[4] == '/' && line[7] == '/'; }

// The lines of a data set as views into the text that holds them.
RecordingRead RecordingFromViews(const std::vector<std::string_view>& lines) {
  RecordingRead out;
  if (lines.empty() || lines[0].substr(0, 5) != "Start") {
    out.error = "line 1 does not begin with \"Start\": no data set of the logger";
    out.errorLine = 1;
    return out;
  }
  Recording r;
  const std::string_view first = lines[0];
  r.oneG = OneGOf(first);
  int64_t captureShift = 0;
  std::optional<int> captureTemp;
  int year = 0;
  if (first.substr(0, 11) == "Start Time=") {
    r.kind = RecordingKind::Capture;
    const std::string_view start = first.substr(11);
    int64_t startMs = 0;
    if (ReadClock(start, startMs)) {
      // An online line's time is the start minute plus the seconds since the
      // start: the start's own seconds are added back for the true time.
      captureShift = startMs % 60'000;
      SetInfo(r.info, "capture_start", LocalText(startMs));
    }
    year = CivilOf(startMs).year;
    if (lines.size() > 1) captureTemp = CaptureTemperature(lines[1]);
  } else {
    r.kind = RecordingKind::Download;
    size_t p = first.find('=');
    if (p != std::string_view::npos) {
      ++p;
      Digits(first, p, year, 5);
      SetInfo(r.info, "start_year", Utf8Of(Trim(first.substr(first.find('=') + 1, first.find(" @") - first.find('=') - 1))));
    }
  }
  const bool capture = r.kind == RecordingKind::Capture;
  r.samples.reserve(lines.size());
  // The year as the decoder printed it on the line before, and the month of
  // the last record with a time: a record without a time does not turn the
  // year (the decoder turns it on any smaller month; that is undone here).
  int printedBefore = -1;
  int goodMonth = 0;
  int yearShift = 0;
  bool damagedBefore = false;
  int64_t timedBefore = 0;  // the time of the last sample with one
  bool anyTimed = false;
  auto problem = [&](size_t k, std::string what, bool kept) {
    r.problems.push_back(RecordProblem{static_cast<int>(k) + 1, std::move(what), kept});
  };
  for (size_t k = 1; k < lines.size(); ++k) {
    std::string_view line = lines[k];
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.substr(0, 2) == "//") {
      ++r.markerLines;
      continue;
    }
    if (capture && line.substr(0, 5) == "End=>") {
      int64_t endMs = 0;
      const std::string_view end = Trim(line.substr(5));
      SetInfo(r.info, "capture_end", ReadClock(end, endMs) ? LocalText(endMs) : Utf8Of(end));
      continue;
    }
    if (k == 1) continue;  // the column line, or the logger's first reply of a capture
    // A data line the decoder marked has lost the first digit of its year.
    const bool marked = !line.empty() && static_cast<unsigned char>(line[0]) == 0x81;
    std::string repaired;
    if (marked) {
      repaired = std::string(line);
      repaired[0] = '0';
      line = repaired;
    }
    Stamp st;
    if (!ReadStamp(line, st)) {
      if (LooksLikeDataLine(line)) {
        problem(k, "no time stamp \"YYYY/MM/DD hh:mm:ss.mmm\" before the first comma", false);
      } else {
        ++r.otherLines;
      }
      continue;
    }
    if (marked) {
      const int before = printedBefore >= 0 ? printedBefore : year;
      st.year = before - before % 1000 + st.year % 1000;
      if (st.year < before - 500) st.year += 1000;
    }
    // X, Y, Z, temperature and perhaps a fifth value.
    std::string_view rest = line.substr(st.comma + 1);
    std::string_view fields[5];
    int n = 0;
    while (n < 5) {
      const size_t comma = rest.find(',');
      fields[n++] = rest.substr(0, comma);
      if (comma == std::string_view::npos) break;
      rest = rest.substr(comma + 1);
    }
    Sample s;
    if (n < 4 || !IntField(fields[0], s.x) || !IntField(fields[1], s.y) || !IntField(fields[2], s.z)) {
      problem(k, "X, Y and Z are no whole numbers of counts (up to 1,000,000)", false);
      continue;
    }
    if (n == 5 && IntField(fields[4], s.fifth)) r.hasFifth = true;
    s.hasTemp = CentiField(fields[3], s.tempCenti);
    if (!s.hasTemp) s.tempCenti = 0;
    if (captureTemp && s.hasTemp && s.tempCenti == *captureTemp / 10 * 10) s.tempCenti = *captureTemp;
    std::string fault = RangeFault(st, capture);
    int ownYear = st.year;
    if (!capture) {
      // The decoder's year turn after (or at) a record without a time is
      // replaced by the turn the records with a time give.
      const int printedStep = printedBefore >= 0 ? st.year - printedBefore : 0;
      int shiftIfGood = yearShift;
      if (printedBefore >= 0 && damagedBefore) {
        shiftIfGood += (goodMonth > 0 && st.month < goodMonth ? 1 : 0) - printedStep;
      }
      if (fault.empty()) fault = DateFault(st.year + shiftIfGood, st.month, st.day);
      yearShift = fault.empty() ? shiftIfGood : yearShift - printedStep;
      ownYear = st.year + yearShift;
      printedBefore = st.year;
      damagedBefore = !fault.empty();
      if (fault.empty()) goodMonth = st.month;
    } else if (fault.empty()) {
      fault = DateFault(st.year, st.month, st.day);
    }
    if (!fault.empty()) {
      s.timed = false;
      s.irregular = true;
      problem(k, fault, true);
    } else {
      s.localMs = LocalMsOf(ownYear, st.month, st.day, st.hour, st.minute, 0, 0) + st.second * 1000LL + st.millisecond +
                  captureShift;
      // Irregular: its own time does not run forward from the sample with a
      // time before it, or its hundredths are out of range.
      s.irregular = (anyTimed && s.localMs <= timedBefore) || st.badHundredths;
      timedBefore = s.localMs;
      anyTimed = true;
    }
    r.samples.push_back(s);
  }
  if (r.oneG > 0) SetInfo(r.info, "one_g_count", std::to_string(r.oneG));
  out.recording = std::move(r);
  return out;
}

}  // namespace

RecordingRead RecordingFromLines(const std::vector<std::string>& lines) {
  return RecordingFromViews(std::vector<std::string_view>(lines.begin(), lines.end()));
}

bool IsAnalysisCsv(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  while (!bytes.empty() && bytes.front() == '#') {
    const size_t nl = bytes.find('\n');
    if (nl == std::string_view::npos) return false;
    bytes.remove_prefix(nl + 1);
  }
  return bytes.substr(0, std::strlen(kAnalysisHeaderStart)) == kAnalysisHeaderStart;
}

// "2026-12-13T08:00:00.123+01:00": the local part (the logger's clock).
bool ReadIsoLocal(std::string_view s, int64_t& ms) {
  size_t p = 0;
  int y, mo, d, h, mi, se, frac = 0;
  if (!Digits(s, p, y, 5) || !Expect(s, p, '-') || !Digits(s, p, mo, 2) || !Expect(s, p, '-') || !Digits(s, p, d, 2) ||
      !(Expect(s, p, 'T') || Expect(s, p, ' ')) || !Digits(s, p, h, 2) || !Expect(s, p, ':') || !Digits(s, p, mi, 2) ||
      !Expect(s, p, ':') || !Digits(s, p, se, 2)) {
    return false;
  }
  if (p < s.size() && s[p] == '.') {
    ++p;
    const size_t from = p;
    if (!Digits(s, p, frac, 3)) return false;
    for (size_t k = p - from; k < 3; ++k) frac *= 10;
    while (p < s.size() && IsDigit(s[p])) ++p;
  }
  if (d < 1 || d > DaysInMonth(y, mo) || h > 23 || mi > 59 || se > 59) return false;
  ms = LocalMsOf(y, mo, d, h, mi, se, frac);
  return true;
}

namespace {

// A decimal G value back to counts: value x 1 G count, to the nearest count.
bool CountsOf(std::string_view f, int oneG, int& out) {
  f = Trim(f);
  if (f.empty()) return false;
  double v = 0;
  const auto [end, ec] = std::from_chars(f.data(), f.data() + f.size(), v);
  if (ec != std::errc() || end != f.data() + f.size()) return false;
  const double c = v * oneG;
  if (c < -kMaxCounts || c > kMaxCounts) return false;
  out = static_cast<int>(c < 0 ? c - 0.5 : c + 0.5);
  return true;
}

}  // namespace

RecordingRead RecordingFromBytes(std::string_view bytes) {
  RecordingRead out;
  if (!IsAnalysisCsv(bytes)) {
    std::vector<std::string_view> lines;
    lines.reserve(bytes.size() / 40 + 1);
    size_t p = 0;
    while (p < bytes.size()) {
      size_t nl = bytes.find('\n', p);
      if (nl == std::string_view::npos) nl = bytes.size();
      std::string_view line = bytes.substr(p, nl - p);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      lines.push_back(line);
      p = nl + 1;
    }
    return RecordingFromViews(lines);
  }
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  Recording r;
  r.fromAnalysis = true;
  size_t p = 0;
  int number = 0;
  bool header = false;
  // The columns by their names in the header row (older files lack some).
  enum Column { kTime, kX, kY, kZ, kTemp, kIrregular, kFifth, kColumns };
  static constexpr const char* kNames[kColumns] = {"time", "x_g", "y_g", "z_g", "temperature_c", "irregular", "fifth_value"};
  int at[kColumns];
  std::fill(std::begin(at), std::end(at), -1);
  int columns = 0;
  std::vector<std::string_view> f;
  while (p < bytes.size()) {
    size_t nl = bytes.find('\n', p);
    if (nl == std::string_view::npos) nl = bytes.size();
    std::string_view line = bytes.substr(p, nl - p);
    p = nl + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    if (line.front() == '#') {
      std::string_view item = Trim(line.substr(1));
      const size_t colon = item.find(':');
      if (colon != std::string_view::npos && colon > 0) {
        SetInfo(r.info, Trim(item.substr(0, colon)), std::string(Trim(item.substr(colon + 1))));
      }
      continue;
    }
    f.clear();
    for (std::string_view rest = line;;) {
      const size_t comma = rest.find(',');
      f.push_back(rest.substr(0, comma));
      if (comma == std::string_view::npos) break;
      rest = rest.substr(comma + 1);
    }
    if (!header) {
      header = true;  // IsAnalysisCsv has checked its beginning
      columns = static_cast<int>(f.size());
      for (int c = 0; c < columns; ++c) {
        for (int k = 0; k < kColumns; ++k) {
          if (Trim(f[static_cast<size_t>(c)]) == kNames[k]) at[k] = c;
        }
      }
      r.hasFifth = at[kFifth] >= 0;
      const std::string one = InfoValue(r.info, "one_g_count");
      int v = 0;
      if (!IntField(one, v) || v <= 0) {
        out.error = "the file does not give its 1 G count (# one_g_count: N)";
        out.errorLine = number;
        return out;
      }
      r.oneG = v;
      continue;
    }
    auto field = [&](Column c) { return at[c] >= 0 ? f[static_cast<size_t>(at[c])] : std::string_view(); };
    Sample s;
    const std::string_view time = Trim(field(kTime));
    if (static_cast<int>(f.size()) != columns || !CountsOf(field(kX), r.oneG, s.x) || !CountsOf(field(kY), r.oneG, s.y) ||
        !CountsOf(field(kZ), r.oneG, s.z) || (!time.empty() && !ReadIsoLocal(time, s.localMs))) {
      r.problems.push_back(RecordProblem{number, "no row of the analysis CSV (" + std::to_string(columns) +
                                                     " fields: a time or none, then x_g, y_g and z_g as numbers)",
                                         false});
      continue;
    }
    s.timed = !time.empty();
    s.hasTemp = CentiField(field(kTemp), s.tempCenti);
    if (!s.hasTemp) s.tempCenti = 0;
    s.irregular = Trim(field(kIrregular)) == "1" || !s.timed;
    if (at[kFifth] >= 0 && !IntField(field(kFifth), s.fifth)) s.fifth = 0;
    if (!s.timed) r.problems.push_back(RecordProblem{number, "no time", true});
    r.samples.push_back(s);
  }
  if (!header) {
    out.error = "the analysis CSV has no header row";
    out.errorLine = number;
    return out;
  }
  r.kind = InfoValue(r.info, "kind") == "capture" ? RecordingKind::Capture : RecordingKind::Download;
  out.recording = std::move(r);
  return out;
}

std::vector<std::string> DataSetLines(const Recording& r) {
  std::vector<std::string> lines;
  lines.reserve(r.samples.size() * 2 + 2);
  const auto timed = std::find_if(r.samples.begin(), r.samples.end(), [](const Sample& s) { return s.timed; });
  const int year = timed == r.samples.end() ? 2000 : CivilOf(timed->localMs).year;
  lines.push_back("Start Year=" + std::to_string(year) + (r.oneG > 0 ? " @1G=" + std::to_string(r.oneG) : std::string()));
  lines.emplace_back("date time,x(G),y(G),z(G),temperature(C)");
  const std::string marker = Cp932("//↓Irregular Record //");
  char buf[128];
  for (const Sample& s : r.samples) {
    if (!s.timed) continue;
    const CivilFields c = CivilOf(s.localMs);
    const int t = s.tempCenti / 10;  // tenths, toward zero
    const int whole = t / 10;
    const int tenths = std::abs(t % 10);
    char temp[16];
    if (!s.hasTemp) {
      std::snprintf(temp, sizeof temp, "  -.-");  // no number, as the line had none
    } else if (t < 0 && whole == 0) {
      std::snprintf(temp, sizeof temp, " -0.%d", tenths);
    } else {
      std::snprintf(temp, sizeof temp, "%3d.%d", whole, tenths);
    }
    const int n = std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d.%03d,%3d,%3d,%3d,%s",
                                std::clamp(c.year, 0, 9999), c.month, c.day, c.hour, c.minute, c.second, c.millisecond,
                                s.x, s.y, s.z, temp);
    if (s.fifth != 0 && n > 0 && static_cast<size_t>(n) < sizeof buf) {
      std::snprintf(buf + n, sizeof buf - static_cast<size_t>(n), ",%2d", s.fifth);
    }
    if (s.irregular) {
      lines.push_back(marker);
      buf[0] = static_cast<char>(0x81);
    }
    lines.emplace_back(buf);
  }
  return lines;
}

}  // namespace kova
