#include "analysis/summary.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <unordered_map>
#include <utility>

namespace kova {

namespace {

void Append(std::string& out, int64_t v) {
  char buf[24];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, end);
}

// Sums of one value over the samples with a time.
struct Sums {
  double sum = 0;
  double squares = 0;
  double min = 0, max = 0;
  double peak = 0;
  int peakIndex = -1;
  int64_t peakMs = 0;
  int n = 0;

  void Add(double v, int i, int64_t ms) {
    if (n++ == 0) min = max = v;
    min = std::min(min, v);
    max = std::max(max, v);
    sum += v;
    squares += v * v;
    if (peakIndex < 0 || std::abs(v) > std::abs(peak)) {
      peak = v;
      peakIndex = i;
      peakMs = ms;
    }
  }

  AxisSummary Done() const {
    AxisSummary a;
    if (n == 0) return a;
    a.min = min;
    a.max = max;
    a.mean = sum / n;
    a.rms = std::sqrt(squares / n);
    a.rmsAboutMean = std::sqrt(std::max(0.0, squares / n - a.mean * a.mean));
    a.peak = peak;
    a.peakIndex = peakIndex;
    a.peakMs = peakMs;
    return a;
  }
};

int64_t SquaresOf(const Sample& s) {
  return static_cast<int64_t>(s.x) * s.x + static_cast<int64_t>(s.y) * s.y + static_cast<int64_t>(s.z) * s.z;
}

// The value of `b` when its |value| beats `a`'s.
int Bigger(int a, int b) { return std::abs(b) > std::abs(a) ? b : a; }

// The true median of the values (they are reordered): the middle one, or
// the mean of the two middle ones.
template <typename T>
double MedianOf(std::vector<T>& v) {
  if (v.empty()) return 0;
  const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
  std::nth_element(v.begin(), mid, v.end());
  const double upper = static_cast<double>(*mid);
  if (v.size() % 2 == 1) return upper;
  return (static_cast<double>(*std::max_element(v.begin(), mid)) + upper) / 2;
}

// The square of an event level of `levelG` in the units the samples are
// compared in: squares of counts, of doubled counts for the dynamic
// magnitude. Without the 1 G count there is no level in G: nothing exceeds it.
double LevelSquared(double levelG, int oneG, bool dynamic) {
  if (oneG <= 0) return std::numeric_limits<double>::infinity();
  const double counts = levelG * oneG;
  return counts < 0 ? -1 : (dynamic ? 4 : 1) * counts * counts;
}

// A run complete: kept while the list is shorter than kKeptRuns, and counted.
template <typename Run>
void Keep(std::vector<Run>& kept, int& count, const Run& run) {
  if (kept.size() < static_cast<size_t>(kKeptRuns)) kept.push_back(run);
  ++count;
}

// Runs of consecutive samples above a level, as events are found: a run
// ends at a gap; one that starts at most `mergeMs` after the last sample
// above the level of the one before (and no gap between) joins it. The run
// in progress is held here until the next one begins or Finish.
class RunFinder {
 public:
  RunFinder(double levelG, int oneG, EventSignal on, double mergeMs, std::vector<Event>& runs, int& count)
      : dynamic_(on == EventSignal::Dynamic),
        levelSquared_(LevelSquared(levelG, oneG, dynamic_)),
        mergeMs_(mergeMs),
        runs_(runs),
        count_(count) {}

