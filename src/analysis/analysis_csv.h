// The analysis CSV: UTF-8, "# key: value" lines that describe the recording,
// one header row, then a row per sample with ISO 8601 times (milliseconds and
// the UTC offset of the computer's time zone at that local time), values in
// G as exact decimals of the counts and the temperature in degrees Celsius.
#pragma once

#include <QTimeZone>
#include <string>
#include <vector>

#include "analysis/recording.h"

namespace kova {

inline constexpr char kAnalysisHeader[] = "time,elapsed_s,x_g,y_g,z_g,resultant_g,temperature_c,irregular";
inline constexpr int kResultantDecimals = 4;

// The UTC offset of each sample's local time in `zone`. A local time that
// the zone's change to standard time repeats is ambiguous: the offset is
// read from the order of the samples (before a step back of the clock the
// earlier offset, after it the later one; with no step back the earlier);
// a local time that a change to summer time skips takes the offset before
// the change. Both are counted, so that the file can say so.
struct ZoneOffsets {
  std::vector<int> offsetSeconds;  // per sample
  int ambiguous = 0;               // samples in a repeated hour
  int skipped = 0;                 // samples in a skipped hour
  std::string ambiguousFrom, ambiguousTo;  // the first and last such sample's local time
  std::string skippedFrom, skippedTo;
  std::string zoneName;
};
ZoneOffsets OffsetsIn(const Recording& r, const QTimeZone& zone);

// "2026-12-13T08:00:00.000+09:00".
std::string IsoTime(int64_t localMs, int offsetSeconds);

// The whole file. `info` is written as "# key: value" lines after the
// recording's own items; then the 1 G count, the zone and its marks.
std::string AnalysisCsv(const Recording& r, const QTimeZone& zone);

}  // namespace kova
