// The analysis CSV: UTF-8, "# key: value" lines that describe the recording,
// one header row, then a row per sample with ISO 8601 times (milliseconds and
// the recording's one UTC offset), values in G as exact decimals of the
// counts, the resultant and the dynamic magnitude, and the temperature in
// degrees Celsius.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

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

// The whole file a part at a time, for writing it without holding it: the
// items, then the rows about a megabyte at a time; an empty part after the
// last. `r` is used, not copied: it outlives the function.
std::function<std::string_view()> AnalysisCsvParts(const Recording& r, const UtcOffset& offset, const RestLevel& rest);

// The header row and the rows, made a part at a time, so that a file of
// millions of rows is written without being held whole. `r` is used, not
// copied: it outlives this.
class AnalysisCsvRows {
 public:
  AnalysisCsvRows(const Recording& r, int offsetSeconds, const RestLevel& rest);
  ~AnalysisCsvRows();
  // Appends the next rows to `out`, whole rows until about `bytes` more;
  // false when the last row has been given.
  bool AppendTo(std::string& out, size_t bytes);

 private:
  struct Texts;
  const Recording& r_;
  std::unique_ptr<Texts> texts_;
  size_t next_ = 0;
  bool headerDone_ = false;
};

}  // namespace kova
