#include "viewer/chart_painter.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QLine>
#include <QPainter>
#include <QPalette>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace kova {

namespace {

const QColor kBlack(0, 0, 0);
const QColor kGray(128, 128, 128);
const QColor kSilver(192, 192, 192);
const QColor kRed(255, 0, 0);
const QColor kBlue(0, 0, 255);
const QColor kFuchsia(255, 0, 255);
const QColor kGreen(0, 128, 0);
const QColor kLime(0, 255, 0);

enum Pen { kPenRed, kPenHighlight, kPenFuchsia, kPenBlue, kPenGreen, kPenGray, kPenCount };

// Coordinates beyond this are clipped before they reach the painter, whose
// fixed-point rasteriser cannot take arbitrary integers.
constexpr int64_t kSafeCoordinate = 16384;

// The text cell is as high as the font's character height (12 pixels), with
// the baseline where the layout's face has it, so that rows 12 pixels apart do
// not cover each other; substitute faces with a taller line keep this too.
struct TextCell {
  explicit TextCell(const QFont& font, const QPaintDevice* device) : fm(font, device) {
    height = font.pixelSize() > 0 ? font.pixelSize() : fm.height();
    baseline = std::min(fm.ascent(), (height * 5 + 3) / 6);
  }
  QFontMetrics fm;
  int height;
  int baseline;
};

// Texts are drawn opaque: their cell is filled with the background first.
void DrawOpaqueText(QPainter& p, const TextCell& cell, int x, int y, const QString& s, const QColor& colour,
                    const QColor& background) {
  p.fillRect(QRect(x, y, cell.fm.horizontalAdvance(s), cell.height), background);
  p.setPen(colour);
  p.drawText(x, y + cell.baseline, s);
}

// Liang-Barsky clipping of a segment to `box`; false when nothing is left.
bool ClipSegment(double& x1, double& y1, double& x2, double& y2, const QRect& box) {
  const double dx = x2 - x1, dy = y2 - y1;
  double t0 = 0, t1 = 1;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {x1 - box.left(), box.right() - x1, y1 - box.top(), box.bottom() - y1};
  for (int k = 0; k < 4; ++k) {
    if (p[k] == 0) {
      if (q[k] < 0) return false;
      continue;
    }
    const double t = q[k] / p[k];
    if (p[k] < 0) {
      t0 = std::max(t0, t);
    } else {
      t1 = std::min(t1, t);
    }
    if (t0 > t1) return false;
  }
  const double ax = x1 + t0 * dx, ay = y1 + t0 * dy;
  const double bx = x1 + t1 * dx, by = y1 + t1 * dy;
  x1 = ax;
  y1 = ay;
  x2 = bx;
  y2 = by;
  return true;
}

// Receives the strokes and time labels of the two passes in drawing order.
// With `reduce`, the vertical strokes of one pixel column that later strokes
// of the same column paint over completely are left out, and strokes are
// drawn in batches per pen wherever no stroke of another pen in between
// touches them, so the picture equals the one of drawing every stroke in order.
class StrokeSink {
 public:
  StrokeSink(QPainter& p, bool reduce, const std::array<QPen, kPenCount>& pens, QRect clip)
      : p_(p), reduce_(reduce), pens_(pens), clip_(clip) {}

  void Stroke(int pen, int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
    int ax, ay, bx, by;
    if (!Fit(x1, y1, x2, y2, ax, ay, bx, by)) return;
    ++strokes_;
    if (!reduce_) {
      Use(pen);
      p_.drawLine(ax, ay, bx, by);
      ++lines_;
      return;
    }
    if (ax == bx) {
      if (!run_.empty() && runX_ != ax) FlushRun();
      runX_ = ax;
      run_.push_back({pen, std::min(ay, by), std::max(ay, by)});
      return;
    }
    FlushRun();
    Batch(pen, QLine(ax, ay, bx, by));
  }

  void Text(const TextCell& fm, int x, int y, const QString& s, const QColor& colour, const QColor& bg) {
    Flush();
    current_ = -1;
    DrawOpaqueText(p_, fm, x, y, s, colour, bg);
  }

  void Flush() {
    FlushRun();
    FlushBatches();
  }

  int strokes() const { return strokes_; }
  int lines() const { return lines_; }

