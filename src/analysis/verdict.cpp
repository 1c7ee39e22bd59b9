/*
 * Turns a Summary into a Verdict. Judge takes the shock limit first and then the temperature
 * range; each adds one reason line and, when it can be judged, alarms and their total. A limit the
 * data cannot be judged by clears `judged`, so the state stays None. The alarms of both kinds are
 * then merged by start and cut to kKeptRuns. The helpers above Judge build the reason lines.
 */
#include "analysis/verdict.h"

#include <algorithm>
#include <cstdio>

namespace kova {

namespace {

// Any value other than Dynamic reads as "resultant".
std::string SignalName(EventSignal on) { return on == EventSignal::Dynamic ? "dynamic magnitude" : "resultant"; }

// Only exactly 1 takes the singular: "1 shock", "0 shocks", "3 shocks".
std::string Plural(int n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); }

// "1 above, the highest 9.5 °C; 2 below, the lowest 1.2 °C"
std::string SidesText(const Summary& s) {
  std::string out;
  // Above comes first, then below; a side with no excursion is skipped, and "; " goes only between
  // two sides.
  for (const bool above : {true, false}) {
    const int n = above ? s.excursionsAbove : s.excursionsBelow;
    if (n == 0) continue;
    if (!out.empty()) out += "; ";
    out += std::to_string(n) + (above ? " above, the highest " : " below, the lowest ") +
           CentiText(above ? s.highestCenti : s.lowestCenti) + " °C";
  }
  return out;
}

}  // namespace

std::string NumberText(double v) {
  char buf[48];
  // Trailing zeros and then a bare point are cut: 2.5 gives "2.500" and then "2.5"; 5 gives
  // "5.000", then "5." and then "5".
  std::snprintf(buf, sizeof buf, "%.3f", v);
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  // A small negative such as -0.0001 rounds to "-0.000", which the trimming leaves as "-0".
  if (s == "-0") s = "0";
  return s;
}

// Expects at least one bound, since the last case reads lowC; Judge calls it only after HasRange.
std::string RangeText(const Limits& l) {
  if (l.lowC && l.highC) return NumberText(*l.lowC) + " to " + NumberText(*l.highC) + " °C";
  if (l.highC) return "up to " + NumberText(*l.highC) + " °C";
  return "from " + NumberText(*l.lowC) + " °C";
}

// None falls out of the switch to the empty name.
const char* VerdictName(VerdictState state) {
  switch (state) {
    case VerdictState::Pass:
      return "pass";
    case VerdictState::Fail:
      return "fail";
    case VerdictState::None:
      break;
  }
  return "";
}

// Shock, and any value outside the three kinds, reaches the "shock" return.
const char* AlarmKindName(AlarmKind kind) {
  switch (kind) {
    case AlarmKind::TemperatureAbove:
      return "temperature_above";
    case AlarmKind::TemperatureBelow:
      return "temperature_below";
    case AlarmKind::Shock:
      break;
  }
  return "shock";
}

Verdict Judge(const Summary& s) {
  Verdict v;
  const Limits& l = s.options.limits;
  // With no limit at all the verdict has no reasons and no alarms, and its state is None.
  if (!l.Any()) return v;
  bool judged = true;
  if (l.shockG) {
    const std::string limit = "the limit of " + NumberText(*l.shockG) + " g";
    const std::string signal = SignalName(l.shockOn);
    // Peaks are divided by oneG to give g: with oneG 1000, a peak of 2500 is 2.5 g.
    if (s.oneG <= 0) {
      judged = false;
      v.reasons.push_back("no verdict on shocks: the 1 G count is unknown, so no value is in g to compare with " +
                          limit);
    } else {
      const bool dynamic = l.shockOn == EventSignal::Dynamic;
      for (const Event& e : s.shocks) {
        const double peak = (dynamic ? e.peakD : e.peakR) / s.oneG;
        v.alarms.push_back({AlarmKind::Shock, e.startMs, e.durationMs, peak, e.peakIndex, e.peakMs});
      }
      // The count comes from shockCount, not from the kept shocks, so it takes in shocks the
      // summary did not keep.
      v.alarmCount += s.shockCount;
      // On a pass the reason gives the signal's largest value over the whole recording.
      const double max = (dynamic ? s.d.max : s.r.max) / s.oneG;
      v.reasons.push_back(s.shockCount == 0
                              ? "no shock of the " + signal + " above " + limit + " (the largest " + NumberText(max) +
                                    " g)"
                              : Plural(s.shockCount, "shock", "shocks") + " of the " + signal + " above " + limit +
                                    ", the largest " + NumberText(s.shockPeak / s.oneG) + " g");
    }
  }
  if (l.HasRange()) {
    const std::string range = RangeText(l);
    const std::string allowed = "the " + DurationText(l.allowMs) + " allowed";
    if (!s.haveTemp) {
      judged = false;
      v.reasons.push_back("no verdict on the temperature: the data hold no temperature to compare with " + range);
    } else if (s.excursionCount == 0) {
      v.reasons.push_back("temperature within " + range + " throughout");
    } else {
      const std::string outside = "temperature outside " + range + " for " + DurationText(s.msOutside) + " in all";
      const std::string excursions = Plural(s.excursionCount, "excursion", "excursions") + " (" + SidesText(s) + ")";
      // Only a total strictly above the allowance fails: 30 minutes outside with 30 minutes
      // allowed is within it.
      if (s.msOutside > l.allowMs) {
        // With no allowance the "more than … allowed" clause is left out.
        v.reasons.push_back(outside + (l.allowMs > 0 ? ", more than " + allowed : std::string()) + ": " + excursions);
        // The excursion during which the allowance runs out, and every one after it.
        for (const Excursion& e : s.overAllowance) {
          v.alarms.push_back({e.above ? AlarmKind::TemperatureAbove : AlarmKind::TemperatureBelow, e.startMs,
                              e.durationMs, e.extremeCenti / 100.0, e.extremeIndex, e.extremeMs});
        }
        v.alarmCount += s.overAllowanceCount;
      } else {
        v.reasons.push_back(outside + ", within " + allowed + ": " + excursions);
      }
    }
  }
  // The shocks and the excursions come each in the order found, their first
  // kKeptRuns: merged by their start, the first kKeptRuns are those of all
  // the alarms.
  std::stable_sort(v.alarms.begin(), v.alarms.end(),
                   [](const Alarm& a, const Alarm& b) { return a.startMs < b.startMs; });
  // The sort is stable, so at equal starts shocks stay ahead of excursions. The cut keeps
  // alarmCount at the full total.
  if (v.alarms.size() > static_cast<size_t>(kKeptRuns)) v.alarms.resize(static_cast<size_t>(kKeptRuns));
  // No verdict outranks fail: one limit that cannot be judged gives None even when the other one
  // raised alarms.
  v.state = !judged ? VerdictState::None : v.alarmCount == 0 ? VerdictState::Pass : VerdictState::Fail;
  return v;
}

}  // namespace kova
