// A recording as plain values: the samples of a download or an online
// capture, read from the lines of a data set (as the reply area holds them
// and "保存" writes them) or from an analysis CSV, with what is known of the
// logger and of the file. What the analysis CSV, the summary and the report
// are computed from.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_access.h"

namespace kova {

// The most records a recording is read with: about 80 times what the
// logger's memory holds (72,020), nearly 8 hours of an online capture at 200
// lines a second. A file with more is refused, so that no file makes a
// reader hold more than a few hundred megabytes.
inline constexpr int kMaxSamples = 6'000'000;
// The largest file read as a recording: an analysis CSV of kMaxSamples rows
// fits. Larger files are refused before they are read.
inline constexpr long long kMaxRecordingBytes = 512LL << 20;
// Problems kept with their lines, of each kind (kept without a time, left
// out); every one is counted.
inline constexpr size_t kMostProblems = 1000;

// One sample. Times are the logger's own clock, without a zone.
struct Sample {
  int64_t localMs = 0;   // milliseconds since 1970-01-01 00:00:00.000 of the logger's calendar
  int x = 0, y = 0, z = 0;  // acceleration counts
  int tempCenti = 0;     // temperature in hundredths of a degree Celsius
  int fifth = 0;         // the record's fifth value (0 where the line has none)
  bool hasTemp = false;  // false when the line's temperature is no number
  bool irregular = false;  // its own time does not run forward from the one before, or it has no time
  bool timed = true;     // false: the record's time cannot be a time (month 15, 31 April); localMs is 0
};

enum class RecordingKind { Download, Capture };

// "# key: value" items of an analysis CSV, in order (UTF-8).
using InfoItems = std::vector<std::pair<std::string, std::string>>;

// A record that could not be read whole: kept without its time, or left out.
struct RecordProblem {
  int line = 0;      // of the file (1-based)
  std::string what;  // English: "month 15, hour 31" or "X, Y and Z are no whole numbers of counts"
  bool kept = false;  // kept as a sample without a time (irregular); otherwise left out
};

struct Recording {
  RecordingKind kind = RecordingKind::Download;
  int oneG = 0;  // counts that make 1 G; 0 when the data do not tell it
  std::vector<Sample> samples;
  InfoItems info;         // what is known of the logger, the download and the source
  int markerLines = 0;    // marker lines of the old layout that were skipped
  int otherLines = 0;     // the logger's own lines between the header and the data, skipped
  bool fromAnalysis = false;  // read from an analysis CSV
  bool hasFifth = false;      // a record carries a fifth value
  // In the order of the lines: the first kMostProblems of each kind.
  std::vector<RecordProblem> problems;
  int untimedRecords = 0;  // every record kept without a time
  int linesLeftOut = 0;    // every line left out
  // Why the first line's "@1G=" gives no 1 G count ("line 1: \"@1G=0\" is no
  // 1 G count ..."); empty when it gives one or there is none. oneG is 0 then.
  std::string oneGFault;
};

// The value of an info item, or empty.
std::string InfoValue(const InfoItems& info, std::string_view key);
// Sets an item (replacing one of the same key, or appending).
void SetInfo(InfoItems& info, std::string_view key, std::string value);
// Sets every one of `items` in turn as SetInfo does, in time linear in both
// (a file may bring hundreds of thousands of items).
void SetInfoItems(InfoItems& info, InfoItems items);

// Samples whose irregular mark is set (also those without a time): the one
// count of irregular records that every output gives.
int IrregularCount(const Recording& r);

// The problems in a line each, "line 203: month 15, hour 31: kept without a
// time (irregular 1)", at most `most` lines and then one that counts the rest.
std::vector<std::string> ProblemLines(const Recording& r, size_t most = 20);
// The lines of the kept ones (kept) or of the left out ones, in one item:
// "2: lines 203, 450" (at most `most` line numbers, then "and N more"); empty when none.
std::string ProblemItem(const Recording& r, bool kept, size_t most = 50);

struct RecordingRead {
  std::optional<Recording> recording;
  std::string error;  // English, with the line number (1-based) where one applies
  int errorLine = 0;
};

// The lines of a data set in code page 932 as held (no line ends): a
// download ("Start Year=..."; the 1 G count from " @1G=N" when the line has
// it) or an online capture ("Start Time=... @1G=N"). Marker lines and the
// logger's own lines are skipped; a line whose first byte the decoder marked
// is read with the year of the line before; four-digit fractions (hundredths
// of 100 and more) and online seconds past 59 are read as the time they say.
// A record whose time cannot be a time (month 15, hour 31, second 62 of a
// download, 31 April, 29 February of a common year) is kept without a time
// and marked irregular; its month does not count for the year of the records
// after it. A data line that cannot be read (no time stamp, X, Y or Z no
// number, a line that begins like a record's date and is none) is left out.
// Both are in `problems`. More than kMaxSamples records are refused.
RecordingRead RecordingFromLines(const std::vector<std::string>& lines);

// The whole of a file: an analysis CSV (UTF-8, "# " lines, then the header
// row) or a data set (code page 932, CR LF or LF).
RecordingRead RecordingFromBytes(std::string_view bytes);

// The same read from a file's bytes given a part at a time, each part once
// and in order: the reader holds the samples and a line, never the whole
// file, and the time it takes is in proportion to the bytes. A line is read
// up to kMaxLineBytes; what follows on it is passed over.
class RecordingReader {
 public:
  static constexpr size_t kMaxLineBytes = 64 << 10;
  // `expectedBytes`: the file's size where known, to make room for the samples at once.
  explicit RecordingReader(long long expectedBytes = 0);
  ~RecordingReader();
  RecordingReader(const RecordingReader&) = delete;
  RecordingReader& operator=(const RecordingReader&) = delete;
  // False once the bytes are known to be no recording (or one past
  // kMaxSamples): what follows need not be given.
  bool Add(std::string_view part);
  RecordingRead Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A file read as a recording, in blocks: its SHA-256 made alongside.
struct RecordingFile {
  RecordingRead read;  // when the file could be read
  std::string sha256;  // of every byte of the file; empty when reading stopped early
  FileResult fault;    // a failure to open or read the file (not Ok: `read` holds nothing)
  bool tooLarge = false;  // over kMaxRecordingBytes: not read
  long long size = 0;     // the file's size
};
// Only a regular file is read (a FIFO or a device is refused as FileReader refuses it).
RecordingFile ReadRecordingFile(const std::filesystem::path& path);

// Whether the bytes begin like an analysis CSV.
bool IsAnalysisCsv(std::string_view bytes);

// Back to the lines of a data set (code page 932, no line ends), for the
// windows' "FILE" and graph: "Start Year=YYYY @1G=N", the column line, a
// data line per sample with a time in the decoder's layout (the fifth value
// where it is not 0), each irregular one after a marker line with its first
// byte marked as the decoder marks it. A sample without a time has no line.
std::vector<std::string> DataSetLines(const Recording& r);

// The local part of "2026-12-13T08:00:00.123+01:00" (also with a blank for
// the "T", without milliseconds or offset): false for anything else.
bool ReadIsoLocal(std::string_view text, int64_t& localMs);

// Lower-case hex SHA-256 of the bytes.
std::string Sha256Hex(std::string_view bytes);

// The calendar of Sample::localMs.
struct CivilFields {
  int year, month, day, hour, minute, second, millisecond;
};
CivilFields CivilOf(int64_t localMs);
int64_t LocalMsOf(int year, int month, int day, int hour, int minute, int second, int millisecond);
// Days of the month in the proleptic Gregorian calendar (0 for a month outside 1..12).
int DaysInMonth(int year, int month);

}  // namespace kova