  // Sample `i` at `stretch` (the count of gaps before it); `sq` the squares
  // of its counts, `dq` of its doubled counts about the rest level, `r` and
  // `d` the resultant and the dynamic magnitude; it stands for `holds` ms.
  void Add(int i, const Sample& x, int stretch, int64_t sq, int64_t dq, double r, double d, double holds) {
    const bool isAbove = static_cast<double>(dynamic_ ? dq : sq) > levelSquared_;
    if (isAbove) {
      const bool same =
          runStretch_ == stretch && (previousAbove_ || static_cast<double>(x.localMs - lastAboveMs_) <= mergeMs_);
      if (!same) {
        Close();
        run_ = Event{};
        run_.first = i;
        run_.startMs = x.localMs;
        run_.peakIndex = i;
        run_.peakMs = x.localMs;
        runStretch_ = stretch;
        open_ = true;
      }
      Event& e = run_;
      e.last = i;
      e.durationMs = static_cast<double>(x.localMs - e.startMs) + holds;
      ++e.samples;
      e.peakX = Bigger(e.peakX, x.x);
      e.peakY = Bigger(e.peakY, x.y);
      e.peakZ = Bigger(e.peakZ, x.z);
      if ((dynamic_ ? d > e.peakD : r > e.peakR) || e.samples == 1) {
        e.peakIndex = i;
        e.peakMs = x.localMs;
      }
      e.peakR = std::max(e.peakR, r);
      e.peakD = std::max(e.peakD, d);
      lastAboveMs_ = x.localMs;
    }
    previousAbove_ = isAbove;
  }
  void Gap() { previousAbove_ = false; }
  // After the last sample: the run in progress is complete.
  void Finish() { Close(); }
  // The largest peak of the signal the runs are found on, of all of them (0 without runs).
  double Largest() const { return largest_; }

 private:
  void Close() {
    if (!open_) return;
    Keep(runs_, count_, run_);
    largest_ = std::max(largest_, dynamic_ ? run_.peakD : run_.peakR);
    open_ = false;
  }

  bool dynamic_;
  double levelSquared_;
  double mergeMs_;
  std::vector<Event>& runs_;
  int& count_;
  Event run_;
  bool open_ = false;
  double largest_ = 0;
  int runStretch_ = -1;
  int64_t lastAboveMs_ = 0;
  bool previousAbove_ = false;
};

// Hundredths of a degree of a limit in degrees, without the binary
// fraction's error (2.3 * 100 is 229.99999999999997).
double CentiOf(double c) { return std::nearbyint(c * 1e8) / 1e6; }

// The mean kinetic temperature: -a / ln(sum of w * exp(-a / T) / sum of w),
// T in kelvin, a = ΔH/R. The weights are summed per temperature (hundredths
// of a degree: a few hundred different values in a recording), so that each
// takes one exp; the sum is taken relative to the largest exp(-a / T), that
// of the highest temperature, so that no term underflows.
class MktSum {
 public:
  explicit MktSum(double activationK) : a_(activationK) {}

  void Add(int centi, double weight) {
    if (centi != runCenti_) {
      Flush();
      runCenti_ = centi;
    }
    runWeight_ += weight;
    ++runCount_;
  }
  // In degrees Celsius. Samples that stand for no time at all (a single one,
  // or all at one time) count once each.
  double Celsius() {
    Flush();
    if (byCenti_.empty()) return 0;
    double weights = 0, counts = 0;
    int top = std::numeric_limits<int>::min();
    for (const auto& [centi, wc] : byCenti_) {
      weights += wc.first;
      counts += wc.second;
      top = std::max(top, centi);
    }
    const double uTop = -a_ / Kelvin(top);
    double weighted = 0, once = 0;
    for (const auto& [centi, wc] : byCenti_) {
      const double factor = std::exp(-a_ / Kelvin(centi) - uTop);
      weighted += wc.first * factor;
      once += wc.second * factor;
    }
    const double mean = weights > 0 ? weighted / weights : once / counts;
    return -a_ / (uTop + std::log(mean)) - 273.15;
  }

 private:
  static double Kelvin(int centi) { return centi / 100.0 + 273.15; }
  void Flush() {
    if (runCount_ == 0) return;
    auto& [weight, count] = byCenti_[runCenti_];
    weight += runWeight_;
    count += runCount_;
    runWeight_ = 0;
    runCount_ = 0;
  }

  double a_;
  std::unordered_map<int, std::pair<double, double>> byCenti_;  // weight and count of each temperature
  int runCenti_ = 0;  // the temperature of the samples not yet added, in a row
  double runWeight_ = 0;
  double runCount_ = 0;
};

}  // namespace

