/*
 * Paints a one-page PDF report of a recording. The page holds a title, a verdict box when limits
 * are set, the logger's items beside the recording's facts, a summary table, a chart, an events
 * list, an excursions list when a temperature range is set, and a foot with the source's name and
 * digest. ReportPdf points a QPdfWriter at a byte buffer and wraps its painter in Page, which
 * scales every later coordinate to points. Paint then lays the blocks from top to bottom; each
 * block takes a y and returns the y below it. ColumnBins reduces the samples to the extremes of
 * each device column, so the chart draws one column per device pixel. Paint sizes the chart from
 * ListHeight estimates, so that the lists below it still reach the foot.
 */
#include "report/report_writer.h"

#include "analysis/verdict.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QLocale>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPolygonF>
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <string_view>

namespace kova {

// ---------------------------------------------------------------- ColumnBins

ColumnBins::ColumnBins(int columns, double from, double to)
    : columns_(static_cast<size_t>(std::max(1, columns))),
      from_(from),
      scale_(to > from ? static_cast<double>(std::max(1, columns)) / (to - from) : 0.0) {}

// Maps a position to its column as floor((position - from) * scale), held within 0 to columns - 1.
// Example: 100 columns over 0 to 1000 give a scale of 0.1, so 999 goes to column 99, 1000 gives
// 100 and is held to 99, and -5 goes to 0. When `to` is not above `from` the scale is 0, so every
// position lands in column 0.
int ColumnBins::ColumnOf(double position) const {
  const double c = std::floor((position - from_) * scale_);
  // Catches negatives, zero and NaN alike, because each of them fails `c > 0`.
  if (!(c > 0)) return 0;  // also NaN
  const double last = static_cast<double>(columns_.size() - 1);
  return static_cast<int>(std::min(c, last));
}

// The first value added to a column sets first, min and max. Later values widen min and max, and
// every call moves last. So first and last follow the order of the calls, not the positions, and
// the chart adds samples in the recording's order.
void ColumnBins::Add(double position, double value) {
  ColumnExtremes& c = columns_[static_cast<size_t>(ColumnOf(position))];
  // The post-increment tests the old count, so only the column's first value takes this branch.
  if (c.count++ == 0) {
    c.first = c.min = c.max = value;
    c.firstPos = position;
  } else {
    c.min = std::min(c.min, value);
    c.max = std::max(c.max, value);
  }
  c.last = value;
  c.lastPos = position;
}

namespace {

// ---------------------------------------------------------------- look

constexpr double kPointsPerInch = 72.0;
// QPdfWriter is given this resolution. Page takes its scale from the device's logical DPI over 72,
// which at 300 is about 4.17 device pixels per point.
constexpr int kResolution = 300;  // device pixels per inch: the chart's columns
// Layout applies this margin by hand, because the writer's own margins are set to zero.
constexpr double kMargin = 36.0;  // points: half an inch

const QColor kText(0, 0, 0);
const QColor kMuted(0x55, 0x55, 0x55);
const QColor kRule(0xb4, 0xb4, 0xb4);
const QColor kGrid(0xe4, 0xe4, 0xe4);
const QColor kAccent(0x1f, 0x4e, 0x8c);       // headings' rules and the resultant
const QColor kTemperature(0xc0, 0x50, 0x2a);  // the temperature's curve and axis
const QColor kPass(0x1e, 0x7b, 0x34);
const QColor kFail(0xb0, 0x1c, 0x1c);  // and the shock limit

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Always uses US English grouping, whatever the system locale: 12345 gives "12,345".
QString Count(int64_t n) {
  return QLocale(QLocale::English, QLocale::UnitedStates).toString(static_cast<qlonglong>(n));
}

// A level or limit as typed: "2.0", "1.25", "-5.0".
QString Level(double v) {
  // Fixes three decimals, then chops trailing zeros while more than one digit remains after the
  // point. Example: 2 gives "2.000", then "2.00", then "2.0", and it stops there; 1.25 gives
  // "1.250", then "1.25".
  QString s = QString::number(v, 'f', 3);
  while (s.endsWith(QLatin1Char('0')) && s.indexOf(QLatin1Char('.')) + 2 < s.size()) s.chop(1);
  return s;
}

// Acceleration in g, or in counts when the 1 G count is unknown.
struct Units {
  // Zero means the 1 G count is unknown. Every method then keeps raw counts and the "counts" unit.
  int oneG = 0;
  int decimals = 3;  // of values that are no whole counts (means, RMS, the resultant)

  // With a known count, the decimals come from GDecimals(g) + 2, held between 3 and 4. Without
  // one, a single decimal is used for averaged counts.
  explicit Units(int g) : oneG(g), decimals(g > 0 ? std::clamp(GDecimals(g) + 2, 3, 4) : 1) {}
  // Exact is for whole counts (minima, maxima, axis peaks). Real is for derived values such as
  // means, RMS and magnitudes.
  QString Exact(int64_t counts) const { return oneG > 0 ? Q(GText(counts, oneG)) : QString::number(counts); }
  QString Real(double counts) const {
    return oneG > 0 ? Q(GText(counts, oneG, decimals)) : QString::number(counts, 'f', decimals);
  }
  // The chart's scale: 2048 counts with oneG 1024 plot as 2.0, and unchanged when the count is
  // unknown.
  double Value(double counts) const { return oneG > 0 ? counts / oneG : counts; }
  QString Unit() const { return oneG > 0 ? QStringLiteral("g") : QStringLiteral("counts"); }
  QString LevelText(double level) const { return Level(level) + QLatin1Char(' ') + Unit(); }
};

// Temperatures are kept in hundredths of a degree: 2345 gives 23.45 °C.
double TempC(const Sample& s) { return s.tempCenti / 100.0; }
QString TempText(int centi) { return Q(CentiText(centi)); }

// ---------------------------------------------------------------- the page

// Paints in points (1/72 inch) on a device of kResolution pixels per inch.
class Page {
 public:
  // All painting after this is in points. The painter's scale k turns each point into k device
  // pixels.
  Page(QPainter& p, QPaintDevice* device) : p_(p), device_(device), k_(device->logicalDpiX() / kPointsPerInch) {
    p_.scale(k_, k_);
  }
  QPainter& painter() { return p_; }
  double k() const { return k_; }

  // Each font asks for pt / k points. At 300 pixels per inch that comes to pt device pixels, which
  // the painter's scale brings back to pt points. So an 8 point font is set to about 1.92 points.
  QFont Font(double pt, bool bold = false) const {
    QFont f;
    // A Latin face first: the CJK faces shape digits amid Latin text into
    // glyphs of their own that a PDF reader cannot turn back into text. The
    // Japanese text comes from the CJK faces after it (the Debian package
    // depends on Noto CJK; Windows has its own).
    f.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Segoe UI"), QStringLiteral("Arial"),
                   QStringLiteral("Noto Sans CJK JP"), QStringLiteral("Noto Sans JP"), QStringLiteral("Yu Gothic UI"),
                   QStringLiteral("Meiryo"), QStringLiteral("MS PGothic")});
    f.setStyleHint(QFont::SansSerif);
    f.setPointSizeF(pt / k_);  // the painter's scale makes it `pt` points
    f.setBold(bold);
    f.setKerning(true);
    return f;
  }
  // Measures with the device's metrics. With the font sizes Font gives, the widths come out in the
  // same points the painter draws in.
  double Width(const QFont& f, const QString& s) const { return QFontMetricsF(f, device_).horizontalAdvance(s); }
  // Cuts text in the middle with an ellipsis, so both the start and the end of a long name stay
  // readable.
  QString Elided(const QFont& f, const QString& s, double width) const {
    return QFontMetricsF(f, device_).elidedText(s, Qt::ElideMiddle, width);
  }

