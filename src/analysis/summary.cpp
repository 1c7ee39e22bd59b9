#include "analysis/summary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace kova {

namespace {

void Append(std::string& out, int64_t v) { out += std::to_string(v); }

struct AxisSums {
  int64_t sum = 0;
  int64_t squares = 0;
  int min = 0, max = 0;
  int peak = 0;
  int peakIndex = -1;

  void Add(int v, int i) {
    if (peakIndex < 0) {
      min = max = v;
    }
    min = std::min(min, v);
    max = std::max(max, v);
    sum += v;
    squares += static_cast<int64_t>(v) * v;
    if (peakIndex < 0 || std::abs(v) > std::abs(peak)) {
      peak = v;
      peakIndex = i;
    }
  }

  AxisSummary Done(int n) const {
    AxisSummary a;
    if (n == 0) return a;
    a.min = min;
    a.max = max;
    a.mean = static_cast<double>(sum) / n;
    a.rms = std::sqrt(static_cast<double>(squares) / n);
    a.peak = peak;
    a.peakIndex = peakIndex;
    return a;
  }
};

int64_t SquaresOf(const Sample& s) {
  return static_cast<int64_t>(s.x) * s.x + static_cast<int64_t>(s.y) * s.y + static_cast<int64_t>(s.z) * s.z;
}

// The value of `b` when its |value| beats `a`'s.
int Bigger(int a, int b) { return std::abs(b) > std::abs(a) ? b : a; }

}  // namespace

Summary Summarize(const Recording& rec, const SummaryOptions& options) {
  Summary s;
  s.options = options;
  s.oneG = rec.oneG;
  const std::vector<Sample>& v = rec.samples;
  const int n = static_cast<int>(v.size());
  s.samples = n;
  if (n == 0) return s;
  s.firstMs = v.front().localMs;
  s.lastMs = v.back().localMs;
  s.spanMs = s.lastMs - s.firstMs;

  // The typical step: the median of the forward steps.
  std::vector<int64_t> steps;
  steps.reserve(v.size());
  for (int i = 1; i < n; ++i) {
    const int64_t d = v[i].localMs - v[i - 1].localMs;
    if (d > 0) steps.push_back(d);
  }
  if (!steps.empty()) {
    auto mid = steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2);
    std::nth_element(steps.begin(), mid, steps.end());
    s.typicalStepMs = *mid;
  }

  AxisSums ax, ay, az;
  double rSum = 0, rSquares = 0;
  int64_t tempSum = 0;
  int temps = 0;
  // An event: the resultant above the level; compared as squares of counts.
  // Without the 1 G count there is no level in G: no events.
  const double levelCounts = options.levelG * rec.oneG;
  const double levelSquared = rec.oneG <= 0 ? std::numeric_limits<double>::infinity()
                              : levelCounts < 0 ? -1 : levelCounts * levelCounts;
  const double above = options.aboveC * 100, below = options.belowC * 100;
  Event* open = nullptr;
  for (int i = 0; i < n; ++i) {
    const Sample& x = v[i];
    ax.Add(x.x, i);
    ay.Add(x.y, i);
    az.Add(x.z, i);
    const int64_t sq = SquaresOf(x);
    const double r = std::sqrt(static_cast<double>(sq));
    rSum += r;
    rSquares += static_cast<double>(sq);
    if (s.r.peakIndex < 0 || r > s.r.max) {
      s.r.max = r;
      s.r.peakIndex = i;
    }
    if (i == 0 || r < s.r.min) s.r.min = r;
    if (x.irregular) ++s.irregular;

    // How long this sample stands for: the step to the next one, or the
    // typical step for the last, a step back and a gap.
    int64_t holds = s.typicalStepMs;
    if (i + 1 < n) {
      const int64_t d = v[i + 1].localMs - x.localMs;
      if (d > 0 && (s.typicalStepMs == 0 || d <= 2 * s.typicalStepMs)) holds = d;
      if (s.typicalStepMs > 0 && d > 2 * s.typicalStepMs) {
        ++s.gaps;
        s.gapMs += d - s.typicalStepMs;
        s.longestGapMs = std::max(s.longestGapMs, d);
      }
    }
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
    }

    if (static_cast<double>(sq) > levelSquared) {
      if (!open) {
        s.events.push_back(Event{});
        open = &s.events.back();
        open->first = i;
        open->startMs = x.localMs;
        open->peakIndex = i;
      }
      open->last = i;
      open->durationMs = x.localMs - open->startMs;
      ++open->samples;
      open->peakX = Bigger(open->peakX, x.x);
      open->peakY = Bigger(open->peakY, x.y);
      open->peakZ = Bigger(open->peakZ, x.z);
      if (r > open->peakR) {
        open->peakR = r;
        open->peakIndex = i;
      }
    } else {
      open = nullptr;
    }
  }
  s.x = ax.Done(n);
  s.y = ay.Done(n);
  s.z = az.Done(n);
  s.r.mean = rSum / n;
  s.r.rms = std::sqrt(rSquares / n);
  s.r.peak = s.r.max;
  s.haveTemp = temps > 0;
  if (temps > 0) s.tempMean = static_cast<double>(tempSum) / temps / 100.0;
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

std::string CentiText(int centi) {
  const bool negative = centi < 0;
  const int m = negative ? -centi : centi;
  std::string out = negative ? "-" : "";
  Append(out, m / 100);
  out += '.';
  out += static_cast<char>('0' + m / 10 % 10);
  if (m % 10 != 0) out += static_cast<char>('0' + m % 10);
  return out;
}

std::string LocalText(int64_t localMs) {
  const CivilFields c = CivilOf(localMs);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", c.year, c.month, c.day, c.hour, c.minute, c.second,
                c.millisecond);
  return buf;
}

std::string DurationText(int64_t ms) {
  const bool negative = ms < 0;
  if (negative) ms = -ms;
  const int64_t h = ms / 3'600'000, m = ms / 60'000 % 60;
  const double sec = static_cast<double>(ms % 60'000) / 1000.0;
  char buf[64];
  if (h > 0) {
    std::snprintf(buf, sizeof buf, "%s%lld h %02lld min %06.3f s", negative ? "-" : "", static_cast<long long>(h),
                  static_cast<long long>(m), sec);
  } else if (m > 0) {
    std::snprintf(buf, sizeof buf, "%s%lld min %06.3f s", negative ? "-" : "", static_cast<long long>(m), sec);
  } else {
    std::snprintf(buf, sizeof buf, "%s%.3f s", negative ? "-" : "", sec);
  }
  return buf;
}

}  // namespace kova
