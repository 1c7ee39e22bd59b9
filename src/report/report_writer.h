// The one-page PDF report of a recording: the verdict against the limits
// (when the summary has limits), the logger's identity and settings, the
// summary table, a chart of the whole recording (resultant and temperature
// against time, with the levels and limits), the first events and
// temperature excursions, and the source file with its SHA-256 at the foot. Needs a QGuiApplication (fonts); Qt Gui's
// PDF writer.
#pragma once

#include <QByteArray>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/recording.h"
#include "analysis/summary.h"

namespace kova {

enum class Paper { A4, Letter };

struct ReportInput {
  const Recording* recording = nullptr;
  const Summary* summary = nullptr;  // Summarize(*recording, ...)
  std::string sourceName;            // the data file's name shown on the page
  std::string sourceSha256;          // its SHA-256 (hex)
  Paper paper = Paper::A4;
  int maxEvents = 12;  // events listed at most (fewer when the page has no room for them)
  std::string utcOffset;  // the recording's UTC offset ("+01:00"); not shown when empty
  // The file that holds every item of the logger (an identity file, the
  // analysis CSV read): the page names it for the items it has no room for.
  std::string itemsFile;
  std::string program;  // the program that made the page, with its version ("kova-report 0.1.0")
  // The limits file the summary's limits came from (its name), shown with
  // the verdict; empty when they came from options alone.
  std::string limitsFile;
};

// The PDF's bytes: one portrait page of `in.paper`.
QByteArray ReportPdf(const ReportInput& in);

// ---------------------------------------------------------------- the chart's columns

// The samples that fall into one column of the chart: their first and last
// value in the order added, the smallest and the largest, and the positions
// of the first and the last.
struct ColumnExtremes {
  int count = 0;
  double first = 0, last = 0, min = 0, max = 0;
  double firstPos = 0, lastPos = 0;
};

// Sorts values into `columns` equal columns over [from, to] by their
// position, keeping each column's extremes, so that a chart of any number of
// samples draws a few points per column and still shows every peak. A
// position outside the range goes to the nearest end column; with from == to
// every value goes to the first column.
class ColumnBins {
 public:
  ColumnBins(int columns, double from, double to);
  void Add(double position, double value);
  int ColumnOf(double position) const;
  const std::vector<ColumnExtremes>& Columns() const { return columns_; }

 private:
  std::vector<ColumnExtremes> columns_;
  double from_, scale_;
};

}  // namespace kova