SummaryOptions SummaryOptionsOf(double levelG, double aboveC, double belowC, double mergeS, std::string_view on) {
  SummaryOptions s;
  s.levelG = levelG;
  s.aboveC = aboveC;
  s.belowC = belowC;
  s.mergeS = mergeS;
  s.on = on == "dynamic" ? EventSignal::Dynamic : EventSignal::Resultant;
  return s;
}

RestLevel RestLevelOf(const Recording& rec) {
  // One axis at a time, in one vector: memory for a tenth of the samples'.
  std::vector<int> values;
  values.reserve(rec.samples.size());
  auto median = [&](int Sample::*axis) {
    values.clear();
    for (const Sample& s : rec.samples) {
      if (s.timed) values.push_back(s.*axis);
    }
    return MedianOf(values);
  };
  const double x = median(&Sample::x), y = median(&Sample::y), z = median(&Sample::z);
  return {x, y, z};
}

Summary Summarize(const Recording& rec, const SummaryOptions& options) {
  Summary s;
  s.options = options;
  s.oneG = rec.oneG;
  const std::vector<Sample>& v = rec.samples;
  s.samples = static_cast<int>(v.size());
  s.irregular = IrregularCount(rec);
  s.leftOut = rec.linesLeftOut;
  // The samples with a time, in the order of the file; the others are in no value.
  std::vector<int> timed;
  timed.reserve(v.size());
  for (int i = 0; i < s.samples; ++i) {
    if (v[static_cast<size_t>(i)].timed) timed.push_back(i);
  }
  s.untimed = s.samples - static_cast<int>(timed.size());
  const int n = static_cast<int>(timed.size());
  if (n == 0) return s;
  auto at = [&](int k) -> const Sample& { return v[static_cast<size_t>(timed[static_cast<size_t>(k)])]; };
  s.firstMs = at(0).localMs;
  s.lastMs = at(n - 1).localMs;
  s.spanMs = s.lastMs - s.firstMs;

  std::vector<int64_t> steps;
  steps.reserve(timed.size());
  for (int k = 1; k < n; ++k) {
    const int64_t d = at(k).localMs - at(k - 1).localMs;
    if (d > 0) steps.push_back(d);
  }
  s.typicalStepMs = MedianOf(steps);
  std::vector<int64_t>().swap(steps);  // not held while the rest level is found
  const double typical = s.typicalStepMs;
  s.rest = RestLevelOf(rec);
  // Twice the rest level is a whole number of counts: the dynamic magnitude
  // is kept as squares of doubled counts, exact.
  const int64_t rest2[3] = {std::llround(2 * s.rest.x), std::llround(2 * s.rest.y), std::llround(2 * s.rest.z)};

  Sums ax, ay, az, ar, ad;
  int64_t tempSum = 0;
  int temps = 0;
  const Limits& limits = options.limits;
  const double mergeMs = options.mergeS * 1000.0;
  RunFinder events(options.levelG, rec.oneG, options.on, mergeMs, s.events, s.eventCount);
  std::optional<RunFinder> shocks;
  if (limits.shockG) shocks.emplace(*limits.shockG, rec.oneG, limits.shockOn, mergeMs, s.shocks, s.shockCount);
  const double above = CentiOf(options.aboveC), below = CentiOf(options.belowC);
  const double high = limits.highC ? CentiOf(*limits.highC) : std::numeric_limits<double>::infinity();
  const double low = limits.lowC ? CentiOf(*limits.lowC) : -std::numeric_limits<double>::infinity();
  MktSum mkt(options.mktActivationK);
  int stretch = 0;  // counts the gaps: no event, shock or excursion spans one
  int outside = 0;  // the side of the range the sample before lies on: 1 above, -1 below, 0 within (or unknown)
  Excursion excursion;  // the one in progress (with inExcursion)
  bool inExcursion = false;
  // An excursion complete: kept, counted by its side, its time added up,
  // and against the allowance.
  auto endExcursion = [&] {
    const Excursion& e = excursion;
    Keep(s.excursions, s.excursionCount, e);
    if (e.above) {
      if (s.excursionsAbove++ == 0 || e.extremeCenti > s.highestCenti) s.highestCenti = e.extremeCenti;
    } else {
      if (s.excursionsBelow++ == 0 || e.extremeCenti < s.lowestCenti) s.lowestCenti = e.extremeCenti;
    }
    s.msOutside += e.durationMs;
    if (s.msOutside > limits.allowMs) Keep(s.overAllowance, s.overAllowanceCount, e);
    inExcursion = false;
  };
  for (int k = 0; k < n; ++k) {
    const int i = timed[static_cast<size_t>(k)];
    const Sample& x = at(k);
    ax.Add(x.x, i, x.localMs);
    ay.Add(x.y, i, x.localMs);
    az.Add(x.z, i, x.localMs);
    const int64_t sq = SquaresOf(x);
    const double r = std::sqrt(static_cast<double>(sq));
    ar.Add(r, i, x.localMs);
    const int64_t dx = 2LL * x.x - rest2[0], dy = 2LL * x.y - rest2[1], dz = 2LL * x.z - rest2[2];
    const int64_t dq = dx * dx + dy * dy + dz * dz;
    const double d = std::sqrt(static_cast<double>(dq)) / 2;
    ad.Add(d, i, x.localMs);

    // How long this sample stands for: the step to the next one, or the
    // typical step for the last, a step back and a gap.
    double holds = typical;
    const bool gapAfter = k + 1 < n && typical > 0 && at(k + 1).localMs - x.localMs > 2 * typical;
    if (k + 1 < n) {
      const int64_t step = at(k + 1).localMs - x.localMs;
      if (step > 0 && (typical == 0 || step <= 2 * typical)) holds = static_cast<double>(step);
      if (gapAfter) {
        ++s.gaps;
        s.gapMs += static_cast<double>(step) - typical;
        s.longestGapMs = std::max(s.longestGapMs, step);
      }
    }
    int side = 0;
    if (x.hasTemp) {
      if (temps == 0 || x.tempCenti < s.tempMinCenti) {
        s.tempMinCenti = x.tempCenti;
        s.tempMinIndex = i;
      }
      if (temps == 0 || x.tempCenti > s.tempMaxCenti) {
        s.tempMaxCenti = x.tempCenti;
        s.tempMaxIndex = i;
      }
      tempSum += x.tempCenti;
      ++temps;
      if (x.tempCenti > above) s.msAbove += holds;
      if (x.tempCenti < below) s.msBelow += holds;
      mkt.Add(x.tempCenti, holds);
      side = x.tempCenti > high ? 1 : x.tempCenti < low ? -1 : 0;
    }
    // A run of samples on one side of the range; a sample within it, one
    // without a temperature and a gap end it.
    const bool goesOn = side != 0 && side == outside;
    if (inExcursion && !goesOn) endExcursion();
    if (side != 0) {
      if (!goesOn) {
        excursion = Excursion{};
        excursion.above = side > 0;
        excursion.first = i;
        excursion.startMs = x.localMs;
        excursion.extremeCenti = x.tempCenti;
        excursion.extremeIndex = i;
        excursion.extremeMs = x.localMs;
        inExcursion = true;
      }
      Excursion& e = excursion;
      e.last = i;
      e.durationMs = static_cast<double>(x.localMs - e.startMs) + holds;
      ++e.samples;
      if (e.above ? x.tempCenti > e.extremeCenti : x.tempCenti < e.extremeCenti) {
        e.extremeCenti = x.tempCenti;
        e.extremeIndex = i;
        e.extremeMs = x.localMs;
      }
    }
    outside = gapAfter ? 0 : side;

    events.Add(i, x, stretch, sq, dq, r, d, holds);
    if (shocks) shocks->Add(i, x, stretch, sq, dq, r, d, holds);
    if (gapAfter) {
      ++stretch;
      events.Gap();
      if (shocks) shocks->Gap();
    }
  }
  if (inExcursion) endExcursion();
  events.Finish();
  if (shocks) {
    shocks->Finish();
    s.shockPeak = shocks->Largest();
  }
  s.x = ax.Done();
  s.y = ay.Done();
  s.z = az.Done();
  s.r = ar.Done();
  s.d = ad.Done();
  s.haveTemp = temps > 0;
  if (temps > 0) {
    s.tempMean = static_cast<double>(tempSum) / temps / 100.0;
    s.mktC = mkt.Celsius();
  }
  return s;
}

