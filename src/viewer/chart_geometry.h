// Coordinates and texts of the strip chart: sample positions, the grid's
// labels, the time scales, the average step and the statistics window's place.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <cstdint>
#include <string_view>

#include "viewer/graph_data.h"

namespace kova {

inline constexpr int kChartOriginX = 28;
inline constexpr int64_t kMaxStrokeGapMs = 1'800'000;  // samples further apart are not joined

// x offset = dt x mul / div / step, each division truncating toward zero.
struct TimeScale {
  int mul = 1;
  int div = 1;
  int step = 300;
};

// Pixel offset of a time difference. Divisors below 1 count as 1, so that no
// typed step can divide by zero; 64 bits, since dt x 100 overflows 32.
int64_t TimeOffset(int64_t dtMs, const TimeScale& scale);

// x(i) = (SampleTime[i] - t0) scaled, plus the reference tick's x.
inline int64_t SamplePixelX(const SampleColumns& c, int i, int64_t t0, const TimeScale& s, int cursorX) {
  return TimeOffset(c.SampleTime[static_cast<size_t>(i)] - t0, s) + cursorX;
}

// y of a value: 2 pixels per count or degree above the reference tick's y.
inline int64_t ValuePixelY(int cursorY, int v) { return cursorY - 2 * static_cast<int64_t>(v); }

// The G label of the grid line at y = origin + 2t (t a multiple of 10).
QString GridGLabel(int t, int scaleDivisor);
// The temperature label of the grid line t (drawn for t = -40..40 by 20) and its x.
QString TemperatureLabel(int t);
int TemperatureLabelX(int t);

// The average of the x steps of the ten samples after `position`. Near the end
// of the data only the steps that exist count; at the last sample the steps
// before it are used. 0 when there is no step at all.
int AverageStep(const SampleColumns& c, int position, int minIndex, int maxIndex, const TimeScale& s);

// "↑" and the label's hh:mm:ss.mm (TimeMul 100) or hh:mm:ss.
QString TimeLabelText(std::string_view label, int timeMul);

// The sixteen items of the time-scale list.
struct TimeScaleItem {
  const char* text;  // UTF-8
  int dividend;
  int step;
  int mul;
  int div;
};
inline constexpr int kTimeScaleItemCount = 16;
extern const TimeScaleItem kTimeScaleItems[kTimeScaleItemCount];
// The item whose text equals `text` exactly, or nullptr.
const TimeScaleItem* FindTimeScaleItem(const QString& text);

// Top-left of the statistics window for a graph window with the outer frame
// `graph`, on a screen of `screen`, the statistics window being `height` high.
QPoint StatisticsWindowPlace(QSize screen, QRect graph, int height);

}  // namespace kova
