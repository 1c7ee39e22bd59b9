/*
 * Turns the logger's text lines into the sample columns shared with the graph window, and reshapes
 * lines handed over from online recording. ParseSampleLines first sorts every line into logger,
 * marker or data lines, then reads the time stamp, label and up to five integer columns of each
 * data line into slots from kFirstSampleIndex on. A change of day of month adds a whole day, so
 * times keep rising across midnight. The parse stops at the first field that does not convert and
 * returns the toolkit's conversion message with the line's index.
 */
#include "viewer/graph_data.h"

#include <QDate>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/codec.h"
#include "base/errors.h"

namespace kova {

namespace {

constexpr int64_t kDayMs = 86'400'000;

// Characters from..from+count-1 (counting from 1), cut at the end of `s`.
std::string_view Copy(std::string_view s, size_t from, size_t count) {
  // Position 0 or past the end gives an empty view; substr cuts count at the end, so
  // Copy("abcdef", 4, 5) gives "def".
  if (from == 0 || from > s.size()) return {};
  return s.substr(from - 1, count);
}

// The integer conversion of the toolkit on a short field: blanks, an optional
// sign, at least one digit and nothing after them.
bool FieldToInt(std::string_view f, int& out) {
  // Only leading blanks are skipped: " 7" gives 7, while "7 ", "-" and "" fail. The fields read
  // here hold at most three characters, so v cannot overflow.
  size_t i = 0;
  while (i < f.size() && f[i] == ' ') ++i;
  bool negative = false;
  if (i < f.size() && (f[i] == '-' || f[i] == '+')) {
    negative = f[i] == '-';
    ++i;
  }
  if (i == f.size()) return false;
  int v = 0;
  for (; i < f.size(); ++i) {
    const char c = f[i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = negative ? -v : v;
  return true;
}

// The text the toolkit's conversion error shows for `field`.
QString ConversionError(std::string_view field) {
  // The toolkit's raise is caught at once, only to take its message text; if it returned without
  // throwing, the text would be empty.
  try {
    RaiseConvertError(FromCp932(field));
  } catch (const EConvertError& e) {
    return QString::fromUtf8(e.what());
  }
  return {};
}

}  // namespace

// Every column is sized to kSampleCapacity up front, so each slot index below that is usable
// without growing.
SampleColumns::SampleColumns()
    : SampleTime(kSampleCapacity),
      SampleX(kSampleCapacity),
      SampleY(kSampleCapacity),
      SampleZ(kSampleCapacity),
      SampleTemperature(kSampleCapacity),
      SampleRH(kSampleCapacity),
      SampleLabel(kSampleCapacity) {}

std::string_view SampleColumns::LabelOf(int i) const {
  // The label is a fixed array; strnlen stops at its end when no zero follows, so a full label is
  // read whole. i must lie in 0 .. kSampleCapacity-1.
  const SampleLabelText& l = SampleLabel[static_cast<size_t>(i)];
  return std::string_view(l.data(), strnlen(l.data(), l.size()));
}

// Skips blanks and tabs, takes a sign, then digits up to the first non-digit; the rest is ignored
// and no digit gives 0. Example: " -12abc" gives -12.
int LeadingInt(std::string_view column) {
  size_t i = 0;
  while (i < column.size() && (column[i] == ' ' || column[i] == '\t')) ++i;
  bool negative = false;
  if (i < column.size() && (column[i] == '-' || column[i] == '+')) {
    negative = column[i] == '-';
    ++i;
  }
  int64_t v = 0;
  for (; i < column.size() && column[i] >= '0' && column[i] <= '9'; ++i) {
    v = v * 10 + (column[i] - '0');
    if (v > 2147483647) break;  // only reachable for columns longer than the 7 read
  }
  return static_cast<int>(negative ? -v : v);
}

SampleParse ParseSampleLines(const std::vector<std::string>& lines, int count, SampleColumns& out) {
  SampleParse r;
  const int n = std::clamp(count, 0, static_cast<int>(lines.size()));

  // 1.-2.
  std::fill(out.SampleTime.begin(), out.SampleTime.end(), 0);
  // Every column and label is reset first, so slots not read, including those after a failed line,
  // hold 0 and an empty label.
  for (auto* column : {&out.SampleX, &out.SampleY, &out.SampleZ, &out.SampleTemperature, &out.SampleRH}) {
    std::fill(column->begin(), column->end(), 0);
  }
  for (auto& label : out.SampleLabel) label[0] = '\0';
  int64_t dayOffset = 0;
  int previousDay = 0;

  // Records k, the index among all lines rather than the sample slot, and returns the counters as
  // far as counted.
  auto fail = [&](int lineIndex, std::string_view field) {
    r.ok = false;
    r.failedIndex = lineIndex;
    r.error = ConversionError(field);
    return r;
  };

  // The logger's own lines that a download lists between the header lines
  // and the data lines are skipped like marker lines.
  std::vector<bool> skipped(static_cast<size_t>(n), false);
  bool dataSeen = false;
  for (int k = 0; k < n; ++k) {
    const std::string& line = lines[static_cast<size_t>(k)];
    const bool dataShaped = line.size() > 23 && line[23] == ',';
    if (k >= 2 && !dataSeen && !dataShaped && !IsMarkerLine(line)) {
      skipped[static_cast<size_t>(k)] = true;
      ++r.loggerLines;
      continue;
    }
    if (k >= 2 && dataShaped) dataSeen = true;
    if (IsMarkerLine(line)) {
      skipped[static_cast<size_t>(k)] = true;
      ++r.markerLines;
    } else {
      ++r.dataLines;
      if (IsFlaggedLine(line)) ++r.flaggedRecords;
    }
  }

  // 3. Sample slots 3 to m-4; at most kSampleCapacity - 1 by the hand-over limit.
  const int last = std::min(r.dataLines - 3, kSampleCapacity - 1);
  // last caps the slots read: with 100 data lines last is 97, so the slots end at 96, the m-4 that
  // the window takes as its scroll maximum.
  std::string_view s;
  // i counts the lines not skipped from 0, so it is the sample slot; lines below kFirstSampleIndex
  // fill no slot.
  int i = -1;
  for (int k = 0; k < n; ++k) {
    std::string_view line = lines[static_cast<size_t>(k)];
    if (skipped[static_cast<size_t>(k)]) continue;
    ++i;
    if (i < kFirstSampleIndex) continue;
    if (i >= last) break;
    // s drops the line's first five characters, so in a stamp "YYYY/MM/DD hh:mm:ss.mmm," the day
    // sits at line positions 8-9, hh at 11, mm at 14, ss at 17, mmm at 20 and the columns start at
    // 24.
    if (line.size() > kMaxLineLength) line = line.substr(0, kMaxLineLength);
    s = line.size() > 5 ? line.substr(5) : std::string_view();

    // 2.-3. Day of month; any change counts as one day.
    int day = 0;
    const std::string_view dayField = Copy(s, 4, 2);
    if (!FieldToInt(dayField, day)) return fail(k, dayField);
    if (i == kFirstSampleIndex) {
      r.haveFirst = true;
      r.firstLabel = std::string(Copy(s, 1, 14));
      previousDay = day;
    }
    // A gap of several days still adds only one day. Example: 23:59:59.900, then 00:00:00.100 on a
    // new day, gives 86,400,100 ms, above the previous 86,399,900.
    if (day != previousDay) dayOffset += kDayMs;
    previousDay = day;

    // 4.
    const std::string_view label = Copy(s, 1, kSampleLabelLength);
    SampleLabelText& dst = out.SampleLabel[static_cast<size_t>(i)];
    // The label is at most kSampleLabelLength characters, so the array needs room for that and the
    // terminating zero.
    std::memcpy(dst.data(), label.data(), label.size());
    dst[label.size()] = '\0';

    // 5. ss, mmm, mm, hh.
    int ss = 0, mmm = 0, mm = 0, hh = 0;
    const std::string_view ssField = Copy(s, 13, 2);
    if (!FieldToInt(ssField, ss)) return fail(k, ssField);
    const std::string_view msField = Copy(s, 16, 3);
    if (!FieldToInt(msField, mmm)) return fail(k, msField);
    const std::string_view mmField = Copy(s, 10, 2);
    if (!FieldToInt(mmField, mm)) return fail(k, mmField);
    const std::string_view hhField = Copy(s, 7, 2);
    if (!FieldToInt(hhField, hh)) return fail(k, hhField);
    // Milliseconds since midnight of the first day: 01:02:03.456 gives 3,723,456.
    const int64_t t = ss * 1000LL + mmm + mm * 60000LL + hh * 3600000LL + dayOffset;
    out.SampleTime[static_cast<size_t>(i)] = t;

    // 6.
    if (i > kFirstSampleIndex && t < out.SampleTime[static_cast<size_t>(i - 1)]) ++r.backwardSteps;

    // 7. Up to five columns after the comma that ends the time stamp.
    int32_t* columns[5] = {&out.SampleX[static_cast<size_t>(i)], &out.SampleY[static_cast<size_t>(i)],
                           &out.SampleZ[static_cast<size_t>(i)], &out.SampleTemperature[static_cast<size_t>(i)],
                           &out.SampleRH[static_cast<size_t>(i)]};
    // A line too short for columns, or with fewer than five, leaves the missing ones at 0 from the
    // reset; an empty field also reads as 0, and a sixth field is ignored.
    if (s.size() >= 20) {
      std::string_view rest = s.substr(19);
      for (int c = 0; c < 5; ++c) {
        const size_t comma = rest.find(',');
        std::string_view column = rest.substr(0, comma);
        *columns[c] = LeadingInt(column.substr(0, kMaxColumnLength));
        if (comma == std::string_view::npos) break;
        rest = rest.substr(comma + 1);
      }
    }
    ++r.samplesRead;
  }
  // 4. (of the window) Label3: the last line read.
  if (r.samplesRead > 0) r.lastLabel = std::string(Copy(s, 1, 14));
  return r;
}

// A line shorter than two characters is never a marker.
bool IsMarkerLine(std::string_view line) { return line.substr(0, 2) == "//"; }

bool IsFlaggedLine(std::string_view line) {
  return line.size() > 23 && static_cast<unsigned char>(line[0]) == 0x81 && line[4] == '/' && line[7] == '/';
}

bool IsDataSetStart(std::string_view firstLine) { return firstLine.substr(0, 5) == "Start"; }

// The '@' must lie at position 4 to 19; up to nine digits are read from three characters after it,
// so the value fits an int, and no digit or 0 gives empty.
std::optional<int> OneGCount(std::string_view firstLine) {
  const size_t end = std::min<size_t>(firstLine.size(), 50);
  size_t p = std::string_view::npos;
  for (size_t k = 4; k < end; ++k) {
    if (firstLine[k] == '@') {
      p = k;
      break;
    }
  }
  if (p == std::string_view::npos || p >= 20) return std::nullopt;
  int64_t v = 0;
  size_t k = p + 4;
  size_t digits = 0;
  for (; k < firstLine.size() && firstLine[k] >= '0' && firstLine[k] <= '9' && digits < 9; ++k, ++digits) {
    v = v * 10 + (firstLine[k] - '0');
  }
  if (digits == 0 || v <= 0) return std::nullopt;
  return static_cast<int>(v);
}

namespace {

// Exactly count digits must stand there; the end of s fails the check.
bool Digits(std::string_view s, size_t from, size_t count, int& value) {
  value = 0;
  for (size_t k = from; k < from + count; ++k) {
    if (k >= s.size() || s[k] < '0' || s[k] > '9') return false;
    value = value * 10 + (s[k] - '0');
  }
  return true;
}

// An online line counts its seconds from the start minute and writes them
// with three digits from 100 s on: "YYYY/MM/DD hh:mm:sss.mmm,". Carried into
// minutes, hours and days it becomes an ordinary time stamp. Empty when the
// line is not of that kind.
std::optional<std::string> CarryOnlineSeconds(std::string_view line) {
  // Example: 23:59:130 is 86,470 s, so the date moves on one day and the rest, 70 s, is written as
  // 00:01:10.
  int year, month, day, hour, minute, seconds, ms;
  if (line.size() < 25 || line[4] != '/' || line[7] != '/' || line[10] != ' ' || line[13] != ':' || line[16] != ':' ||
      line[20] != '.' || line[24] != ',' || !Digits(line, 0, 4, year) || !Digits(line, 5, 2, month) ||
      !Digits(line, 8, 2, day) || !Digits(line, 11, 2, hour) || !Digits(line, 14, 2, minute) ||
      !Digits(line, 17, 3, seconds) || !Digits(line, 21, 3, ms)) {
    return std::nullopt;
  }
  const QDate date(year, month, day);
  // An impossible date gives empty, and HandOverLine falls back to erasing a character.
  if (!date.isValid()) return std::nullopt;
  const int total = hour * 3600 + minute * 60 + seconds;
  const QDate d = date.addDays(total / 86400);
  const int rest = total % 86400;
  char stamp[32];
  // The new stamp is 23 characters, so the line's remainder, starting with its comma, puts that
  // comma at 23 as the parser expects.
  std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d.%03d", d.year() % 10000, d.month(), d.day(),
                rest / 3600, rest / 60 % 60, rest % 60, ms);
  return std::string(stamp) + std::string(line.substr(24));
}

}  // namespace

std::string HandOverLine(std::string line) {
  // Only lines with the comma at 24 are changed; when carrying fails, dropping the character at 22
  // moves the comma to 23.
  if (line.size() > 24 && line[24] == ',') {
    if (std::optional<std::string> carried = CarryOnlineSeconds(line)) return *carried;
    line.erase(22, 1);
  }
  return line;
}

}  // namespace kova