int GDecimals(int oneG, bool* exact) {
  if (oneG <= 0) {
    if (exact) *exact = true;
    return 0;
  }
  int twos = 0, fives = 0, rest = oneG;
  while (rest % 2 == 0) {
    rest /= 2;
    ++twos;
  }
  while (rest % 5 == 0) {
    rest /= 5;
    ++fives;
  }
  if (exact) *exact = rest == 1;
  if (rest != 1) return 6;
  return std::max({twos, fives, 1});
}

std::string GText(int64_t counts, int oneG) {
  if (oneG <= 0) return std::to_string(counts);
  bool exact = true;
  const int decimals = GDecimals(oneG, &exact);
  int64_t scale = 1;
  for (int k = 0; k < decimals; ++k) scale *= 10;
  const bool negative = counts < 0;
  const int64_t magnitude = negative ? -counts : counts;
  // magnitude * scale / oneG, to the nearest (exact when it divides).
  const int64_t scaled = (magnitude * scale * 2 + oneG) / (2 * static_cast<int64_t>(oneG));
  std::string out;
  if (negative && scaled != 0) out += '-';
  Append(out, scaled / scale);
  out += '.';
  std::string fraction = std::to_string(scaled % scale);
  out.append(static_cast<size_t>(decimals) - fraction.size(), '0');
  out += fraction;
  return out;
}

