/*
 * Turns time differences into pixel offsets, builds the grid's G and temperature labels and the
 * time-label text, averages the x step around a sample, holds the time-scale table and its lookup,
 * and places the statistics window. AverageStep measures its steps with SamplePixelX at t0 = 0,
 * which rests on TimeOffset.
 */
#include "viewer/chart_geometry.h"

#include <algorithm>
#include <cstdlib>

#include "base/codec.h"

namespace kova {

int64_t TimeOffset(int64_t dtMs, const TimeScale& s) {
  const int64_t div = std::max(1, s.div);
  const int64_t step = std::max(1, s.step);
  // Example: dt 1500 ms, mul 100, div 10, step 300 gives 150000 / 10 = 15000, then / 300 = 50
  // pixels.
  return dtMs * s.mul / div / step;
}

QString GridGLabel(int t, int scaleDivisor) {
  const int sd = std::max(1, scaleDivisor);
  // Division truncates toward zero. With sd 100, t = 50 gives g = 0 and fraction 50 × 10 = "50";
  // the sign is added back by hand, so the label is "-0.50G", while t = -50 gives "0.50G".
  const int g = -t / sd;
  if (sd > 10) {
    const QString fraction = QString::number((std::abs(t) % sd) * (1000 / sd)).left(2);
    const QString sign = (t > 0 && g == 0) ? QStringLiteral("-") : QString();
    return sign + QString::number(g) + QLatin1Char('.') + fraction + QLatin1Char('G');
  }
  return QString::number(g) + QLatin1Char('G');
}

QString TemperatureLabel(int t) { return QString::number(-t) + QStringLiteral("℃"); }

int TemperatureLabelX(int t) { return t > 0 ? 35 : 40; }

int AverageStep(const SampleColumns& c, int position, int minIndex, int maxIndex, const TimeScale& s) {
  auto x = [&](int i) { return SamplePixelX(c, i, 0, s, 0); };
  int64_t sum = 0;
  int steps = 0;
  // Counts up to ten forward differences and stops before stepping past maxIndex.
  for (int i = position; i < position + 10 && i + 1 <= maxIndex; ++i, ++steps) sum += x(i + 1) - x(i);
  if (steps == 0) {
    // At the last sample: the steps that lead to it.
    for (int i = position - 1; i >= position - 10 && i >= minIndex; --i, ++steps) sum += x(i + 1) - x(i);
  }
  if (steps == 0) return 0;
  // The clamp to ±2^30 keeps the mean within int range.
  return static_cast<int>(std::clamp<int64_t>(sum / steps, -(int64_t{1} << 30), int64_t{1} << 30));
}

QString TimeLabelText(std::string_view label, int timeMul) {
  const size_t count = timeMul == 100 ? 11 : 8;  // characters 7-17 or 7-14
  const std::string_view part = label.size() > 6 ? label.substr(6, count) : std::string_view();
  return QStringLiteral("↑") + FromCp932(part);
}

const TimeScaleItem kTimeScaleItems[kTimeScaleItemCount] = {
    {"0.01秒", 100, 2, 100, 10},      {"0.1秒", 1000, 25, 100, 10},     {"0.2秒", 2000, 50, 100, 10},
    {"0.5秒", 5000, 125, 100, 10},    {"秒", 10000, 250, 100, 10},      {"10秒", 1000, 25, 1, 10},
    {"30秒", 3000, 75, 1, 10},        {"分", 6000, 150, 1, 10},         {"10分", 60000, 1500, 1, 10},
    {"30分", 180000, 4500, 1, 10},    {"時間", 360000, 9000, 1, 10},    {"2時間", 720000, 18000, 1, 10},
    {"3時間", 1080000, 27000, 1, 10}, {"6時間", 2160000, 54000, 1, 10}, {"12時間", 4320000, 108000, 1, 10},
    {"日", 8640000, 216000, 1, 10},
};

const TimeScaleItem* FindTimeScaleItem(const QString& text) {
  // Each item's text is converted from UTF-8 on every call, and only an exact match counts.
  for (const TimeScaleItem& item : kTimeScaleItems) {
    if (text == QString::fromUtf8(item.text)) return &item;
  }
  return nullptr;
}

QPoint StatisticsWindowPlace(QSize screen, QRect graph, int height) {
  // A screen at least 760 high puts the window above the graph, overlapping it by 20 pixels; a
  // shorter one puts it 10 pixels inside the graph's top.
  if (screen.height() >= 760) return {graph.left() + graph.width() / 3, graph.top() - height + 20};
  return {graph.left() + graph.width() / 6, graph.top() + 10};
}

}  // namespace kova
