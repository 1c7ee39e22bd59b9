// The verdict of a recording against its limits: pass or fail, the alarms
// that make it fail, and the reasons in a line each, as the summary, the
// table and the report give them. Without limits there is no verdict.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/summary.h"

namespace kova {

enum class AlarmKind { Shock, TemperatureAbove, TemperatureBelow };

struct Alarm {
  AlarmKind kind = AlarmKind::Shock;
  int64_t startMs = 0;  // the logger's clock
  double durationMs = 0;
  double peak = 0;  // g of the signal the shock limit is on, or the extreme temperature in degrees
  int peakIndex = 0;
  int64_t peakMs = 0;  // that sample's time
};

enum class VerdictState { None, Pass, Fail };

struct Verdict {
  // None: no limits, or a limit the data cannot be judged by (a shock limit
  // without the 1 G count, a temperature range without temperatures).
  VerdictState state = VerdictState::None;
  std::vector<Alarm> alarms;  // the first kKeptRuns, in the order of their start
  int alarmCount = 0;         // all of them
  // A line per limit: what it found (also for a pass), or why there is no verdict.
  std::vector<std::string> reasons;
};

// The summary's shocks and excursions judged by its options' limits. Every
// shock is an alarm. The temperature's excursions are alarms once the time
// outside the range, in all, exceeds the allowance: the excursion that
// exceeds it and each one after it. The reasons and the count take in every
// shock and excursion, however many the summary keeps.
Verdict Judge(const Summary& s);

// "pass", "fail", or "" for no verdict.
const char* VerdictName(VerdictState state);
// "shock", "temperature_above", "temperature_below".
const char* AlarmKindName(AlarmKind kind);
// A number as a person writes a limit: "5", "2.5", "-0.25" (at most 3 decimals).
std::string NumberText(double v);
// The temperature range of the limits: "2 to 8 °C", "up to 25 °C", "from -20 °C".
std::string RangeText(const Limits& l);

}  // namespace kova
