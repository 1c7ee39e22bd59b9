// The summary of a recording: per axis and for the resultant minimum,
// maximum, mean, RMS and peak; temperature; time span, irregular records and
// gaps; and the events, runs of samples whose resultant exceeds a level.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/recording.h"

namespace kova {

struct SummaryOptions {
  double levelG = 2.0;  // an event: the resultant above this many G (none without the 1 G count)
  double aboveC = 40.0;  // time spent above this temperature
  double belowC = 0.0;   // time spent below this temperature
};

// In counts (the resultant as sqrt(x² + y² + z²) of counts); divide by the
// 1 G count for G.
struct AxisSummary {
  double min = 0, max = 0, mean = 0, rms = 0;
  double peak = 0;       // the largest |value|, with its sign
  int peakIndex = -1;    // the first sample where it occurs
};

struct Event {
  int first = 0, last = 0;  // sample indexes of the run
  int64_t startMs = 0;      // the first sample's time (logger's clock)
  int64_t durationMs = 0;   // from the first to the last sample of the run (0 for one sample)
  int samples = 0;
  // The largest |value| of each axis within the run, with its sign, and the
  // largest resultant, in counts.
  int peakX = 0, peakY = 0, peakZ = 0;
  double peakR = 0;
  int peakIndex = 0;  // where the resultant peaks
};

struct Summary {
  SummaryOptions options;
  int oneG = 0;
  int samples = 0;
  int64_t firstMs = 0, lastMs = 0;  // the first and the last sample's time
  int64_t spanMs = 0;               // last - first
  int irregular = 0;
  int64_t typicalStepMs = 0;  // the median forward step between samples
  int gaps = 0;               // forward steps longer than twice the typical step
  int64_t gapMs = 0;          // the time they add beyond the typical step
  int64_t longestGapMs = 0;
  AxisSummary x, y, z, r;
  bool haveTemp = false;
  int tempMinCenti = 0, tempMaxCenti = 0;
  double tempMean = 0;  // degrees
  int tempMinIndex = -1, tempMaxIndex = -1;
  int64_t msAbove = 0, msBelow = 0;  // each sample stands for the step to the next (a gap: the typical step)
  std::vector<Event> events;
};

Summary Summarize(const Recording& r, const SummaryOptions& options);

// Exact decimal text of counts / oneG: as many decimals as the 1 G count
// needs (1 for 1, 2, 5, 10; 2 for 50 and 100; at least one), or 6 decimals,
// rounded, for a count with other prime factors than 2 and 5.
std::string GText(int64_t counts, int oneG);
// The decimals GText uses for the 1 G count; the second is false when the
// values are rounded.
int GDecimals(int oneG, bool* exact = nullptr);
// A G value of a double count (mean, RMS, resultant), `decimals` places.
std::string GText(double counts, int oneG, int decimals);
// Hundredths of a degree as "-12.3" (two decimals only when the hundredths are not 0).
std::string CentiText(int centi);
// "2026-12-13 08:00:00.000" of the logger's clock.
std::string LocalText(int64_t localMs);
// "1 h 02 min 03.5 s" style duration.
std::string DurationText(int64_t ms);

}  // namespace kova
