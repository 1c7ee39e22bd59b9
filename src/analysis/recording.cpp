#include "analysis/recording.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <future>
#include <unordered_map>

#include "analysis/analysis_csv.h"
#include "analysis/summary.h"
#include "base/codec.h"
#include "platform/sha256.h"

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
// `out` is left as it was when the field is no such number.
bool IntField(std::string_view f, int& out) {
  f = Trim(f);
  if (!f.empty() && f.front() == '+') f.remove_prefix(1);
  int value = 0;
  const auto [end, ec] = std::from_chars(f.data(), f.data() + f.size(), value);
  if (ec != std::errc() || end != f.data() + f.size() || f.empty() || value < -kMaxCounts || value > kMaxCounts) {
    return false;
  }
  out = value;
  return true;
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

// "year -4178", or empty for a year a time can be written with (ISO 8601's
// four digits): a damaged line's year turns can carry the years of the lines
// after it out of that range.
std::string YearFault(int year) {
  if (year >= 1 && year <= 9999) return {};
  return "year " + std::to_string(year);
}

// "31 April 2010 is no date", or empty for a day the month has.
std::string DateFault(int year, int month, int day) {
  if (day <= DaysInMonth(year, month)) return {};
  return std::to_string(day) + ' ' + kMonthNames[month - 1] + ' ' + std::to_string(year) + " is no date";
}

// Forward declaration: the first line's 1 G count needs the UTF-8 of what it says.
std::string Utf8Of(std::string_view cp932);

// The number after "@1G=" in a first line, or 0: also when it is no count
// (0, -5, 1000001, none), and `fault` then says so.
int OneGOf(std::string_view first, std::string& fault) {
  const size_t at = first.find("@1G=");
  if (at == std::string_view::npos) return 0;
  std::string_view value = first.substr(at + 4);
  value = value.substr(0, value.find_first_of(" \t,"));
  int v = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
  if (!value.empty() && IsDigit(value.front()) && ec == std::errc() && end == value.data() + value.size() && v >= 1 &&
      v <= kMaxCounts) {
    return v;
  }
  fault = "line 1: \"@1G=" + Utf8Of(value.substr(0, 24)) + (value.size() > 24 ? "..." : "") +
          "\" is no 1 G count (a whole number from 1 to 1,000,000)";
  return 0;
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

namespace {

void OneLine(std::string& value) {
  for (char& c : value) {
    if (c == '\r' || c == '\n') c = ' ';
  }
}

// Items set by their key in constant time, in their first order.
class IndexedInfo {
 public:
  explicit IndexedInfo(InfoItems& info) : info_(info) {
    at_.reserve(info.size());
    for (size_t k = 0; k < info.size(); ++k) at_.emplace(info[k].first, k);
  }
  void Set(std::string_view key, std::string value) {
    OneLine(value);
    const auto [it, added] = at_.emplace(std::string(key), info_.size());
    if (added) {
      info_.emplace_back(std::string(key), std::move(value));
    } else {
      info_[it->second].second = std::move(value);
    }
  }
  const std::string* Find(const std::string& key) const {
    const auto it = at_.find(key);
    return it == at_.end() ? nullptr : &info_[it->second].second;
  }

 private:
  InfoItems& info_;
  std::unordered_map<std::string, size_t> at_;
};

}  // namespace

void SetInfo(InfoItems& info, std::string_view key, std::string value) {
  OneLine(value);
  for (auto& [k, v] : info) {
    if (k == key) {
      v = std::move(value);
      return;
    }
  }
  info.emplace_back(std::string(key), std::move(value));
}

void SetInfoItems(InfoItems& info, InfoItems items) {
  IndexedInfo indexed(info);
  for (auto& [key, value] : items) indexed.Set(key, std::move(value));
}

std::string Sha256Hex(std::string_view bytes) {
  return Sha256Of(bytes);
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
  const size_t all = static_cast<size_t>(r.untimedRecords) + static_cast<size_t>(r.linesLeftOut);
  for (const RecordProblem& p : r.problems) {
    if (out.size() == most) break;
    out.push_back(LineText(p.line) + ": " + p.what +
                  (p.kept ? ": kept without a time (irregular 1)" : ": left out"));
  }
  if (all > out.size()) out.push_back("... and " + std::to_string(all - out.size()) + " more");
  return out;
}

std::string ProblemItem(const Recording& r, bool kept, size_t most) {
  const size_t count = static_cast<size_t>(kept ? r.untimedRecords : r.linesLeftOut);
  if (count == 0) return {};
  size_t listed = 0;
  std::string lines;
  for (const RecordProblem& p : r.problems) {
    if (p.kept != kept || listed == most) continue;
    lines += (listed++ > 0 ? ", " : "") + std::to_string(p.line);
  }
  std::string out = std::to_string(count) + (count == 1 ? " (line " : " (lines ") + lines;
  if (count > listed) out += " and " + std::to_string(count - listed) + " more";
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

// A line that begins like a record's date ("2010/05/06", also "99999/13/45"
// or with the fields' blanks): a record that cannot be read, never one of
// the logger's own lines.
bool LooksLikeDataLine(std::string_view line) {
  size_t p = 0;
  int value = 0;
  if (Field(line, p, value, 5) && Expect(line, p, '/')) return true;
  return line.size() > 23 && line[4] == '/' && line[7] == '/';
}

// Room for the samples of a file of `bytes` (no record line is shorter than
// 24 bytes), at most kMaxSamples: reserved, not yet used, so a file that
// holds fewer costs no memory for the rest.
size_t SampleRoomFor(long long bytes) {
  return static_cast<size_t>(std::clamp<long long>(bytes / 24 + 16, 16, kMaxSamples));
}

// Keeps a problem: the first kMostProblems of each kind with their lines, every one counted.
void AddProblem(Recording& r, int line, std::string what, bool kept) {
  int& count = kept ? r.untimedRecords : r.linesLeftOut;
  if (static_cast<size_t>(count++) < kMostProblems) r.problems.push_back(RecordProblem{line, std::move(what), kept});
}

// "6,000,000"
std::string Grouped(int64_t n) {
  std::string digits = std::to_string(n);
  for (size_t k = digits.size(); k > 3; k -= 3) digits.insert(k - 3, ",");
  return digits;
}

std::string TooManySamples(int line) {
  return LineText(line) + ": more than " + Grouped(kMaxSamples) +
         " records, far more than a recording of the logger holds (its memory holds 72,020)";
}

// A data set, a line at a time: the first line given to the constructor
// (it begins with "Start"), then each line after it in turn.
class DataSetParser {
 public:
  DataSetParser(std::string_view first, size_t room) {
    r_.oneG = OneGOf(first, r_.oneGFault);
    if (first.substr(0, 11) == "Start Time=") {
      r_.kind = RecordingKind::Capture;
      const std::string_view start = first.substr(11);
      int64_t startMs = 0;
      if (ReadClock(start, startMs)) {
        // An online line's time is the start minute plus the seconds since the
        // start: the start's own seconds are added back for the true time.
        captureShift_ = startMs % 60'000;
        SetInfo(r_.info, "capture_start", LocalText(startMs));
      }
      year_ = CivilOf(startMs).year;
    } else {
      r_.kind = RecordingKind::Download;
      size_t p = first.find('=');
      if (p != std::string_view::npos) {
        ++p;
        Digits(first, p, year_, 5);
        SetInfo(r_.info, "start_year",
                Utf8Of(Trim(first.substr(first.find('=') + 1, first.find(" @") - first.find('=') - 1))));
      }
    }
    r_.samples.reserve(room);
  }

  // The next line; false once the recording is refused (past kMaxSamples).
  bool Line(std::string_view line) {
    const size_t k = ++index_;
    const bool capture = r_.kind == RecordingKind::Capture;
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (k == 1 && capture) captureTemp_ = CaptureTemperature(line);
    if (line.substr(0, 2) == "//") {
      ++r_.markerLines;
      return true;
    }
    if (capture && line.substr(0, 5) == "End=>") {
      int64_t endMs = 0;
      const std::string_view end = Trim(line.substr(5));
      SetInfo(r_.info, "capture_end", ReadClock(end, endMs) ? LocalText(endMs) : Utf8Of(end));
      return true;
    }
    if (k == 1) return true;  // the column line, or the logger's first reply of a capture
    const int number = static_cast<int>(k) + 1;
    // A data line the decoder marked has lost the first digit of its year.
    const bool marked = !line.empty() && static_cast<unsigned char>(line[0]) == 0x81;
    if (marked) {
      repaired_.assign(line);
      repaired_[0] = '0';
      line = repaired_;
    }
    Stamp st;
    if (!ReadStamp(line, st)) {
      if (LooksLikeDataLine(line)) {
        AddProblem(r_, number, "no time stamp \"YYYY/MM/DD hh:mm:ss.mmm\" followed by a comma", false);
      } else {
        ++r_.otherLines;
      }
      return true;
    }
    if (marked) {
      const int before = printedBefore_ >= 0 ? printedBefore_ : year_;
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
      AddProblem(r_, number, "X, Y and Z are no whole numbers of counts (up to 1,000,000)", false);
      return true;
    }
    if (r_.samples.size() == static_cast<size_t>(kMaxSamples)) {
      refused_ = TooManySamples(number);
      errorLine_ = number;
      return false;
    }
    if (n == 5 && IntField(fields[4], s.fifth)) r_.hasFifth = true;
    s.hasTemp = CentiField(fields[3], s.tempCenti);
    if (!s.hasTemp) s.tempCenti = 0;
    if (captureTemp_ && s.hasTemp && s.tempCenti == *captureTemp_ / 10 * 10) s.tempCenti = *captureTemp_;
    std::string fault = RangeFault(st, capture);
    int ownYear = st.year;
    if (!capture) {
      // The decoder's year turn after (or at) a record without a time is
      // replaced by the turn the records with a time give.
      const int printedStep = printedBefore_ >= 0 ? st.year - printedBefore_ : 0;
      int shiftIfGood = yearShift_;
      if (printedBefore_ >= 0 && damagedBefore_) {
        shiftIfGood += (goodMonth_ > 0 && st.month < goodMonth_ ? 1 : 0) - printedStep;
      }
      if (fault.empty()) fault = YearFault(st.year + shiftIfGood);
      if (fault.empty()) fault = DateFault(st.year + shiftIfGood, st.month, st.day);
      yearShift_ = fault.empty() ? shiftIfGood : yearShift_ - printedStep;
      ownYear = st.year + yearShift_;
      printedBefore_ = st.year;
      damagedBefore_ = !fault.empty();
      if (fault.empty()) goodMonth_ = st.month;
    } else if (fault.empty()) {
      fault = YearFault(st.year);
      if (fault.empty()) fault = DateFault(st.year, st.month, st.day);
    }
    if (!fault.empty()) {
      s.timed = false;
      s.irregular = true;
      AddProblem(r_, number, std::move(fault), true);
    } else {
      s.localMs = LocalMsOf(ownYear, st.month, st.day, st.hour, st.minute, 0, 0) + st.second * 1000LL + st.millisecond +
                  captureShift_;
      // Irregular: its own time does not run forward from the sample with a
      // time before it, or its hundredths are out of range.
      s.irregular = (anyTimed_ && s.localMs <= timedBefore_) || st.badHundredths;
      timedBefore_ = s.localMs;
      anyTimed_ = true;
    }
    r_.samples.push_back(s);
    return true;
  }

  RecordingRead Finish() {
    RecordingRead out;
    if (!refused_.empty()) {
      out.error = std::move(refused_);
      out.errorLine = errorLine_;
      return out;
    }
    if (r_.oneG > 0) SetInfo(r_.info, "one_g_count", std::to_string(r_.oneG));
    out.recording = std::move(r_);
    return out;
  }

 private:
  Recording r_;
  size_t index_ = 0;  // of the line last given (the first line is 0)
  int64_t captureShift_ = 0;
  std::optional<int> captureTemp_;
  int year_ = 0;
  // The year as the decoder printed it on the line before, and the month of
  // the last record with a time: a record without a time does not turn the
  // year (the decoder turns it on any smaller month; that is undone here).
  int printedBefore_ = -1;
  int goodMonth_ = 0;
  int yearShift_ = 0;
  bool damagedBefore_ = false;
  int64_t timedBefore_ = 0;  // the time of the last sample with one
  bool anyTimed_ = false;
  std::string repaired_;
  std::string refused_;
  int errorLine_ = 0;
};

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

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The first line of an analysis CSV: a "# " item, or the header row itself
// (after a byte order mark).
bool BeginsAnalysisCsv(std::string_view first) {
  if (first.substr(0, 3) == kByteOrderMark) first.remove_prefix(3);
  return first.substr(0, 1) == "#" || first.substr(0, std::strlen(kAnalysisHeaderStart)) == kAnalysisHeaderStart;
}

// An analysis CSV, a line at a time (its first line with a byte order mark
// where it has one).
class AnalysisParser {
 public:
  explicit AnalysisParser(size_t room) : info_(r_.info) {
    r_.fromAnalysis = true;
    r_.samples.reserve(room);
    std::fill(std::begin(at_), std::end(at_), -1);
  }

  // The next line; false once the file is refused.
  bool Line(std::string_view line) {
    const int number = ++number_;
    if (number == 1 && line.substr(0, 3) == kByteOrderMark) line.remove_prefix(3);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) return true;
    if (line.front() == '#') {
      const std::string_view item = Trim(line.substr(1));
      const size_t colon = item.find(':');
      if (colon != std::string_view::npos && colon > 0) {
        const std::string_view key = Trim(item.substr(0, colon));
        if (key == "one_g_count") oneGLine_ = number;
        info_.Set(key, std::string(Trim(item.substr(colon + 1))));
      }
      return true;
    }
    f_.clear();
    for (std::string_view rest = line;;) {
      const size_t comma = rest.find(',');
      f_.push_back(rest.substr(0, comma));
      if (comma == std::string_view::npos) break;
      rest = rest.substr(comma + 1);
    }
    if (!header_) return Header(line, number);
    auto field = [&](Column c) { return at_[c] >= 0 ? f_[static_cast<size_t>(at_[c])] : std::string_view(); };
    Sample s;
    const std::string_view time = Trim(field(kTime));
    if (static_cast<int>(f_.size()) != columns_ || !CountsOf(field(kX), r_.oneG, s.x) ||
        !CountsOf(field(kY), r_.oneG, s.y) || !CountsOf(field(kZ), r_.oneG, s.z) ||
        (!time.empty() && !ReadIsoLocal(time, s.localMs))) {
      AddProblem(r_, number,
                 "no row of the analysis CSV (" + std::to_string(columns_) +
                     " fields: a time or none, then x_g, y_g and z_g as numbers)",
                 false);
      return true;
    }
    if (r_.samples.size() == static_cast<size_t>(kMaxSamples)) return Refuse(TooManySamples(number), number);
    s.timed = !time.empty();
    s.hasTemp = CentiField(field(kTemp), s.tempCenti);
    if (!s.hasTemp) s.tempCenti = 0;
    s.irregular = Trim(field(kIrregular)) == "1" || !s.timed;
    if (at_[kFifth] >= 0 && !IntField(field(kFifth), s.fifth)) s.fifth = 0;
    if (!s.timed) AddProblem(r_, number, "no time", true);
    r_.samples.push_back(s);
    return true;
  }

  RecordingRead Finish() {
    RecordingRead out;
    if (!error_.empty() || !header_) {
      out.error = error_.empty() ? "the analysis CSV has no header row" : std::move(error_);
      out.errorLine = error_.empty() ? number_ : errorLine_;
      return out;
    }
    r_.kind = InfoValue(r_.info, "kind") == "capture" ? RecordingKind::Capture : RecordingKind::Download;
    out.recording = std::move(r_);
    return out;
  }

 private:
  // The columns by their names in the header row (older files lack some).
  enum Column { kTime, kX, kY, kZ, kTemp, kIrregular, kFifth, kColumns };

  bool Refuse(std::string why, int line) {
    error_ = std::move(why);
    errorLine_ = line;
    return false;
  }

  bool Header(std::string_view line, int number) {
    if (line.substr(0, std::strlen(kAnalysisHeaderStart)) != kAnalysisHeaderStart) {
      return Refuse(LineText(number) + " is neither a \"# key: value\" item nor the header row (\"" +
                        kAnalysisHeaderStart + ",...\") of an analysis CSV: no recording",
                    number);
    }
    static constexpr const char* kNames[kColumns] = {"time",          "x_g",       "y_g",        "z_g",
                                                     "temperature_c", "irregular", "fifth_value"};
    header_ = true;
    columns_ = static_cast<int>(f_.size());
    for (int c = 0; c < columns_; ++c) {
      for (int k = 0; k < kColumns; ++k) {
        if (Trim(f_[static_cast<size_t>(c)]) == kNames[k]) at_[k] = c;
      }
    }
    r_.hasFifth = at_[kFifth] >= 0;
    const std::string* one = info_.Find("one_g_count");
    if (!one) return Refuse("the file does not give its 1 G count (# one_g_count: N)", number);
    int v = 0;
    if (!IntField(*one, v) || v <= 0) {
      return Refuse(LineText(oneGLine_) + ": \"# one_g_count: " + one->substr(0, 24) + (one->size() > 24 ? "..." : "") +
                        "\" is no 1 G count (a whole number from 1 to 1,000,000)",
                    oneGLine_);
    }
    r_.oneG = v;
    return true;
  }

  Recording r_;
  IndexedInfo info_;
  int number_ = 0;
  int oneGLine_ = 0;
  bool header_ = false;
  int at_[kColumns];
  int columns_ = 0;
  std::vector<std::string_view> f_;
  std::string error_;
  int errorLine_ = 0;
};

}  // namespace

RecordingRead RecordingFromLines(const std::vector<std::string>& lines) {
  if (lines.empty() || lines[0].substr(0, 5) != "Start") {
    RecordingRead out;
    out.error = "line 1 does not begin with \"Start\": no data set of the logger";
    out.errorLine = 1;
    return out;
  }
  DataSetParser parser(lines[0], std::min(lines.size(), static_cast<size_t>(kMaxSamples)));
  for (size_t k = 1; k < lines.size() && parser.Line(lines[k]); ++k) {
  }
  return parser.Finish();
}

bool IsAnalysisCsv(std::string_view bytes) {
  if (bytes.substr(0, 3) == kByteOrderMark) bytes.remove_prefix(3);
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

// The lines are cut from the parts as they come; the first line decides
// which of the two parsers takes them.
struct RecordingReader::State {
  long long expectedBytes = 0;
  std::string line;      // the part of a line that the parts given so far hold
  bool skipping = false;  // the line was cut at kMaxLineBytes and given: its rest is passed over
  bool stopped = false;
  bool first = true;
  std::optional<DataSetParser> data;
  std::optional<AnalysisParser> analysis;
  RecordingRead refusal;

  bool Take(std::string_view text) {
    if (first) {
      first = false;
      std::string_view bare = text;
      while (!bare.empty() && bare.back() == '\r') bare.remove_suffix(1);
      if (bare.substr(0, 5) == "Start") {
        data.emplace(bare, SampleRoomFor(expectedBytes));
        return true;
      }
      if (!BeginsAnalysisCsv(bare)) {
        refusal.error = "line 1 does not begin with \"Start\": no data set of the logger";
        refusal.errorLine = 1;
        return false;
      }
      analysis.emplace(SampleRoomFor(expectedBytes));
    }
    return data ? data->Line(text) : analysis->Line(text);
  }
};

RecordingReader::RecordingReader(long long expectedBytes) : state_(std::make_unique<State>()) {
  state_->expectedBytes = expectedBytes;
}

RecordingReader::~RecordingReader() = default;

bool RecordingReader::Add(std::string_view part) {
  State& s = *state_;
  while (!s.stopped && !part.empty()) {
    const size_t nl = part.find('\n');
    const std::string_view piece = part.substr(0, nl);
    part.remove_prefix(nl == std::string_view::npos ? part.size() : nl + 1);
    if (s.skipping) {
      s.skipping = nl == std::string_view::npos;
      continue;
    }
    const bool ends = nl != std::string_view::npos;
    if (ends && s.line.empty()) {
      s.stopped = !s.Take(piece.substr(0, kMaxLineBytes));
      continue;
    }
    s.line.append(piece.substr(0, kMaxLineBytes - std::min(kMaxLineBytes, s.line.size())));
    if (ends || s.line.size() == kMaxLineBytes) {
      // A line past the bound is taken as far as the bound; the rest of it is passed over.
      s.skipping = !ends;
      s.stopped = !s.Take(s.line);
      s.line.clear();
    }
  }
  return !s.stopped;
}

RecordingRead RecordingReader::Finish() {
  State& s = *state_;
  if (!s.stopped && (!s.line.empty() || s.first)) s.stopped = !s.Take(s.line);
  if (s.data) return s.data->Finish();
  if (s.analysis) return s.analysis->Finish();
  return std::move(s.refusal);
}

RecordingRead RecordingFromBytes(std::string_view bytes) {
  RecordingReader reader(static_cast<long long>(bytes.size()));
  reader.Add(bytes);
  return reader.Finish();
}

RecordingFile ReadRecordingFile(const std::filesystem::path& path) {
  RecordingFile out;
  const std::unique_ptr<FileReader> file = FileReader::Open(path, out.fault);
  if (!file) return out;
  out.size = file->Size();
  if (out.size > kMaxRecordingBytes) {
    out.tooLarge = true;
    return out;
  }
  // The digest of each block is made on another core while the block is
  // read as lines; two blocks take turns, so that no block is refilled while
  // its digest is made.
  constexpr size_t kBlock = size_t{1} << 20;
  RecordingReader reader(out.size);
  Sha256 hash;
  std::future<void> hashing;
  auto hashed = [&] {
    if (hashing.valid()) hashing.get();
  };
  std::string blocks[2];
  long long total = 0;
  bool whole = true;
  for (int k = 0;; k ^= 1) {
    std::string& block = blocks[k];
    block.resize(kBlock);
    const long long n = file->Read(block.data(), kBlock, out.fault);
    if (n < 0) {
      hashed();
      return out;
    }
    if (n == 0) break;
    block.resize(static_cast<size_t>(n));
    total += n;
    if (total > kMaxRecordingBytes) {  // the file grew while it was read
      hashed();
      out.tooLarge = true;
      out.size = total;
      return out;
    }
    hashed();
    hashing = std::async(std::launch::async, [&hash, &block] {
      hash.Add(block);
    });
    if (!reader.Add(block)) {
      whole = false;
      break;
    }
  }
  hashed();
  out.size = std::max(out.size, total);
  out.read = reader.Finish();
  if (whole) out.sha256 = hash.HexDigest();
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
