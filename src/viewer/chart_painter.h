// Draws the strip chart of the graph window onto a painter: zero line, axis,
// legend, grid with its labels, time ticks, mark bracket and the two passes
// over the samples from the cursor sample to the window edges.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <vector>

#include "viewer/chart_geometry.h"
#include "viewer/graph_data.h"

class QPainter;

namespace kova {

struct ChartColours {
  QColor background;  // the window's background
  QColor shadow;      // most texts
  QColor grayText;    // temperature labels and every second grid line
  QColor highlight;   // the fifth column's curve
};

// The system colours of the running platform.
ChartColours SystemChartColours();

struct TimeLabelDrawn {
  int x;
  int y;
  QString text;
};

struct ChartInput {
  const SampleColumns* columns = nullptr;
  int position = kFirstSampleIndex;  // the cursor sample P
  int minIndex = kFirstSampleIndex;
  int maxIndex = kFirstSampleIndex;  // the last sample
  TimeScale scale;
  int markOffset = 0;
  bool curveX = true;
  bool curveY = true;
  bool curveZ = true;
  int width = 800;   // W: outer width
  int height = 550;  // H: outer height
  int originX = kChartOriginX;
  int originY = 275;
  int scaleDivisor = 10;
  int previousCursorX = 0;  // kept when the window has no reference tick
  int previousCursorY = 0;
  ChartColours colours;
  QFont font;
  // Where many consecutive samples share a pixel column, leave out the strokes
  // and time labels that later ones paint over completely. The picture is the
  // same; false draws every stroke (tests compare the two).
  bool reduce = true;
  std::vector<TimeLabelDrawn>* timeLabels = nullptr;  // every time label drawn, when given
};

struct ChartResult {
  int cursorX = 0;
  int cursorY = 0;
  int startIndex = kFirstSampleIndex;  // where the backward pass stopped
  int endIndex = kFirstSampleIndex;    // where the forward pass stopped
  int statStart = 0;
  int statEnd = 0;       // 0: no sample lies at the mark
  int strokesDrawn = 0;  // strokes of the passes
  int linesDrawn = 0;    // lines of them handed to the painter
};

ChartResult DrawChart(QPainter& p, const ChartInput& in);

// Legend rows: y, text; rows 3 to 5 carry the check boxes of X, Y and Z.
inline constexpr int kLegendFirstY = 20;
inline constexpr int kLegendRowSpacing = 12;
inline constexpr int kLegendCheckBoxLeft = 68;

}  // namespace kova