  // Text in a box of one line: `align` horizontally, vertically centred.
  void Text(const QRectF& box, const QString& s, const QFont& f, const QColor& c = kText,
            Qt::Alignment align = Qt::AlignLeft) {
    p_.setFont(f);
    p_.setPen(c);
    p_.drawText(box, static_cast<int>(align | Qt::AlignVCenter) | Qt::TextSingleLine, Elided(f, s, box.width()));
  }
  void Rule(double x0, double x1, double y, const QColor& c = kRule, double width = 0.5) {
    p_.setPen(QPen(c, width));
    p_.drawLine(QPointF(x0, y), QPointF(x1, y));
  }

 private:
  QPainter& p_;
  QPaintDevice* device_;
  double k_;
};

// ---------------------------------------------------------------- blocks

struct Layout {
  // Page edges in points. Blocks draw between left and right and move y down from top toward
  // bottom.
  double left, right, top, bottom;
  double width() const { return right - left; }
};

// Draws a bold 9.5 point title, an optional muted note after it, and an accent rule under both. It
// returns y + 19, which is the kHeadingHeight that ListHeight counts on.
double Heading(Page& page, double x0, double x1, double y, const QString& title, const QString& note = {}) {
  const QFont f = page.Font(9.5, true);
  const double h = 14;
  page.Text(QRectF(x0, y, x1 - x0, h), title, f);
  if (!note.isEmpty()) {
    const double w = page.Width(f, title) + 8;
    page.Text(QRectF(x0 + w, y, x1 - x0 - w, h), note, page.Font(8), kMuted);
  }
  page.Rule(x0, x1, y + h + 1.5, kAccent, 0.8);
  return y + h + 5;
}

using Rows = std::vector<std::pair<QString, QString>>;

// The row height of the key and value columns. Paint also uses it for the line shown when there
// are no logger items.
constexpr double kKeyRow = 10.8;

// Labels are muted and cut to labelWidth - 4. Values start at labelWidth and take the rest of the
// width. Each pair takes one row, and the y below the last row is returned.
double KeyValues(Page& page, double x0, double x1, double y, const Rows& rows, double labelWidth) {
  const QFont label = page.Font(8), value = page.Font(8);
  constexpr double h = kKeyRow;
  for (const auto& [k, v] : rows) {
    page.Text(QRectF(x0, y, labelWidth - 4, h), k, label, kMuted);
    page.Text(QRectF(x0 + labelWidth, y, x1 - x0 - labelWidth, h), v, value);
    y += h;
  }
  return y;
}

// The logger's items in this order and under these labels (the first key of
// a row that the recording has); any other item follows under its key made
// readable, but those the page shows elsewhere and those that describe the
// file's format.
struct KnownItem {
  // Keys tried in turn. A row with one key has an empty second key, which IdentityRows skips.
  std::array<std::string_view, 2> keys;
  const char* label;
};
// The order of this table is the order of the Logger rows. For the "1 G count" row, "one_g_count"
// wins over "scale" when both are present.
constexpr KnownItem kKnownItems[] = {
    {.keys = {"model", ""}, .label = "Model"},
    {.keys = {"firmware", ""}, .label = "Firmware"},
    {.keys = {"id", ""}, .label = "Logger ID"},
    {.keys = {"id_text", ""}, .label = "ID text"},
    {.keys = {"sampling_period", ""}, .label = "Sampling period"},
    {.keys = {"record_interval", ""}, .label = "Record interval"},
    {.keys = {"detection", ""}, .label = "Detection"},
    {.keys = {"one_g_count", "scale"}, .label = "1 G count"},
    {.keys = {"capture_start", ""}, .label = "Capture start"},
    {.keys = {"capture_end", ""}, .label = "Capture end"},
    {.keys = {"downloaded_at", ""}, .label = "Downloaded at"},
    {.keys = {"program", ""}, .label = "Program"},
    {.keys = {"start_mode", ""}, .label = "Start mode"},
    {.keys = {"information", ""}, .label = "Information"},
};
// Keys never shown as extra rows, along with every key named in kKnownItems.
constexpr std::string_view kUnlisted[] = {
    "source_file",       "source_sha256", "format",    "g_values",        "kind",         "samples",
    "irregular_samples", "start_year",    "time_zone", "ambiguous_times", "skipped_times",
    "utc_offset",        "utc_offset_source", "rest_x_g", "rest_y_g",     "rest_z_g",     "dynamic_g",
    "records_without_time", "lines_left_out", "fifth_value", "identity_file", "capture_times"};

// Underscores become spaces and the first letter is raised: "serial_no" becomes "Serial no".
QString ReadableKey(const std::string& key) {
  QString s = Q(key).replace(QLatin1Char('_'), QLatin1Char(' '));
  if (!s.isEmpty()) s[0] = s[0].toUpper();
  return s;
}

// Known items come first, in table order, under their labels. Then the other items follow in the
// order info holds them. A known key with an empty value shows in neither pass. An item with an
// empty key counts as listed, because the single-key rows hold an empty key.
Rows IdentityRows(const InfoItems& info) {
  Rows rows;
  auto listed = [](const std::string& key) {
    for (const KnownItem& k : kKnownItems) {
      if (std::find(k.keys.begin(), k.keys.end(), key) != k.keys.end()) return true;
    }
    return std::find(std::begin(kUnlisted), std::end(kUnlisted), key) != std::end(kUnlisted);
  };
  for (const KnownItem& k : kKnownItems) {
    for (std::string_view key : k.keys) {
      // The empty placeholder key is never looked up.
      const std::string value = key.empty() ? std::string() : InfoValue(info, key);
      if (!value.empty()) {
        rows.emplace_back(QString::fromLatin1(k.label), Q(value));
        break;
      }
    }
  }
  for (const auto& [key, value] : info) {
    if (!listed(key) && !value.empty()) rows.emplace_back(ReadableKey(key), Q(value));
  }
  return rows;
}

// The facts of the Recording column. The times and steps appear only when at least one sample has
// a time, that is when samples exceed untimed.
Rows RecordingRows(const Recording& r, const Summary& s, const std::string& utcOffset) {
  Rows rows;
  rows.emplace_back(QStringLiteral("Kind"),
                    r.kind == RecordingKind::Capture ? QStringLiteral("online capture") : QStringLiteral("download"));
  rows.emplace_back(QStringLiteral("Samples"), Count(s.samples));
  if (s.samples > s.untimed) {
    rows.emplace_back(QStringLiteral("First"), Q(LocalText(s.firstMs)));
    rows.emplace_back(QStringLiteral("Last"), Q(LocalText(s.lastMs)));
    rows.emplace_back(QStringLiteral("Time span"), Q(DurationText(static_cast<double>(s.spanMs))));
    rows.emplace_back(QStringLiteral("Typical step"), Q(DurationText(s.typicalStepMs)));
  }
  // (Not "offset": a PDF's text would hold the font's ligature of "ff".)
  if (!utcOffset.empty()) rows.emplace_back(QStringLiteral("UTC"), Q(utcOffset) + QStringLiteral(" for the whole recording"));
  rows.emplace_back(QStringLiteral("Irregular records"), Count(s.irregular));
  // This row is left out when no record lacks a time and none was left out.
  if (s.untimed > 0 || s.leftOut > 0) {
    rows.emplace_back(QStringLiteral("Damaged records"),
                      QStringLiteral("%1 without a time, %2 left out").arg(Count(s.untimed), Count(s.leftOut)));
  }
  // The wording follows the gap count: "none" for zero, one gap with its length, or the count with
  // the longest gap.
  rows.emplace_back(QStringLiteral("Gaps"),
                    s.gaps == 0 ? QStringLiteral("none")
                    : s.gaps == 1
                        ? QStringLiteral("1 (%1)").arg(Q(DurationText(static_cast<double>(s.longestGapMs))))
                        : QStringLiteral("%1 (the longest %2)")
                              .arg(Count(s.gaps), Q(DurationText(static_cast<double>(s.longestGapMs)))));
  rows.emplace_back(QStringLiteral("Values"), s.oneG > 0 ? QStringLiteral("in g (1 g = %1 counts)").arg(s.oneG)
                                                         : QStringLiteral("in counts (the 1 G count is unknown)"));
  return rows;
}

