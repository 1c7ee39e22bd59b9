// One table for many recordings: a row per recording with its identity,
// time span, peak, temperatures, mean kinetic temperature, events, alarms
// and verdict, as CSV that a spreadsheet or pandas reads as it comes, or as
// JSON.
#pragma once

#include <QJsonArray>
#include <optional>
#include <string>
#include <vector>

#include "analysis/recording.h"
#include "analysis/summary.h"
#include "analysis/verdict.h"

namespace kova {

inline constexpr char kTableHeader[] =
    "file,id,first,last,samples,peak_g,temperature_min_c,temperature_max_c,mkt_c,events,alarms,verdict";

struct TableRow {
  std::string file;
  std::string id;           // the logger's ID where the recording tells it
  std::string first, last;  // ISO 8601 with milliseconds and the recording's offset; empty without a time
  int samples = 0;
  std::optional<double> peakG;  // the largest value of the signal events are found on (none without the 1 G count)
  std::optional<int> tempMinCenti, tempMaxCenti;
  std::optional<double> mktC;
  int events = 0;
  int alarms = 0;
  std::string verdict;  // "pass", "fail", or empty
};

TableRow TableRowOf(const std::string& file, const Recording& r, const Summary& s, const Verdict& v, int offsetSeconds);

// The header row and a row per recording, LF line ends; a field that holds
// a comma, a quote or a line end is quoted (RFC 4180); an unknown value is
// empty.
std::string TableCsv(const std::vector<TableRow>& rows);
// The same as a list of objects, an unknown value null.
QJsonArray TableJson(const std::vector<TableRow>& rows);

}  // namespace kova