std::string GText(double counts, int oneG, int decimals) {
  const double v = oneG > 0 ? counts / oneG : counts;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  std::string out = buf;
  // No "-0.000".
  if (out[0] == '-' && out.find_first_not_of("-0.") == std::string::npos) out.erase(0, 1);
  return out;
}

void AppendCenti(std::string& out, int centi) {
  const bool negative = centi < 0;
  const int m = negative ? -centi : centi;
  if (negative) out += '-';
  Append(out, m / 100);
  out += '.';
  out += static_cast<char>('0' + m / 10 % 10);
  if (m % 10 != 0) out += static_cast<char>('0' + m % 10);
}

std::string CentiText(int centi) {
  std::string out;
  AppendCenti(out, centi);
  return out;
}

std::string LocalText(int64_t localMs) {
  const CivilFields c = CivilOf(localMs);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", c.year, c.month, c.day, c.hour, c.minute, c.second,
                c.millisecond);
  return buf;
}

std::string DurationText(double ms) {
  const bool negative = ms < 0;
  if (negative) ms = -ms;
  char buf[64];
  const char* sign = negative ? "-" : "";
  // Halves go to the even unit (std::nearbyint): 2 h 28 min 30 s is 2 h 28 min.
  if (ms < 59'999.5) {
    // Seconds to the millisecond, no trailing zeros.
    std::snprintf(buf, sizeof buf, "%.3f", std::nearbyint(ms) / 1000.0);
    std::string t = buf;
    while (t.back() == '0') t.pop_back();
    if (t.back() == '.') t.pop_back();
    return sign + t + " s";
  }
  if (ms < 3'600'000 - 500) {
    const auto seconds = static_cast<long long>(std::nearbyint(ms / 1000.0));
    std::snprintf(buf, sizeof buf, "%s%lld min %02lld s", sign, seconds / 60, seconds % 60);
    return buf;
  }
  const auto minutes = static_cast<long long>(std::nearbyint(ms / 60'000.0));
  if (minutes < 24 * 60) {
    std::snprintf(buf, sizeof buf, "%s%lld h %02lld min", sign, minutes / 60, minutes % 60);
  } else {
    std::snprintf(buf, sizeof buf, "%s%lld d %02lld h %02lld min", sign, minutes / 1440, minutes / 60 % 24, minutes % 60);
  }
  return buf;
}

}  // namespace kova