 private:
  struct Vertical {
    int pen;
    int lo;
    int hi;
  };

  void Use(int pen) {
    if (current_ == pen) return;
    p_.setPen(pens_[static_cast<size_t>(pen)]);
    current_ = pen;
  }

  bool Fit(int64_t x1, int64_t y1, int64_t x2, int64_t y2, int& ax, int& ay, int& bx, int& by) const {
    auto safe = [](int64_t v) { return v >= -kSafeCoordinate && v <= kSafeCoordinate; };
    if (safe(x1) && safe(y1) && safe(x2) && safe(y2)) {
      ax = static_cast<int>(x1);
      ay = static_cast<int>(y1);
      bx = static_cast<int>(x2);
      by = static_cast<int>(y2);
      return true;
    }
    double fx1 = static_cast<double>(x1), fy1 = static_cast<double>(y1);
    double fx2 = static_cast<double>(x2), fy2 = static_cast<double>(y2);
    if (!ClipSegment(fx1, fy1, fx2, fy2, clip_)) return false;
    ax = static_cast<int>(std::lround(fx1));
    ay = static_cast<int>(std::lround(fy1));
    bx = static_cast<int>(std::lround(fx2));
    by = static_cast<int>(std::lround(fy2));
    return true;
  }

  // A vertical stroke covers the pixels lo..hi of its column. Going backwards
  // through the run, a stroke inside what later strokes cover is invisible.
  void FlushRun() {
    if (run_.empty()) return;
    keep_.assign(run_.size(), false);
    claimed_.clear();
    for (size_t k = run_.size(); k-- > 0;) {
      const Vertical& v = run_[k];
      bool covered = false;
      for (const auto& [a, b] : claimed_) {
        if (a <= v.lo && v.hi <= b) {
          covered = true;
          break;
        }
      }
      if (covered) continue;
      keep_[k] = true;
      int lo = v.lo, hi = v.hi;
      for (size_t j = 0; j < claimed_.size();) {
        const auto [a, b] = claimed_[j];
        if (b + 1 >= lo && a <= hi + 1) {
          lo = std::min(lo, a);
          hi = std::max(hi, b);
          claimed_[j] = claimed_.back();
          claimed_.pop_back();
        } else {
          ++j;
        }
      }
      claimed_.emplace_back(lo, hi);
    }
    for (size_t k = 0; k < run_.size(); ++k) {
      if (keep_[k]) Batch(run_[k].pen, QLine(runX_, run_[k].lo, runX_, run_[k].hi));
    }
    run_.clear();
  }

  // Strokes of different pens waiting together never share a bounding box, so
  // the order in which the batches are drawn does not matter.
  void Batch(int pen, const QLine& l) {
    const QRect box(QPoint(std::min(l.x1(), l.x2()), std::min(l.y1(), l.y2())),
                    QPoint(std::max(l.x1(), l.x2()), std::max(l.y1(), l.y2())));
    for (int q = 0; q < kPenCount; ++q) {
      if (q != pen && !batch_[static_cast<size_t>(q)].empty() && bounds_[static_cast<size_t>(q)].intersects(box)) {
        FlushBatches();
        break;
      }
    }
    auto& lines = batch_[static_cast<size_t>(pen)];
    QRect& bounds = bounds_[static_cast<size_t>(pen)];
    bounds = lines.empty() ? box : bounds.united(box);
    lines.push_back(l);
  }

  void FlushBatches() {
    for (int q = 0; q < kPenCount; ++q) {
      auto& lines = batch_[static_cast<size_t>(q)];
      if (lines.empty()) continue;
      Use(q);
      p_.drawLines(lines.data(), static_cast<int>(lines.size()));
      lines_ += static_cast<int>(lines.size());
      lines.clear();
    }
  }

  QPainter& p_;
  const bool reduce_;
  const std::array<QPen, kPenCount>& pens_;
  const QRect clip_;
  int current_ = -1;
  int strokes_ = 0;
  int lines_ = 0;
  int runX_ = 0;
  std::vector<Vertical> run_;
  std::vector<bool> keep_;
  std::vector<std::pair<int, int>> claimed_;
  std::array<std::vector<QLine>, kPenCount> batch_;
  std::array<QRect, kPenCount> bounds_;
};

// Two labels give the same cell when they differ only in digits and the
// digits share one width.
bool SameCell(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k) {
    if (a[k] == b[k]) continue;
    const bool da = a[k] >= '0' && a[k] <= '9', db = b[k] >= '0' && b[k] <= '9';
    if (!da || !db) return false;
  }
  return true;
}

