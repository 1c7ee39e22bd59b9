// The analysis CSV: UTF-8, "# key: value" lines that describe the recording,
// one header row, then a row per sample with ISO 8601 times (milliseconds and
// the recording's one UTC offset), values in G as exact decimals of the
// counts, the resultant and the dynamic magnitude, and the temperature in
// degrees Celsius.
#pragma once

#include <string>

#include "analysis/recording.h"
#include "analysis/summary.h"
#include "analysis/utc_offset.h"

namespace kova {

// The columns a reader recognises the file by; the fifth value follows the
// last when the recording has it.
inline constexpr char kAnalysisHeaderStart[] = "time,elapsed_s,x_g,y_g,z_g,resultant_g";
inline constexpr char kAnalysisHeader[] = "time,elapsed_s,x_g,y_g,z_g,resultant_g,dynamic_g,temperature_c,irregular";
inline constexpr char kFifthColumn[] = ",fifth_value";
inline constexpr char kAnalysisFormat[] = "KOVA analysis CSV 2";
inline constexpr int kResultantDecimals = 4;

// The whole file, its times with the one offset.
std::string AnalysisCsv(const Recording& r, const UtcOffset& offset);
// Its two parts: the "# key: value" items (after a byte order mark), and the
// header row with a row per sample, which depends on the samples and the
// offset alone (so it can be made before the items are all known).
std::string AnalysisCsvItems(const Recording& r, const UtcOffset& offset, const RestLevel& rest);
std::string AnalysisCsvTable(const Recording& r, int offsetSeconds, const RestLevel& rest);

}  // namespace kova