// A table row: cells with their widths and alignment.
struct Column {
  // A title, a width in points (or a share of the width, before Fitted or Scaled), and an
  // alignment for both title and cells.
  const char* title;
  double width;
  Qt::Alignment align;
};

// Left-aligned cells start 2 points inside their column. Right-aligned cells end 6 points short of
// the column's right edge. Cells beyond the columns, or columns beyond the cells, are skipped.
double TableRow(Page& page, double x, double y, double h, const std::vector<Column>& cols, const QStringList& cells,
                const QFont& f, const QColor& c = kText) {
  for (size_t i = 0; i < cols.size() && i < static_cast<size_t>(cells.size()); ++i) {
    const bool right = cols[i].align & Qt::AlignRight;
    page.Text(QRectF(x + (right ? 0 : 2), y, cols[i].width - 2 - (right ? 4 : 0), h), cells[static_cast<qsizetype>(i)],
              f, c, cols[i].align);
    x += cols[i].width;
  }
  return y + h;
}

// Titles in bold muted 7.5 point on a 12 point row, with a rule under the whole width. It returns
// 2 points below the row.
double TableHeader(Page& page, const Layout& l, double y, const std::vector<Column>& cols) {
  QStringList titles;
  for (const Column& c : cols) titles << QString::fromUtf8(c.title);
  y = TableRow(page, l.left, y, 12, cols, titles, page.Font(7.5, true), kMuted);
  page.Rule(l.left, l.right, y + 0.5);
  return y + 2;
}

// Widths in proportion to the page's width.
std::vector<Column> Scaled(std::vector<Column> cols, double width) {
  double sum = 0;
  for (const Column& c : cols) sum += c.width;
  for (Column& c : cols) c.width *= width / sum;
  return cols;
}

struct TableLine {
  QStringList cells;
  bool bold = false;
};

// Widths that hold each column's title and its widest cell, so that no text
// is cut; what the page has beyond that is shared out as the given widths
// are. Where even that does not fit, the given widths scaled.
std::vector<Column> Fitted(Page& page, std::vector<Column> cols, const std::vector<TableLine>& lines, double width) {
  // Worked example: for a width of 500, the measured needs are 100 and 150, and the given widths
  // are 30 and 10. The 250 points left over are shared 3 to 1, giving 287.5 and 212.5. Each need
  // is the widest of the title and the cells, measured in their own fonts, plus 8 points of
  // padding.
  const QFont title = page.Font(7.5, true), cell = page.Font(8), bold = page.Font(8, true);
  constexpr double kPadding = 8;
  std::vector<double> need(cols.size());
  double needed = 0, given = 0;
  for (size_t c = 0; c < cols.size(); ++c) {
    need[c] = page.Width(title, QString::fromUtf8(cols[c].title)) + kPadding;
    for (const TableLine& line : lines) {
      if (static_cast<qsizetype>(c) < line.cells.size()) {
        need[c] = std::max(need[c], page.Width(line.bold ? bold : cell, line.cells[static_cast<qsizetype>(c)]) + kPadding);
      }
    }
    needed += need[c];
    given += cols[c].width;
  }
  // Past this point cells may be cut, because the scaled widths ignore what the text needs.
  if (needed > width) return Scaled(std::move(cols), width);
  for (size_t c = 0; c < cols.size(); ++c) cols[c].width = need[c] + (width - needed) * cols[c].width / given;
  return cols;
}

// One row each for X, Y, Z, Resultant, Dynamic and Temperature. The axis minima, maxima and peaks
// are rounded to whole counts first. A row whose peakIndex is negative shows only dashes after its
// unit.
double SummaryBlock(Page& page, const Layout& l, double y, const Recording& r, const Summary& s) {
  const Units u(s.oneG);
  y = Heading(page, l.left, l.right, y, QStringLiteral("Summary"),
              s.oneG > 0 ? QString() : QStringLiteral("1 G count unknown: acceleration in counts, not g"));
  const QString dash = QStringLiteral("–");
  // A peak index outside the samples shows a dash, not a time.
  auto peakAt = [&](int index) {
    return index >= 0 && index < static_cast<int>(r.samples.size())
               ? Q(LocalText(r.samples[static_cast<size_t>(index)].localMs))
               : dash;
  };
  std::vector<TableLine> lines;
  const std::pair<const char*, const AxisSummary*> axes[] = {{"X", &s.x}, {"Y", &s.y}, {"Z", &s.z}};
  for (const auto& [name, a] : axes) {
    lines.push_back({a->peakIndex < 0 ? QStringList{QString::fromLatin1(name), u.Unit(), dash, dash, dash, dash, dash, dash, dash}
                                      : QStringList{QString::fromLatin1(name),
                                                    u.Unit(),
                                                    u.Exact(std::llround(a->min)),
                                                    u.Exact(std::llround(a->max)),
                                                    u.Real(a->mean),
                                                    u.Real(a->rms),
                                                    u.Real(a->rmsAboutMean),
                                                    u.Exact(std::llround(a->peak)),
                                                    peakAt(a->peakIndex)}});
  }
  const std::pair<const char*, const AxisSummary*> magnitudes[] = {{"Resultant", &s.r}, {"Dynamic", &s.d}};
  for (const auto& [name, a] : magnitudes) {
    lines.push_back({a->peakIndex < 0 ? QStringList{QString::fromLatin1(name), u.Unit(), dash, dash, dash, dash, dash, dash, dash}
                                      : QStringList{QString::fromLatin1(name), u.Unit(), u.Real(a->min), u.Real(a->max),
                                                    u.Real(a->mean), u.Real(a->rms), u.Real(a->rmsAboutMean),
                                                    u.Real(a->peak), peakAt(a->peakIndex)},
                     a == &s.r});
  }
  // The temperature's Peak column repeats its maximum and gives that sample's time. The two RMS
  // columns stay dashes.
  lines.push_back({s.haveTemp ? QStringList{QStringLiteral("Temperature"), QStringLiteral("°C"), TempText(s.tempMinCenti),
                                            TempText(s.tempMaxCenti), QString::number(s.tempMean, 'f', 2), dash, dash,
                                            TempText(s.tempMaxCenti), peakAt(s.tempMaxIndex)}
                              : QStringList{QStringLiteral("Temperature"), QStringLiteral("°C"), dash, dash, dash, dash,
                                            dash, dash, dash}});
  // These widths are shares for Fitted to spread the leftover width by, not final widths.
  const std::vector<Column> cols = Fitted(page,
                                          {{"", 54, Qt::AlignLeft},
                                           {"Unit", 30, Qt::AlignLeft},
                                           {"Min", 44, Qt::AlignRight},
                                           {"Max", 44, Qt::AlignRight},
                                           {"Mean", 46, Qt::AlignRight},
                                           {"RMS", 44, Qt::AlignRight},
                                           {"RMS about mean", 72, Qt::AlignRight},
                                           {"Peak", 44, Qt::AlignRight},
                                           {"Peak at (logger's clock)", 128, Qt::AlignRight}},
                                          lines, l.width());
  y = TableHeader(page, l, y, cols);
  constexpr double h = 12;
  for (const TableLine& line : lines) y = TableRow(page, l.left, y, h, cols, line.cells, page.Font(8, line.bold));
  page.Rule(l.left, l.right, y + 0.5);
  y += 3;
  // The time above and below the thresholds and the mean kinetic temperature, together with the
  // activation value it used, rounded and grouped.
  const QString temp = s.haveTemp
                           ? QStringLiteral(
                                 "Time above %1 °C: %2     Time below %3 °C: %4     "
                                 "Mean kinetic temperature: %5 °C (ΔH/R %6 K)")
                                 .arg(Level(s.options.aboveC), Q(DurationText(s.msAbove)), Level(s.options.belowC),
                                      Q(DurationText(s.msBelow)), QString::number(s.mktC, 'f', 2),
                                      Count(std::llround(s.options.mktActivationK)))
                           : QStringLiteral("The data hold no temperature.");
  page.Text(QRectF(l.left + 2, y, l.width() - 2, 12), temp, page.Font(8), kMuted);
  y += 12;
  // States the rest levels the Dynamic row subtracts, in the table's own unit.
  page.Text(QRectF(l.left + 2, y, l.width() - 2, 12),
            QStringLiteral("Dynamic: the magnitude about the rest level of each axis (its median: X %1, Y %2, Z %3 %4), "
                           "gravity removed")
                .arg(u.Real(s.rest.x), u.Real(s.rest.y), u.Real(s.rest.z), u.Unit()),
            page.Font(8), kMuted);
  return y + 12;
}