bool DigitsShareOneWidth(const QFontMetrics& fm) {
  const int w = fm.horizontalAdvance(QLatin1Char('0'));
  for (char c = '1'; c <= '9'; ++c) {
    if (fm.horizontalAdvance(QLatin1Char(c)) != w) return false;
  }
  return true;
}

}  // namespace

ChartColours SystemChartColours() {
  const QPalette pal = QGuiApplication::palette();
  return {pal.color(QPalette::Base), pal.color(QPalette::Shadow), pal.color(QPalette::Disabled, QPalette::Text),
          pal.color(QPalette::Highlight)};
}

ChartResult DrawChart(QPainter& p, const ChartInput& in) {
  ChartResult r;
  const SampleColumns& c = *in.columns;
  const int W = in.width, H = in.height;
  const QColor& bg = in.colours.background;

  p.fillRect(QRect(0, 0, W, H), bg);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setFont(in.font);
  const TextCell fm(in.font, p.device());
  auto line = [&](const QColor& colour, int x1, int y1, int x2, int y2) {
    p.setPen(QPen(colour, 1));
    p.drawLine(x1, y1, x2, y2);
  };
  auto text = [&](int x, int y, const QString& s, const QColor& colour) { DrawOpaqueText(p, fm, x, y, s, colour, bg); };

  // 2.
  const int midTick = (W / 40) / 2;
  // 3. Zero line.
  const int oy = in.originY;
  line(kGray, 0, oy - 1, W, oy - 1);
  line(kBlack, 0, oy, W, oy);
  line(kGray, 0, oy + 1, W, oy + 1);
  // 4. Vertical axis.
  line(kBlack, in.originX, 0, in.originX, H);
  line(kBlack, in.originX + 1, 0, in.originX + 1, H);
  // 5.-6. Legend.
  const QColor& fontColour = in.colours.shadow;
  const struct {
    QColor colour;
    const char* text;
  } legend[5] = {{kRed, "'C (G*10)"}, {in.colours.highlight, "RH(G*10)"}, {kFuchsia, "X"}, {kBlue, "Y"}, {kGreen, "Z"}};
  for (int row = 0, y = kLegendFirstY; row < 5; ++row, y += kLegendRowSpacing) {
    line(legend[row].colour, 38, y, 48, y);
    text(53, y - 5, QString::fromLatin1(legend[row].text), fontColour);
  }
  // 7. Horizontal grid with the G and temperature scales.
  for (int t = -100; t <= 100; t += 10) {
    const int y = oy + 2 * t;
    QColor pen = kSilver;
    if (t % 20 == 0) {
      pen = in.colours.grayText;
      if (t >= -40 && t <= 40) text(TemperatureLabelX(t), y - 9, TemperatureLabel(t), in.colours.grayText);
    }
    if (t == 0) pen = kBlack;
    line(pen, 0, y, W, y);
    text(5, y - 9, GridGLabel(t, in.scaleDivisor), fontColour);
  }
  // 8. Time ticks; the middle one is the reference.
  r.cursorX = in.previousCursorX;
  r.cursorY = in.previousCursorY;
  for (int t = 0, k = 0; t < W; t += 40) {
    ++k;
    const bool reference = k == midTick;
    line(reference ? kBlack : kGray, t + 28, oy - 200, t + 28, oy + 200);
    if (reference) {
      r.cursorX = t + 28;
      r.cursorY = oy;
    }
  }
  const int cx = r.cursorX, cy = r.cursorY;
  // 9. Mark bracket.
  if (in.markOffset != 0) {
    const int m = cx + in.markOffset;
    line(kLime, m, cy - 100, m, cy + 100);
    line(kLime, cx, cy - 100, m, cy - 100);
    line(kLime, cx, cy + 100, m, cy + 100);
  }

  // 11.
  const int P = std::clamp(in.position, 0, kSampleCapacity - 1);
  const int maxIndex = std::clamp(in.maxIndex, 0, kSampleCapacity - 1);
  const int minIndex = std::clamp(in.minIndex, 0, kSampleCapacity - 1);
  const int64_t t0 = c.SampleTime[static_cast<size_t>(P)];
  auto X = [&](int i) { return SamplePixelX(c, i, t0, in.scale, cx); };
  auto Y = [&](int v) { return ValuePixelY(cy, v); };
  const int64_t a = AverageStep(c, P, minIndex, maxIndex, in.scale);
  r.statEnd = 0;

  std::array<QPen, kPenCount> pens;
  const QColor penColours[kPenCount] = {kRed, in.colours.highlight, kFuchsia, kBlue, kGreen, kGray};
  for (int q = 0; q < kPenCount; ++q) pens[static_cast<size_t>(q)] = QPen(penColours[q], 1);
  StrokeSink sink(p, in.reduce, pens, QRect(-64, -64, W + 128, H + 128));
  const bool dedupeLabels = in.reduce && DigitsShareOneWidth(fm.fm);

  // The strokes from sample i to sample j; the fifth column when rh[i] != 0.
  auto strokes = [&](int i, int j, int64_t xi, int64_t xj, bool gray) {
    const size_t si = static_cast<size_t>(i), sj = static_cast<size_t>(j);
    if (std::llabs(c.SampleTime[sj] - c.SampleTime[si]) > kMaxStrokeGapMs) return;
    sink.Stroke(kPenRed, xi, Y(c.SampleTemperature[si]), xj, Y(c.SampleTemperature[sj]));
    if (c.SampleRH[si] != 0) sink.Stroke(kPenHighlight, xi, Y(c.SampleRH[si]), xj, Y(c.SampleRH[sj]));
    if (in.curveX) sink.Stroke(gray ? kPenGray : kPenFuchsia, xi, Y(c.SampleX[si]), xj, Y(c.SampleX[sj]));
    if (in.curveY) sink.Stroke(gray ? kPenGray : kPenBlue, xi, Y(c.SampleY[si]), xj, Y(c.SampleY[sj]));
    if (in.curveZ) sink.Stroke(gray ? kPenGray : kPenGreen, xi, Y(c.SampleZ[si]), xj, Y(c.SampleZ[sj]));
  };
  auto timeLabel = [&](int i, int64_t xi) {
    const int64_t lx = xi - 5, ly = cy + 150;
    if (lx > W || lx < -10000) return;  // wholly outside the window
    const QString s = TimeLabelText(c.LabelOf(i), in.scale.mul);
    sink.Text(fm, static_cast<int>(lx), static_cast<int>(ly), s, fontColour, bg);
    if (in.timeLabels) in.timeLabels->push_back({static_cast<int>(lx), static_cast<int>(ly), s});
  };

  // 12. Forward pass.
  int i = P;
  int64_t xi = X(i);
  while (i < maxIndex && xi <= W) {
    const int64_t xn = X(i + 1);
    if ((xi - cx) % 80 == 0) {
      // The next sample draws its label over this one's cell.
      const bool hidden = dedupeLabels && xn == xi && i + 1 < maxIndex && SameCell(c.LabelOf(i), c.LabelOf(i + 1));
      if (!hidden) timeLabel(i, xi);
    }
    if (in.markOffset != 0 && r.statEnd == 0 && cx + in.markOffset < xn) {
      r.statStart = P;
      r.statEnd = i;
    }
    strokes(i, i + 1, xi, xn, xn - xi > 2 * a);
    ++i;
    xi = xn;
  }
  r.endIndex = i;

  // 13. Backward pass.
  i = P;
  xi = X(i);
  while (i > minIndex) {
    const int64_t xp = X(i - 1);
    if (xi <= in.originX && xp <= in.originX) break;
    const int64_t offset = xi - cx;
    if (offset % 80 == 0 && offset != 0) {
      const bool hidden = dedupeLabels && xp == xi && i - 1 > minIndex && SameCell(c.LabelOf(i), c.LabelOf(i - 1));
      if (!hidden) timeLabel(i, xi);
    }
    strokes(i, i - 1, xi, xp, xi - xp > 2 * a);
    --i;
    xi = xp;
  }
  r.startIndex = i;
  sink.Flush();
  r.strokesDrawn = sink.strokes();
  r.linesDrawn = sink.lines();
  return r;
}

}  // namespace kova
