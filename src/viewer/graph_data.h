// The graph's data: the sample columns filled from a data set's lines, the
// parse that fills them and the hand-over rules of the main window's data area.
#pragma once

#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kova {

inline constexpr int kSampleCapacity = 72500;  // entries of each sample column
inline constexpr int kHandOverLimit = 65500;   // lines handed to the graph at most
inline constexpr int kFirstSampleIndex = 3;    // lines 0-2 and the last three are never samples
inline constexpr int kMaxLineLength = 64;      // characters of a line that are read
inline constexpr int kMaxColumnLength = 7;     // characters of a column that are read
inline constexpr int kSampleLabelLength = 18;  // MM/DD hh:mm:ss.mmm

// What "FILE" reads of a file at most. Any data set the program writes fits
// (a download of 72,020 records, each after a marker line, is about 144,050
// lines and 6.5 MB); the graph reads only the first 65,500 lines, 64
// characters each. Beyond it the data area holds the file's first lines.
inline constexpr int kDataFileMaxLines = 150000;
inline constexpr size_t kDataFileMaxBytes = size_t{16} << 20;

// MM/DD hh:mm:ss.mmm of one sample line, NUL-terminated (shorter when the line is).
using SampleLabelText = std::array<char, kSampleLabelLength + 1>;

// The graph's sample columns, indexed by line index. Created once with
// kSampleCapacity entries each and never resized.
struct SampleColumns {
  SampleColumns();
  // Milliseconds since midnight of the first sample's day plus one day per
  // change of the day field. 64 bits: a month of one-day steps overflows 32.
  std::vector<int64_t> SampleTime;
  std::vector<int32_t> SampleX;
  std::vector<int32_t> SampleY;
  std::vector<int32_t> SampleZ;
  std::vector<int32_t> SampleTemperature;
  std::vector<int32_t> SampleRH;
  std::vector<SampleLabelText> SampleLabel;

  std::string_view LabelOf(int i) const;
};

// Outcome of one parse. On a conversion error the columns filled so far stay.
struct SampleParse {
  bool ok = true;
  int failedIndex = -1;  // line index that stopped the parse
  QString error;         // the conversion error text for that line
  int backwardSteps = 0;
  int samplesRead = 0;
  int dataLines = 0;       // lines that are not marker lines; sample slots are numbered among them
  int markerLines = 0;     // marker lines skipped
  int loggerLines = 0;     // the logger's own lines before the first data line, skipped
  int flaggedRecords = 0;  // data lines whose time did not run forward (first byte 0x81)
  bool haveFirst = false;  // the first sample line's day was read
  std::string firstLabel;  // MM/DD hh:mm:ss of the first sample line
  std::string lastLabel;   // MM/DD hh:mm:ss of the last sample line read
  int LineNumber() const { return failedIndex + 1; }
};

// Parses the first n = min(count, lines.size()) lines into `out`. Marker
// lines, and the logger's own lines that stand between the two header lines
// and the first data line (a line whose 24th character is no comma), are skipped: the other lines are numbered 0 to m-1 without them, and
// those numbered 3 to m-4 are the samples, in the slots of their numbers, so
// that a data set without markers keeps its line indices. Clears all columns
// and labels first. Lines are read up to their 64th character and columns up
// to their 7th.
SampleParse ParseSampleLines(const std::vector<std::string>& lines, int count, SampleColumns& out);

// A marker line of irregular records ("//↓Irregular Record //"): a line
// beginning with "//".
bool IsMarkerLine(std::string_view line);
// A data line whose first byte the decoder replaced by 0x81 because its time
// did not run forward.
bool IsFlaggedLine(std::string_view line);

// The integer at the start of a column: blanks, a sign, digits; 0 when none.
int LeadingInt(std::string_view column);

// ---- hand-over of the main window's data area

// The first line of a data set begins with "Start".
bool IsDataSetStart(std::string_view firstLine);

// The one-G count of a first line: the number after "@1G=" when the first '@'
// at index 4 to 49 lies below index 20. Only a positive count is taken: 0 or
// no digits would make every later division by it fail.
std::optional<int> OneGCount(std::string_view firstLine);

// A line whose 25th character is ',' loses its 23rd (four-digit fractions of
// the second become three). An online line with three-digit elapsed seconds
// (100 s and more) instead gets them carried into minutes, hours and days, so
// that long captures load like short ones.
std::string HandOverLine(std::string line);

}  // namespace kova