// ---------------------------------------------------------------- the chart

struct Ticks {
  // Tick i sits at first + i * step. Every label uses the same count of decimals.
  double first = 0, step = 1;
  int count = 0;
  int decimals = 0;  // that show every tick's value
  double At(int i) const { return first + i * step; }
  QString Text(int i) const { return QString::number(At(i), 'f', decimals); }
};

// Round steps (1, 2, 2.5, 5 times a power of ten) over [lo, hi], about `want` of them.
Ticks NiceTicks(double lo, double hi, int want) {
  const double raw = (hi - lo) / std::max(1, want);
  const double p = std::pow(10.0, std::floor(std::log10(raw)));
  double step = 10 * p, mantissa = 1;
  for (double m : {1.0, 2.0, 2.5, 5.0}) {
    if (m * p >= raw) {
      step = m * p;
      mantissa = m;
      break;
    }
  }
  Ticks t;
  t.step = step;
  // Enough decimals for the step. A 2.5 mantissa needs one more: a step of 0.25 gets two decimals.
  t.decimals = std::max(0, -static_cast<int>(std::floor(std::log10(step) + 1e-9))) + (mantissa == 2.5 ? 1 : 0);
  // The 1e-9 terms keep a bound that lies exactly on a tick from being lost to rounding.
  t.first = std::ceil(lo / step - 1e-9) * step;
  t.count = static_cast<int>(std::floor((hi - t.first) / step + 1e-9)) + 1;
  return t;
}

// Maps value lo to the plot's bottom edge and hi to its top edge.
struct Range {
  double lo = 0, hi = 1;
  double Y(double v, const QRectF& plot) const { return plot.bottom() - (v - lo) / (hi - lo) * plot.height(); }
};

// Steps of the time axis, in milliseconds, aligned to the logger's calendar.
constexpr int64_t kTimeSteps[] = {1,         2,          5,          10,         20,         50,       100,
                                  200,       500,        1000,       2000,       5000,       10000,    15000,
                                  30000,     60000,      120000,     300000,     600000,     900000,   1800000,
                                  3600000,   7200000,    10800000,   21600000,   43200000,   86400000, 172800000,
                                  604800000, 1209600000, 2592000000, 7776000000, 31536000000};

QString TwoDigits(int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }

// Hours and minutes always. Seconds are added for steps under a minute and milliseconds for steps
// under a second: a step of 500 gives "12:30:05.500".
QString TimeLabel(int64_t ms, int64_t step) {
  const CivilFields c = CivilOf(ms);
  QString s = TwoDigits(c.hour) + QLatin1Char(':') + TwoDigits(c.minute);
  if (step < 60000) s += QLatin1Char(':') + TwoDigits(c.second);
  if (step < 1000) s += QLatin1Char('.') + QStringLiteral("%1").arg(c.millisecond, 3, 10, QLatin1Char('0'));
  return s;
}
// Year unpadded, month and day two digits each.
QString DateLabel(int64_t ms) {
  const CivilFields c = CivilOf(ms);
  return QStringLiteral("%1-%2-%3").arg(c.year).arg(TwoDigits(c.month), TwoDigits(c.day));
}
// A tick's label: the time of day, or the date for steps of days.
QString TickLabel(int64_t ms, int64_t step) { return step >= 86'400'000 ? DateLabel(ms) : TimeLabel(ms, step); }

// Rounds toward minus infinity, where `/` truncates: FloorDiv(-7, 2) is -4, not -3.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// One curve: each column's first, lowest, highest and last value, so the
// column's whole range shows; columns are joined unless a gap lies between.
void DrawColumns(QPainter& p, const std::vector<ColumnExtremes>& cols, const QRectF& plot, double k, const Range& range,
                 double breakAfter, const QPen& pen) {
  // Each column gives up to four points at its centre: first, min, max and last. The polyline's
  // upright stroke covers the column's whole range, and the last point of one column joins the
  // first of the next. Empty columns are passed over without a break. A break comes only when the
  // positions between two drawn columns differ by more than breakAfter.
  p.setPen(pen);
  QPolygonF line;
  const ColumnExtremes* before = nullptr;
  auto flush = [&] {
    // A run of one column, and one sample, would be a single point. A segment half a device pixel
    // wide makes it visible.
    if (line.size() == 1) line << line.front() + QPointF(0.5 / k, 0);  // a lone sample still shows
    if (!line.isEmpty()) p.drawPolyline(line);
    line.clear();
  };
  for (size_t c = 0; c < cols.size(); ++c) {
    const ColumnExtremes& col = cols[c];
    if (col.count == 0) continue;
    if (before && col.firstPos - before->lastPos > breakAfter) flush();
    // Column c is device pixel c across the plot, so its centre in points is (c + 0.5) / k.
    const double x = plot.left() + (static_cast<double>(c) + 0.5) / k;
    line << QPointF(x, range.Y(col.first, plot));
    if (col.count > 1) {
      line << QPointF(x, range.Y(col.min, plot)) << QPointF(x, range.Y(col.max, plot))
           << QPointF(x, range.Y(col.last, plot));
    }
    before = &col;
  }
  flush();
}

// A 16 point sample of the pen, then the text. x moves past the text plus 14 points, so entries
// sit side by side on one row.
void LegendEntry(Page& page, double& x, double y, const QPen& pen, const QString& text) {
  page.painter().setPen(pen);
  page.painter().drawLine(QPointF(x, y + 6), QPointF(x + 16, y + 6));
  x += 20;
  const QFont f = page.Font(7.5);
  page.Text(QRectF(x, y, 200, 12), text, f);
  x += page.Width(f, text) + 14;
}

