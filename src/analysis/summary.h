// The summary of a recording: per axis, for the resultant and for the
// dynamic magnitude minimum, maximum, mean, RMS, RMS about the mean and peak;
// temperature and its mean kinetic temperature; time span, irregular records
// and gaps; the events, runs of samples whose resultant (or dynamic
// magnitude) exceeds a level; and against limits, the shocks and the
// temperature's excursions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/limits.h"
#include "analysis/recording.h"

namespace kova {

struct SummaryOptions {
  double levelG = 2.0;  // an event: the signal above this many G (none without the 1 G count)
  double aboveC = 40.0;  // time spent above this temperature
  double belowC = 0.0;   // time spent below this temperature
  double mergeS = 0.0;   // runs at most this many seconds apart (and no gap between) are one event
  EventSignal on = EventSignal::Resultant;
  double mktActivationK = kDefaultMktActivationK;
  Limits limits;  // none: no shocks, no excursions, no verdict
};

// The options as the command lines give them: `on` is "dynamic" or "resultant".
SummaryOptions SummaryOptionsOf(double levelG, double aboveC, double belowC, double mergeS, std::string_view on);

// In counts (the resultant as sqrt(x² + y² + z²) of counts); divide by the
// 1 G count for G.
struct AxisSummary {
  double min = 0, max = 0, mean = 0, rms = 0;
  double rmsAboutMean = 0;  // the RMS of the value less the mean (the standard deviation)
  double peak = 0;       // the largest |value|, with its sign
  int peakIndex = -1;    // the first sample where it occurs
  int64_t peakMs = 0;    // that sample's time
};

// The rest level of each axis, in counts: the median of its values over the
// samples with a time (the mean of the two middle ones for an even count).
struct RestLevel {
  double x = 0, y = 0, z = 0;
};
RestLevel RestLevelOf(const Recording& r);

struct Event {
  int first = 0, last = 0;  // sample indexes of the first and the last sample above the level
  int64_t startMs = 0;      // the first sample's time (logger's clock)
  // From the first sample to the last, and the time the last one stands for
  // (the step to the next sample, or the typical step): one sample lasts one step.
  double durationMs = 0;
  int samples = 0;  // above the level
  // The largest |value| of each axis within the event, with its sign, and
  // the largest resultant and dynamic magnitude, in counts.
  int peakX = 0, peakY = 0, peakZ = 0;
  double peakR = 0, peakD = 0;
  int peakIndex = 0;  // where the signal the event is found on peaks
  int64_t peakMs = 0;  // that sample's time
};

// A run of samples outside the temperature range, on one side of it.
struct Excursion {
  bool above = false;       // above the range's top; else below its bottom
  int first = 0, last = 0;  // sample indexes
  int64_t startMs = 0;      // the first sample's time
  double durationMs = 0;    // to the end of the time the last one stands for, as an event's
  int samples = 0;
  int extremeCenti = 0;  // the highest (above) or lowest (below) temperature in it
  int extremeIndex = 0;  // where it first occurs
  int64_t extremeMs = 0;  // that sample's time
};

// The most entries each list of runs keeps: events, shocks, excursions (and
// the verdict's alarms). The logger holds at most 72,020 records: 36,010 runs
// of a kind where a record lies between each two (a gap or an excursion's
// change of side parts runs without one). A file may hold up to 6,000,000
// records, and alternating readings would make millions. The counts and
// every aggregate beside a list take in all the runs.
inline constexpr int kKeptRuns = 36'010;

struct Summary {
  SummaryOptions options;
  int oneG = 0;
  int samples = 0;     // every record read (with a time or without)
  int untimed = 0;     // records kept without a time: in no value, time or event below
  int leftOut = 0;     // lines left out as no record
  int64_t firstMs = 0, lastMs = 0;  // the first and the last sample's time
  int64_t spanMs = 0;               // last - first
  int irregular = 0;                // samples marked irregular (with those without a time)
  double typicalStepMs = 0;  // the median forward step between samples (the true median)
  int gaps = 0;              // forward steps longer than twice the typical step
  double gapMs = 0;          // the time they add beyond the typical step
  int64_t longestGapMs = 0;
  AxisSummary x, y, z, r;
  AxisSummary d;  // the dynamic magnitude
  RestLevel rest;
  bool haveTemp = false;
  int tempMinCenti = 0, tempMaxCenti = 0;
  double tempMean = 0;  // degrees
  int tempMinIndex = -1, tempMaxIndex = -1;
  double msAbove = 0, msBelow = 0;  // each sample stands for the step to the next (a gap: the typical step)
  double mktC = 0;                  // the mean kinetic temperature, degrees (with haveTemp)
  // The first kKeptRuns events, in the order found, and how many there are.
  std::vector<Event> events;
  int eventCount = 0;
  // With limits: the runs above the shock limit (found as events are, on
  // limits.shockOn; none without the 1 G count), the runs outside the
  // temperature range and the sum of their durations. Each list keeps its
  // first kKeptRuns; the counts and the rest are of all of them.
  std::vector<Event> shocks;
  int shockCount = 0;
  double shockPeak = 0;  // the largest peak of the shocks on limits.shockOn, counts (0 without shocks)
  std::vector<Excursion> excursions;
  int excursionCount = 0;
  int excursionsAbove = 0, excursionsBelow = 0;
  int highestCenti = 0;  // the highest extreme of those above the range (with excursionsAbove)
  int lowestCenti = 0;   // the lowest extreme of those below it (with excursionsBelow)
  double msOutside = 0;
  // The excursions at whose end the time outside the range, summed in
  // order, exceeds limits.allowMs: the one during which the allowance runs
  // out and every one after it (the first kKeptRuns, and how many). They
  // are the verdict's alarms of the temperature when msOutside exceeds it.
  std::vector<Excursion> overAllowance;
  int overAllowanceCount = 0;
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
void AppendCenti(std::string& out, int centi);
// "2026-12-13 08:00:00.000" of the logger's clock.
std::string LocalText(int64_t localMs);
// A duration as a person reads it, rounded to the unit that matters:
// "0.25 s", "42 s", "3 min 07 s", "2 h 28 min", "3 d 04 h 10 min" (halves to the even unit).
std::string DurationText(double ms);

}  // namespace kova