// The chart block, `height` points from `top` with its heading and legend.
double ChartBlock(Page& page, const Layout& l, double top, double height, const Recording& r, const Summary& s) {
  const Units u(s.oneG);
  double y = Heading(
      page, l.left, l.right, top, QStringLiteral("Chart"),
      QStringLiteral("the whole recording; each column of the drawing shows the lowest and highest sample in it"));
  QPainter& p = page.painter();
  const QFont small = page.Font(7);

  const QPen resultantPen(kAccent, 0.45, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  const QPen tempPen(kTemperature, 0.9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  QPen levelPen(QColor(0x22, 0x22, 0x22), 0.6, Qt::CustomDashLine);
  levelPen.setDashPattern({6, 4});
  QPen shockPen(kFail, 0.8, Qt::CustomDashLine);
  shockPen.setDashPattern({3, 2});
  QPen rangePen(kTemperature, 0.8, Qt::CustomDashLine);
  rangePen.setDashPattern({3, 2});
  // The curve of the signal the shock limit (else the events) is found on,
  // so that each level is drawn over the values it applies to.
  const Limits& limits = s.options.limits;
  // The shock limit is given in g, so it is drawn only when the curve is in g.
  const bool shockLine = limits.shockG && s.oneG > 0;
  // The curve follows the signal of the shock limit when one is set, and otherwise the event
  // signal.
  const bool dynamic = (limits.shockG ? limits.shockOn : s.options.on) == EventSignal::Dynamic;
  // The event level is drawn only when events are found on the signal the curve shows.
  const bool levelLine = s.options.on == (dynamic ? EventSignal::Dynamic : EventSignal::Resultant);
  // Temperature limits are drawn only when the recording has temperatures.
  const std::vector<double> tempLimits = [&] {
    std::vector<double> v;
    if (s.haveTemp && limits.lowC) v.push_back(*limits.lowC);
    if (s.haveTemp && limits.highC) v.push_back(*limits.highC);
    return v;
  }();
  double lx = l.left;
  LegendEntry(page, lx, y, resultantPen,
              QStringLiteral("%1 (%2)").arg(dynamic ? QStringLiteral("Dynamic magnitude") : QStringLiteral("Resultant"),
                                            u.Unit()));
  if (s.haveTemp) {
    LegendEntry(page, lx, y, tempPen,
                tempLimits.empty() ? QStringLiteral("Temperature (°C, right axis)")
                                   : QStringLiteral("Temperature (°C, right)"));
  }
  if (levelLine)
    LegendEntry(page, lx, y, levelPen, QStringLiteral("Event level %1").arg(u.LevelText(s.options.levelG)));
  if (shockLine)
    LegendEntry(page, lx, y, shockPen, QStringLiteral("Shock limit %1 g").arg(Q(NumberText(*limits.shockG))));
  if (!tempLimits.empty()) {
    QStringList texts;
    for (const double c : tempLimits) texts << Q(NumberText(c));
    LegendEntry(page, lx, y, rangePen, QStringLiteral("Limits %1 °C").arg(texts.join(QStringLiteral(" / "))));
  }
  y += 16;

  // The right axis takes 34 points only when a temperature axis is drawn.
  const double axisLeft = 34, axisRight = s.haveTemp ? 34 : 10, axisBottom = 24;
  // The plot leaves 12 points above for the unit labels, 24 below for tick and date labels, and 12
  // more for the axis title. So its bottom lies 36 points above top + height.
  const QRectF plot(l.left + axisLeft, y + 12, l.width() - axisLeft - axisRight,
                    top + height - y - 12 - axisBottom - 12);

  // Positions: the logger's time, or the sample's index when all times are one.
  // The samples with a time; a record without one has no place on the chart.
  std::vector<const Sample*> timed;
  // Holds pointers into r.samples, so the recording must outlive the chart's painting.
  timed.reserve(r.samples.size());
  for (const Sample& sm : r.samples) {
    if (sm.timed) timed.push_back(&sm);
  }
  const size_t n = timed.size();
  int64_t tMin = 0, tMax = 0;
  if (n > 0) {
    const auto [lo, hi] = std::minmax_element(timed.begin(), timed.end(),
                                              [](const Sample* a, const Sample* b) { return a->localMs < b->localMs; });
    tMin = (*lo)->localMs;
    tMax = (*hi)->localMs;
  }
  // When every timed sample has the same time, or there are none, the positions are sample indices
  // from 0 to n - 1.
  const bool byTime = tMax > tMin;
  const double from = byTime ? static_cast<double>(tMin) : 0.0;
  const double to = byTime ? static_cast<double>(tMax) : static_cast<double>(n > 0 ? n - 1 : 0);
  // One column per device pixel: a 500 point plot at about 4.17 pixels per point gives 2083
  // columns.
  const int columns = std::max(1, static_cast<int>(std::lround(plot.width() * page.k())));
  ColumnBins resultant(columns, from, to), temperature(columns, from, to);
  for (size_t i = 0; i < n; ++i) {
    const Sample& sm = *timed[i];
    const double pos = byTime ? static_cast<double>(sm.localMs) : static_cast<double>(i);
    // The magnitude is formed in counts. The dynamic form first subtracts each axis's rest level.
    // Value then converts it to g when the count is known.
    const double rr = dynamic ? std::sqrt((sm.x - s.rest.x) * (sm.x - s.rest.x) +
                                          (sm.y - s.rest.y) * (sm.y - s.rest.y) + (sm.z - s.rest.z) * (sm.z - s.rest.z))
                              : std::sqrt(static_cast<double>(sm.x) * sm.x + static_cast<double>(sm.y) * sm.y +
                                          static_cast<double>(sm.z) * sm.z);
    // The samples are added in the recording's order, not sorted by time. So a column's first and
    // last are the first and last samples the file gives for it.
    resultant.Add(pos, u.Value(rr));
    if (sm.hasTemp) temperature.Add(pos, TempC(sm));
  }

  // Value ranges: the resultant from 0, with room for the level; the
  // temperature over its own span.
  Range rRange;
  const double level = s.options.levelG;
  // Worked example: a maximum of 1.8 g and a level of 2.0 give 2.0 × 1.08 = 2.16. NiceTicks(0,
  // 2.16, 6) then picks steps of 0.5, with ticks from 0 to 2.0. The floor of 0.1 g, or 1 count,
  // keeps a flat recording from making an empty range.
  rRange.hi = std::max({u.Value(dynamic ? s.d.max : s.r.max), levelLine ? level : 0.0, shockLine ? *limits.shockG : 0.0,
                        s.oneG > 0 ? 0.1 : 1.0}) *
              1.08;
  const Ticks rTicks = NiceTicks(0, rRange.hi, 6);
  rRange.hi = std::max(rRange.hi, rTicks.At(rTicks.count - 1));
  Range tRange;
  Ticks tTicks;
  if (s.haveTemp) {
    // The limits widen the range so that each limit line falls inside the plot. Example: 20.00 to
    // 25.00 °C pads by 0.5 to 19.5 to 25.5, with ticks 20 to 25 one degree apart.
    double lo = s.tempMinCenti / 100.0, hi = s.tempMaxCenti / 100.0;
    for (const double c : tempLimits) {
      lo = std::min(lo, c);
      hi = std::max(hi, c);
    }
    const double pad = std::max(0.5, (hi - lo) * 0.08);
    lo -= pad;
    hi += pad;
    tTicks = NiceTicks(lo, hi, 6);
    tRange.lo = std::min(lo, tTicks.first);
    tRange.hi = std::max(hi, tTicks.At(tTicks.count - 1));
  }

  // Grid and value axes.
  p.setPen(QPen(kGrid, 0.4));
  // Grid lines follow the acceleration ticks only. Temperature ticks appear as short marks on the
  // right edge.
  for (int i = 0; i < rTicks.count; ++i) {
    const double yy = rRange.Y(rTicks.At(i), plot);
    p.drawLine(QPointF(plot.left(), yy), QPointF(plot.right(), yy));
  }
  for (int i = 0; i < rTicks.count; ++i) {
    const double yy = rRange.Y(rTicks.At(i), plot);
    page.Text(QRectF(l.left, yy - 6, axisLeft - 4, 12), rTicks.Text(i), small, kAccent, Qt::AlignRight);
  }
  page.Text(QRectF(l.left, plot.top() - 13, axisLeft - 4, 10), u.Unit(), small, kAccent, Qt::AlignRight);
  if (s.haveTemp) {
    for (int i = 0; i < tTicks.count; ++i) {
      const double yy = tRange.Y(tTicks.At(i), plot);
      // Skips any temperature tick that would lie outside the plot's height.
      if (yy < plot.top() - 0.01 || yy > plot.bottom() + 0.01) continue;
      p.setPen(QPen(kTemperature, 0.5));
      p.drawLine(QPointF(plot.right(), yy), QPointF(plot.right() + 3, yy));
      page.Text(QRectF(plot.right() + 4, yy - 6, axisRight - 4, 12), tTicks.Text(i), small, kTemperature);
    }
    page.Text(QRectF(plot.right() + 4, plot.top() - 13, axisRight - 4, 10), QStringLiteral("°C"), small, kTemperature);
  }

  // Time axis: round steps of the logger's clock, a date under the first
  // label and wherever the day changes.
  if (n > 0) {
    if (byTime) {
      const double span = static_cast<double>(tMax - tMin);
      // Takes the first step whose width on the page holds its label plus four spaces, and at
      // least 36 points. Example: a span of one hour on a 500 point plot rejects 2 minutes (16.7
      // points) and takes 5 minutes (41.7 points).
      int64_t step = kTimeSteps[std::size(kTimeSteps) - 1];
      for (int64_t st : kTimeSteps) {
        const double labelW = page.Width(small, TickLabel(tMin, st) + QStringLiteral("    "));
        if (static_cast<double>(st) / span * plot.width() >= std::max(labelW, 36.0)) {
          step = st;
          break;
        }
      }
      // Beyond the steps (times decades apart): about twenty ticks, not thousands.
      step = std::max(step, static_cast<int64_t>(std::ceil(span / 20)));
      const bool days = step >= 86'400'000;
      int lastDay = -1;
      // The first tick is the smallest multiple of step not before tMin. With tMin 1000 and step
      // 300, FloorDiv(999, 300) is 3, so the first tick is at 1200. With tMin 1200 the first tick
      // is 1200 itself.
      for (int64_t t = (FloorDiv(tMin - 1, step) + 1) * step; t <= tMax; t += step) {
        const double x = plot.left() + static_cast<double>(t - tMin) / span * plot.width();
        p.setPen(QPen(kGrid, 0.4));
        p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        p.setPen(QPen(kRule, 0.5));
        p.drawLine(QPointF(x, plot.bottom()), QPointF(x, plot.bottom() + 3));
        const double w = 80;
        page.Text(QRectF(x - w / 2, plot.bottom() + 3, w, 10), TickLabel(t, step), small, kText, Qt::AlignHCenter);
        const CivilFields c = CivilOf(t);
        // Only compared for change. Since months stay below 13 and days below 32, dates of
        // different days give different keys.
        const int day = c.year * 400 + c.month * 32 + c.day;
        // For steps under a day, a date goes under the first tick and wherever the day changes.
        // Steps of days already label every tick with its date.
        if (!days && day != lastDay) {
          page.Text(QRectF(x - w / 2, plot.bottom() + 12, w, 10), DateLabel(t), small, kMuted, Qt::AlignHCenter);
          lastDay = day;
        }
      }
    } else {
      // Without a time span, the axis names the one shared time and says the samples are placed by
      // number.
      page.Text(QRectF(plot.left(), plot.bottom() + 3, plot.width(), 10),
                QStringLiteral("all samples at %1 (by sample number)").arg(Q(LocalText(tMin))), small, kMuted,
                Qt::AlignHCenter);
    }
  } else {
    page.Text(plot, QStringLiteral("no samples"), page.Font(9), kMuted, Qt::AlignHCenter);
  }
  page.Text(QRectF(plot.left(), plot.bottom() + axisBottom, plot.width(), 10), QStringLiteral("Time (logger's clock)"),
            small, kMuted, Qt::AlignHCenter);

  // The curves, the level above them, the frame last.
  p.save();
  // The clip reaches half a point beyond the plot, so curves and lines on its edge are not cut in
  // half.
  p.setClipRect(plot.adjusted(-0.5, -0.5, 0.5, 0.5));
  // Example: a typical step of 1000 ms breaks the curve across gaps of more than 2000 ms. By
  // index, or without a typical step, the curve never breaks.
  const double breakAfter = byTime && s.typicalStepMs > 0 ? 2.0 * static_cast<double>(s.typicalStepMs)
                                                          : std::numeric_limits<double>::infinity();
  DrawColumns(p, resultant.Columns(), plot, page.k(), rRange, breakAfter, resultantPen);
  if (s.haveTemp) DrawColumns(p, temperature.Columns(), plot, page.k(), tRange, breakAfter, tempPen);
  auto across = [&](const QPen& pen, double yy) {
    p.setPen(pen);
    p.drawLine(QPointF(plot.left(), yy), QPointF(plot.right(), yy));
  };
  // The limit lines come after the curves so they lie on top of them. The frame is drawn after
  // restore, outside the clip.
  if (levelLine) across(levelPen, rRange.Y(level, plot));
  if (shockLine) across(shockPen, rRange.Y(*limits.shockG, plot));
  for (const double c : tempLimits) across(rangePen, tRange.Y(c, plot));
  p.restore();
  p.setPen(QPen(kRule, 0.6));
  p.setBrush(Qt::NoBrush);
  p.drawRect(plot);
  return top + height;
}

// ---------------------------------------------------------------- events

constexpr double kHeadingHeight = 19, kTableHeaderHeight = 14, kEventRow = 11.5;

// A heading and a table of the first of `all` rows, as many as asked for,
// as are kept and as the page holds, then a line that counts the rest; or a
// line that says there are none.
struct ListTable {
  // `none` is shown alone when all is 0. `note` follows the title in the heading.
  QString title, note, none, noun;  // noun: "events", in "(16 events in all)"
  // all is the total found, kept is how many rows `row` can give, and most is how many were asked
  // for.
  int all = 0, kept = 0, most = 0;  // kept: the first rows `row` gives
  std::vector<Column> columns;
  std::function<QStringList(int)> row;
};

// Mirrors ListBlock without painting. Example: 16 in all, 16 kept, 12 asked for gives 12 rows plus
// the line for the rest: 19 + 14 + 11.5 × 13 = 182.5 points. With none, it is 19 + 12 = 31.
double ListHeight(int all, int kept, int most) {
  if (all == 0) return kHeadingHeight + 12;
  const int listed = std::min({all, kept, std::max(0, most)});
  return kHeadingHeight + kTableHeaderHeight + kEventRow * (listed + (listed < all ? 1 : 0));
}

double ListBlock(Page& page, const Layout& l, double y, double bottom, const ListTable& table) {
  y = Heading(page, l.left, l.right, y, table.title, table.note);
  const QFont f = page.Font(8);
  const int all = table.all;
  if (all == 0) {
    page.Text(QRectF(l.left + 2, y, l.width(), 12), table.none, f);
    return y + 12;
  }
  constexpr double h = kEventRow;
  // As many as asked for and the page holds, keeping a line for the rest.
  const int fit = std::max(0, static_cast<int>((bottom - y - kTableHeaderHeight) / h));
  int shown = std::min({all, table.kept, std::max(0, table.most)});
  // When the rows and the line for the rest do not fit, one row less than fits is shown and the
  // last row is left for that line. Example: room for 8 with 12 asked of 16 shows 7, then "… and 9
  // more".
  if (shown + (shown < all ? 1 : 0) > fit) shown = std::max(0, fit - 1);
  std::vector<TableLine> lines;
  for (int i = 0; i < shown; ++i) lines.push_back({table.row(i)});
  // The widths hold only the rows shown, so a long row left out does not widen the columns.
  const std::vector<Column> cols = Fitted(page, table.columns, lines, l.width());
  y = TableHeader(page, l, y, cols);
  for (const TableLine& line : lines) y = TableRow(page, l.left, y, h, cols, line.cells, f);
  if (shown < all) {
    page.Text(QRectF(l.left + 2, y, l.width(), h),
              QStringLiteral("… and %1 more (%2 %3 in all)").arg(Count(all - shown), Count(all), table.noun), f, kMuted);
    y += h;
  }
  return y;
}

// Without the 1 G count, the note and the empty text say that no events could be found, not that
// none happened.
double EventsBlock(Page& page, const Layout& l, double y, double bottom, const Summary& s, int maxEvents) {
  const Units u(s.oneG);
  const int all = s.eventCount;
  const QString level = u.LevelText(s.options.levelG);
  const QString signal =
      s.options.on == EventSignal::Dynamic ? QStringLiteral("dynamic magnitude") : QStringLiteral("resultant");
  const QString merged = s.options.mergeS > 0
                             ? QStringLiteral(", runs at most %1 s apart merged").arg(Level(s.options.mergeS))
                             : QString();
  ListTable table;
  table.title = QStringLiteral("Events");
  table.note = s.oneG > 0 ? QStringLiteral("runs of samples whose %1 is above %2, ended by a gap%3: %4")
                               .arg(signal, level, merged, Count(all))
                         : QStringLiteral("none without the 1 G count");
  table.none = s.oneG > 0 ? QStringLiteral("No events of the %1 above %2.").arg(signal, level)
                         : QStringLiteral("The 1 G count is unknown: no level in g to find events by.");
  table.noun = QStringLiteral("events");
  table.all = all;
  // The summary may keep fewer events than it counted. The line for the rest counts from
  // eventCount.
  table.kept = static_cast<int>(s.events.size());
  table.most = maxEvents;
  table.columns = {{"#", 18, Qt::AlignRight},           {"Start (logger's clock)", 108, Qt::AlignLeft},
                  {"Duration", 62, Qt::AlignRight},    {"Samples", 46, Qt::AlignRight},
                  {"Peak X", 40, Qt::AlignRight},      {"Peak Y", 40, Qt::AlignRight},
                  {"Peak Z", 40, Qt::AlignRight},      {"Peak resultant", 72, Qt::AlignRight},
                  {"Peak dynamic", 66, Qt::AlignRight}};
  // Captures s and u by reference, so it is used only inside the ListBlock call below.
  table.row = [&](int i) {
    const Event& e = s.events[static_cast<size_t>(i)];
    return QStringList{QString::number(i + 1), Q(LocalText(e.startMs)), Q(DurationText(e.durationMs)),
                       Count(e.samples),       u.Exact(e.peakX),        u.Exact(e.peakY),
                       u.Exact(e.peakZ),       u.Real(e.peakR),         u.Real(e.peakD)};
  };
  return ListBlock(page, l, y, bottom, table);
}

double ExcursionsBlock(Page& page, const Layout& l, double y, double bottom, const Summary& s, int maxRows) {
  ListTable table;
  const QString range = Q(RangeText(s.options.limits));
  table.title = QStringLiteral("Temperature excursions");
  table.note = QStringLiteral("runs of samples outside %1, ended by a gap: %2, %3 in all")
                  .arg(range, Count(s.excursionCount), Q(DurationText(s.msOutside)));
  table.none = s.haveTemp ? QStringLiteral("The temperature stayed within %1.").arg(range)
                         : QStringLiteral("The data hold no temperature.");
  table.noun = QStringLiteral("excursions");
  table.all = s.excursionCount;
  table.kept = static_cast<int>(s.excursions.size());
  table.most = maxRows;
  table.columns = {{"#", 18, Qt::AlignRight},
                  {"Side", 40, Qt::AlignLeft},
                  {"Start (logger's clock)", 108, Qt::AlignLeft},
                  {"End", 108, Qt::AlignLeft},
                  {"Duration", 62, Qt::AlignRight},
                  {"Samples", 46, Qt::AlignRight},
                  {"Extreme (°C)", 60, Qt::AlignRight}};
  table.row = [&](int i) {
    const Excursion& e = s.excursions[static_cast<size_t>(i)];
    // The end time is the start plus the duration rounded to whole milliseconds.
    return QStringList{QString::number(i + 1),        e.above ? QStringLiteral("above") : QStringLiteral("below"),
                       Q(LocalText(e.startMs)),       Q(LocalText(e.startMs + std::llround(e.durationMs))),
                       Q(DurationText(e.durationMs)), Count(e.samples),
                       TempText(e.extremeCenti)};
  };
  return ListBlock(page, l, y, bottom, table);
}

// ---------------------------------------------------------------- the verdict

// A text in as many lines of `width` as it needs, broken between words.
QStringList Wrapped(Page& page, const QFont& f, const QString& text, double width) {
  // Fills lines greedily, breaking before the word that would overflow. A word wider than the
  // width alone becomes its own line, which Text then cuts.
  QStringList lines;
  QString line;
  for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    const QString longer = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
    if (!line.isEmpty() && page.Width(f, longer) > width) {
      lines << line;
      line = word;
    } else {
      line = longer;
    }
  }
  if (!line.isEmpty()) lines << line;
  return lines;
}

// PASS, FAIL or NO VERDICT in a box of its colour, the limits (with the file
// they came from) and the reasons beside it.
double VerdictBlock(Page& page, const Layout& l, double y, const Summary& s, const Verdict& v,
                    const std::string& file) {
  const Limits& limits = s.options.limits;
  // Any state other than pass or fail shows in the muted colour as NO VERDICT.
  const QColor colour = v.state == VerdictState::Pass ? kPass : v.state == VerdictState::Fail ? kFail : kMuted;
  const QString word = v.state == VerdictState::Pass   ? QStringLiteral("PASS")
                       : v.state == VerdictState::Fail ? QStringLiteral("FAIL")
                                                       : QStringLiteral("NO VERDICT");
  QStringList set;
  // The limits line lists the shock limit and the temperature range that are set, joined by
  // semicolons, and names the limits file when one was given.
  if (limits.shockG) {
    set << QStringLiteral("shock %1 g (%2)")
               .arg(Q(NumberText(*limits.shockG)), limits.shockOn == EventSignal::Dynamic
                                                       ? QStringLiteral("dynamic magnitude")
                                                       : QStringLiteral("resultant"));
  }
  if (limits.HasRange()) {
    set << QStringLiteral("temperature %1, %2 outside allowed")
               .arg(Q(RangeText(limits)), Q(DurationText(limits.allowMs)));
  }
  QString limitsLine = QStringLiteral("Limits: ") + set.join(QStringLiteral("; "));
  if (!file.empty()) limitsLine += QStringLiteral(" (from %1)").arg(Q(file));

  constexpr double boxW = 84, row = 11.5;
  const double x = l.left + boxW + 10, width = l.right - x;
  const QFont small = page.Font(8), reasonFont = page.Font(9);
  std::vector<std::pair<QString, bool>> lines;  // text, and whether it is a reason
  for (const QString& t : Wrapped(page, small, limitsLine, width)) lines.emplace_back(t, false);
  for (const std::string& reason : v.reasons) {
    const QStringList parts = Wrapped(page, reasonFont, Q(reason), width);
    // A reason's later lines are indented three spaces under its first.
    for (qsizetype k = 0; k < parts.size(); ++k)
      lines.emplace_back(k == 0 ? parts[k] : QStringLiteral("   ") + parts[k], true);
  }
  // At least 32 points, else 11.5 per line plus 8: a limits line and two one-line reasons give
  // 42.5.
  const double h = std::max(32.0, row * static_cast<double>(lines.size()) + 8);
  QPainter& p = page.painter();
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawRoundedRect(QRectF(l.left, y, boxW, h), 3, 3);
  p.setBrush(Qt::NoBrush);
  // "NO VERDICT" is too long for 16 point type in the 84 point box, so any word longer than four
  // letters uses 10 points.
  page.Text(QRectF(l.left, y, boxW, h), word, page.Font(word.size() > 4 ? 10 : 16, true), QColor(Qt::white),
            Qt::AlignHCenter);
  double yy = y + 4;
  for (const auto& [text, reason] : lines) {
    page.Text(QRectF(x, yy, width, row), text, reason ? reasonFont : small, reason ? kText : kMuted);
    yy += row;
  }
  return y + h;
}

// ---------------------------------------------------------------- foot

double FootHeight() { return 30; }

// Sits in the last FootHeight points above l.bottom, which Paint keeps free. The digest uses a
// monospaced face.
void Foot(Page& page, const Layout& l, const ReportInput& in) {
  const double y = l.bottom - FootHeight();
  page.Rule(l.left, l.right, y + 2);
  const QFont label = page.Font(7), value = page.Font(7);
  const double lw = 46;
  page.Text(QRectF(l.left, y + 5, lw, 10), QStringLiteral("Source file"), label, kMuted);
  page.Text(QRectF(l.left + lw, y + 5, l.width() - lw - 120, 10), Q(in.sourceName), value);
  page.Text(QRectF(l.left, y + 15, lw, 10), QStringLiteral("SHA-256"), label, kMuted);
  QFont mono = value;
  mono.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Consolas"), QStringLiteral("Courier New")});
  mono.setStyleHint(QFont::Monospace);
  page.Text(QRectF(l.left + lw, y + 15, l.width() - lw - 120, 10), Q(in.sourceSha256), mono);
  page.Text(QRectF(l.right - 200, y + 5, 200, 10), QStringLiteral("Made by"), label, kMuted, Qt::AlignRight);
  page.Text(QRectF(l.right - 200, y + 15, 200, 10), Q(in.program), label, kMuted, Qt::AlignRight);
}

// Draws the blocks in page order. Each y comes from the block before it.
void Paint(Page& page, const Layout& l, const ReportInput& in) {
  const Recording& r = *in.recording;
  const Summary& s = *in.summary;
  double y = l.top;

  // Title and the recording's time.
  page.Text(QRectF(l.left, y, l.width(), 20), QStringLiteral("Acceleration and temperature recording"),
            page.Font(15, true));
  page.Text(QRectF(l.right - 200, y, 200, 20), QStringLiteral("KOVA-VIEW report"), page.Font(8), kMuted,
            Qt::AlignRight);
  y += 21;
  QString sub = Q(in.sourceName);
  if (s.samples > s.untimed) {
    sub += QStringLiteral("  ·  %1 to %2 (logger's clock), %3")
               .arg(Q(LocalText(s.firstMs)), Q(LocalText(s.lastMs)), Q(DurationText(static_cast<double>(s.spanMs))));
  }
  page.Text(QRectF(l.left, y, l.width(), 12), sub, page.Font(8.5), kMuted);
  y += 20;
  // The verdict box appears only when any limit is set, and it comes right under the title.
  if (s.options.limits.Any()) y = VerdictBlock(page, l, y, s, Judge(s), in.limitsFile) + 10;

  // Identity and settings beside the recording's facts.
  const double gutter = 18;
  // The two columns share the width less an 18 point gutter.
  const double mid = l.left + (l.width() - gutter) / 2;
  const Rows identity = IdentityRows(r.info);
  const Rows recording = RecordingRows(r, s, in.utcOffset);
  const double yl = Heading(page, l.left, mid, y, QStringLiteral("Logger"));
  Heading(page, mid + gutter, l.right, y, QStringLiteral("Recording"));
  // The logger's items in as many rows as the recording's facts take, or a few more.
  const size_t room = std::max<size_t>(recording.size(), 12);
  Rows shownIdentity = identity;
  if (shownIdentity.size() > room) {
    const size_t more = identity.size() - (room - 1);
    shownIdentity.resize(room - 1);
    shownIdentity.emplace_back(QString(), in.itemsFile.empty()
                                              ? QStringLiteral("… and %1 more").arg(more)
                                              : QStringLiteral("… %1 more in %2").arg(more).arg(Q(in.itemsFile)));
  }
  double y1 = yl;
  if (shownIdentity.empty()) {
    page.Text(QRectF(l.left, yl, mid - l.left, kKeyRow), QStringLiteral("The file tells nothing of the logger."),
              page.Font(8), kMuted);
    y1 += kKeyRow;
  }
  // When there are no items, the note takes one row first and the rows start below it.
  y1 = KeyValues(page, l.left, mid, y1, shownIdentity, 86);
  const double y2 = KeyValues(page, mid + gutter, l.right, yl, recording, 86);
  // The taller of the two columns sets where the summary starts.
  y = std::max(y1, y2) + 10;

  y = SummaryBlock(page, l, y, r, s) + 10;
  // The chart takes what the events leave, within bounds; the events then
  // fill the rest down to the foot.
  const double bottom = l.bottom - FootHeight() - 4;
  const bool range = s.options.limits.HasRange();
  const double events = ListHeight(s.eventCount, static_cast<int>(s.events.size()), in.maxEvents);
  const double excursions =
      range ? ListHeight(s.excursionCount, static_cast<int>(s.excursions.size()), in.maxEvents) + 10 : 0;
  // Example: 500 points left, events needing 182.5 and no excursions give 307.5, which is held to
  // 290. With little room the chart still keeps 176, and the lists are trimmed instead.
  const double chart = std::clamp(bottom - y - 10 - events - excursions, 176.0, 290.0);
  y = ChartBlock(page, l, y, chart, r, s) + 10;
  // The excursions take what the events leave, and half the room at least.
  const double excursionsRoom = std::min(excursions, std::max(bottom - y - events, (bottom - y) / 2));
  y = EventsBlock(page, l, y, bottom - excursionsRoom, s, in.maxEvents);
  // The excursions start 10 points below where the events actually ended, which may be higher than
  // the room set aside for them.
  if (range) ExcursionsBlock(page, l, y + 10, bottom, s, in.maxEvents);
  Foot(page, l, in);
}

}  // namespace

QByteArray ReportPdf(const ReportInput& in) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  {
    QPdfWriter writer(&buffer);
    writer.setResolution(kResolution);
    writer.setPageSize(QPageSize(in.paper == Paper::Letter ? QPageSize::Letter : QPageSize::A4));
    writer.setPageOrientation(QPageLayout::Portrait);
    // Zero margins make the painter's origin the paper's corner. Layout puts the margins in by
    // hand.
    writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
    writer.setTitle(QStringLiteral("Recording report: ") + Q(in.sourceName));
    writer.setCreator(Q(in.program));
    QPainter painter(&writer);
    painter.setRenderHint(QPainter::Antialiasing);
    Page page(painter, &writer);
    // The full page in points, about 595 × 842 for A4.
    const QSizeF size = writer.pageLayout().fullRect(QPageLayout::Point).size();
    const Layout l{
        .left = kMargin, .right = size.width() - kMargin, .top = kMargin - 4, .bottom = size.height() - kMargin + 8};
    Paint(page, l, in);
  }
  return bytes;
}

}  // namespace kova
