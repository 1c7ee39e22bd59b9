// The graph's pure pieces: the sample-line parse, the hand-over rules, the
// chart coordinates and labels, and the statistics.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/codec.h"
#include "viewer/chart_geometry.h"
#include "viewer/graph_data.h"
#include "viewer/statistics.h"

using namespace kova;

namespace {

// A data set in the layout of a download: two header lines, then `body`.
std::vector<std::string> DataSet(const std::vector<std::string>& body) {
  std::vector<std::string> lines = {"Start Year=2010 @1G=10", "date time,x(G),y(G),z(G),temperature(C)"};
  lines.insert(lines.end(), body.begin(), body.end());
  return lines;
}

std::unique_ptr<SampleColumns> Columns() { return std::make_unique<SampleColumns>(); }

// The first data line, which is not read.
constexpr const char* kUnread = "2010/05/06 11:59:59.000,  0,  0,  0, 25.0";

}  // namespace

// ---------------------------------------------------------------- parse

TEST(SampleParse, TimesLabelsAndColumns) {
  auto c = Columns();
  const auto lines = DataSet({
      "2010/05/06 23:59:59.800,  1,  2,  3, 24.0",  // index 2: never a sample
      "2010/05/06 23:59:59.900, -5, -4, 10, 25.3",
      "2010/05/07 00:00:00.100,127,-128,  7, -0.5, 9",
      "2010/05/09 00:00:00.200,  1,  2,  3, -2.5",  // 6th -> 9th: one day more
      "2010/05/09 00:00:00.300, +4,x12,,  25",      // sign, non-number, empty column
      "2010/05/09 00:00:00.400,  1,  1,  1,  1.0",  // last three lines: never samples
      "2010/05/09 00:00:00.500,  1,  1,  1,  1.0",
      "End=>",
  });
  const SampleParse r = ParseSampleLines(lines, static_cast<int>(lines.size()), *c);
  ASSERT_TRUE(r.ok) << r.error.toStdString();
  EXPECT_EQ(r.samplesRead, 4);
  EXPECT_EQ(r.backwardSteps, 0);
  EXPECT_EQ(r.firstLabel, "05/06 23:59:59");
  EXPECT_EQ(r.lastLabel, "05/09 00:00:00");

  EXPECT_EQ(c->SampleTime[2], 0);
  EXPECT_EQ(c->SampleTime[3], 86'399'900);
  EXPECT_EQ(c->SampleTime[4], 86'400'100);
  EXPECT_EQ(c->SampleTime[5], 172'800'200);  // 2 x 86,400,000 + 200
  EXPECT_EQ(c->SampleTime[6], 172'800'300);
  EXPECT_EQ(c->SampleTime[7], 0);
  EXPECT_EQ(c->LabelOf(3), "05/06 23:59:59.900");
  EXPECT_EQ(c->LabelOf(7), "");

  struct Row {
    int i, x, y, z, t, rh;
  } rows[] = {{3, -5, -4, 10, 25, 0}, {4, 127, -128, 7, 0, 9}, {5, 1, 2, 3, -2, 0}, {6, 4, 0, 0, 25, 0}};
  for (const Row& w : rows) {
    SCOPED_TRACE(w.i);
    EXPECT_EQ(c->SampleX[w.i], w.x);
    EXPECT_EQ(c->SampleY[w.i], w.y);
    EXPECT_EQ(c->SampleZ[w.i], w.z);
    EXPECT_EQ(c->SampleTemperature[w.i], w.t);
    EXPECT_EQ(c->SampleRH[w.i], w.rh);
  }
}

TEST(SampleParse, BackwardStepsAndAMonthOfDayChangesWithoutOverflow) {
  auto c = Columns();
  std::vector<std::string> body = {"2010/05/01 12:00:00.000,0,0,0,0"};
  // One sample a day for 40 days: 40 day changes exceed 32-bit milliseconds.
  for (int d = 0; d < 40; ++d) {
    char line[64];
    std::snprintf(line, sizeof line, "2010/%02d/%02d 12:00:00.000,  1,  2,  3, 20.0", 5 + d / 28, 1 + d % 28);
    body.push_back(line);
  }
  body.push_back("2010/06/12 11:00:00.000,  1,  2,  3, 20.0");  // an hour back
  body.push_back("2010/06/12 10:00:00.000,  1,  2,  3, 20.0");  // and another
  body.insert(body.end(), {"x", "x", "x"});
  const auto lines = DataSet(body);
  const SampleParse r = ParseSampleLines(lines, static_cast<int>(lines.size()), *c);
  ASSERT_TRUE(r.ok);
  for (int i = 4; i < 3 + 40; ++i) EXPECT_GT(c->SampleTime[i], c->SampleTime[i - 1]) << i;
  EXPECT_EQ(c->SampleTime[3 + 39], 39LL * 86'400'000 + 12 * 3'600'000);
  EXPECT_EQ(r.backwardSteps, 2);
}

// A line whose date or time positions hold no number stops the parse there
// with the conversion error; what was read before stays.
TEST(SampleParse, ConversionErrorStopsAtTheLine) {
  struct Case {
    std::string bad;
    const char* error;
  } cases[] = {
      {"Date,Xaxis,Yaxis,Zaxis,Temp", "'is' は整数ではありません"},
      {"2010/05/06 12:0x:00.000,1,2,3,4", "'0x' は整数ではありません"},
      {"2010/05/06 12:00:00.1a3,1,2,3,4", "'1a3' は整数ではありません"},
      {"2010/05", "'' は整数ではありません"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.error);
    auto c = Columns();
    const auto lines = DataSet({kUnread, "2010/05/06 12:00:00.000,  7,  2,  3, 25.0", k.bad,
                                "2010/05/06 12:00:02.000,  9,  2,  3, 25.0", "a", "b", "c"});
    const SampleParse r = ParseSampleLines(lines, static_cast<int>(lines.size()), *c);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.failedIndex, 4);
    EXPECT_EQ(r.LineNumber(), 5);
    EXPECT_EQ(r.error, QString::fromUtf8(k.error));
    EXPECT_TRUE(r.haveFirst);
    EXPECT_EQ(c->SampleX[3], 7);
    EXPECT_EQ(c->SampleX[5], 0);
  }
}

// Marker lines hold no sample: the other lines are numbered without them, the
// first three and last three of those are not samples, and a flagged line
// (first byte 0x81) is read from its other characters. An error still names
// the line as it stands in the data set.
TEST(SampleParse, MarkerLinesAreSkippedAndTheOtherLinesNumberTheSlots) {
  const std::string marker = Cp932("//↓Irregular Record //");
  std::string flagged = "2010/05/06 12:00:01.000,  8,  2,  3, 25.0";
  flagged[0] = '\x81';
  auto c = Columns();
  auto lines = DataSet({"2010/05/06 12:00:00.000,  1,  2,  3, 25.0", "2010/05/06 12:00:01.000,  7,  2,  3, 25.0",
                        marker, flagged, marker, "2010/05/06 12:00:02.000,  9,  2,  3, 25.0", "a", marker, "b", "c"});
  SampleParse r = ParseSampleLines(lines, static_cast<int>(lines.size()), *c);
  ASSERT_TRUE(r.ok) << r.error.toStdString();
  EXPECT_EQ(r.dataLines, 9);
  EXPECT_EQ(r.markerLines, 3);
  EXPECT_EQ(r.flaggedRecords, 1);
  EXPECT_EQ(r.samplesRead, 3);
  const int x[] = {7, 8, 9}, second[] = {1, 1, 2};
  for (int slot = 3; slot <= 5; ++slot) {
    EXPECT_EQ(c->SampleX[slot], x[slot - 3]) << slot;
    EXPECT_EQ(c->SampleTime[slot], 12 * 3'600'000 + second[slot - 3] * 1000) << slot;
  }
  EXPECT_EQ(c->SampleTime[6], 0);
  EXPECT_EQ(r.lastLabel, "05/06 12:00:02");

  // The logger's own lines, which a download lists before its data lines,
  // are skipped too: the samples stay in the same slots.
  auto withLoggerLines = lines;
  withLoggerLines.insert(withLoggerLines.begin() + 2, {"DATA DUMP", "No"});
  auto d = Columns();
  const SampleParse rl = ParseSampleLines(withLoggerLines, static_cast<int>(withLoggerLines.size()), *d);
  ASSERT_TRUE(rl.ok) << rl.error.toStdString();
  EXPECT_EQ(rl.loggerLines, 2);
  EXPECT_EQ(rl.samplesRead, 3);
  for (int slot = 3; slot <= 5; ++slot) EXPECT_EQ(d->SampleX[slot], x[slot - 3]) << slot;

  lines[7] = "2010/05/06 12:00:0x.000,  9,  2,  3, 25.0";
  r = ParseSampleLines(lines, static_cast<int>(lines.size()), *c);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.failedIndex, 7);
}

TEST(SampleParse, LongLinesAndColumnsAreCut) {
  auto c = Columns();
  // Columns of more than 7 characters are read from their first 7.
  const std::string longColumns = "2010/05/06 12:00:00.000,123456789,-98765432,1,2,3";
  // Nothing after a line's 64th character is read: the fifth column starts at
  // the 61st, so 4 of its characters remain.
  const std::string longLine = "2010/05/06 12:00:01.000,1,2,3,4" + std::string(28, ' ') + ",9876543,77";
  ASSERT_EQ(longLine.find("9876"), 60u);
  const auto lines = DataSet({kUnread, longColumns, longLine, std::string(5000, '9'), "a", "b", "c"});
  const SampleParse r = ParseSampleLines(lines, static_cast<int>(lines.size()), *c);
  ASSERT_TRUE(r.ok) << r.error.toStdString();
  EXPECT_EQ(c->SampleX[3], 1234567);
  EXPECT_EQ(c->SampleY[3], -987654);
  EXPECT_EQ(c->SampleTemperature[4], 4);
  EXPECT_EQ(c->SampleRH[4], 9876);
  EXPECT_EQ(c->SampleX[5], 9999999);
  EXPECT_EQ(c->SampleY[5], 0);
  EXPECT_EQ(c->LabelOf(5), std::string(18, '9'));
}

TEST(SampleParse, SmallDataSets) {
  struct Case {
    int lines;
    int samples;
  } cases[] = {{0, 0}, {3, 0}, {6, 0}, {7, 1}, {10, 4}};
  for (const Case& k : cases) {
    auto c = Columns();
    std::vector<std::string> lines(static_cast<size_t>(k.lines), "2010/05/06 12:00:00.000,  1,  2,  3, 25.0");
    const SampleParse r = ParseSampleLines(lines, k.lines, *c);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.samplesRead, k.samples) << k.lines;
    EXPECT_EQ(r.haveFirst, k.samples > 0);
  }
}

TEST(SampleParse, LeadingInt) {
  struct Case {
    const char* text;
    int value;
  } cases[] = {{"25.3", 25}, {"-0.5", 0}, {" 12", 12}, {"  -7x", -7}, {"+3", 3}, {"x", 0}, {"", 0}, {"-", 0}};
  for (const Case& k : cases) EXPECT_EQ(LeadingInt(k.text), k.value) << k.text;
}

// ---------------------------------------------------------------- hand-over

TEST(HandOver, OneGCountFromTheFirstLine) {
  struct Case {
    const char* line;
    std::optional<int> count;
  } cases[] = {
      {"Start Year=2010 @1G=50", 50},
      {"Start Year=2010 @1G=100", 100},
      {"Start Year=2010", std::nullopt},
      {"Start Time=2010/05/06 12:00:00 @1G=10", std::nullopt},  // '@' beyond index 19
      {"Start@@@@@@@@@@@@@@@@@@@@@@@@@@@@@", std::nullopt},     // "@1G=" then no digits
      {"Start Year=2010 @1G=0", std::nullopt},                  // no divisor of 0
      {"Start @1G=5 and @1G=7", 5},
  };
  for (const Case& k : cases) EXPECT_EQ(OneGCount(k.line), k.count) << k.line;
  EXPECT_TRUE(IsDataSetStart("Start Year=2010"));
  EXPECT_FALSE(IsDataSetStart("Date,Xaxis"));
  EXPECT_FALSE(IsDataSetStart("Star"));
}

TEST(HandOver, LinesWithACommaAsTwentyFifthCharacter) {
  struct Case {
    const char* line;
    const char* handed;
  } cases[] = {
      {"2010/05/06 12:00:00.1234,1,2,3,25.0", "2010/05/06 12:00:00.124,1,2,3,25.0"},
      {"2010/05/06 12:00:00.123,1,2,3,25.0", "2010/05/06 12:00:00.123,1,2,3,25.0"},
      {"short", "short"},
      // Online lines from 100 s on: the elapsed seconds carried.
      {"2010/05/06 12:00:100.005,  1, -2, 10, 25.3", "2010/05/06 12:01:40.005,  1, -2, 10, 25.3"},
      {"2010/05/06 12:58:359.995,  1, -2, 10, 25.3", "2010/05/06 13:03:59.995,  1, -2, 10, 25.3"},
      {"2010/12/31 23:59:120.000,  1, -2, 10, 25.3", "2011/01/01 00:01:00.000,  1, -2, 10, 25.3"},
      {"2010/02/30 12:00:100.005,1", "2010/02/30 12:00:100.05,1"},  // no such date: the plain rule
  };
  for (const Case& c : cases) EXPECT_EQ(HandOverLine(c.line), c.handed);
}

// ---------------------------------------------------------------- chart

TEST(ChartGeometry, GridLabelsPerScaleDivisor) {
  struct Case {
    int divisor;
    int t;
    const char* label;
  } cases[] = {
      {10, -100, "10G"},   {10, -10, "1G"},     {10, 0, "0G"},       {10, 10, "-1G"}, {10, 100, "-10G"},
      {1, -10, "10G"},     {2, -10, "5G"},      {5, -30, "6G"},      {5, 30, "-6G"},  {50, -10, "0.20G"},
      {50, 10, "-0.20G"},  {50, -100, "2.0G"},  {50, 60, "-1.20G"},  {50, 0, "0.0G"}, {100, -10, "0.10G"},
      {100, 10, "-0.10G"}, {100, -100, "1.0G"}, {100, 90, "-0.90G"}, {0, -10, "10G"},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(GridGLabel(k.t, k.divisor), QString::fromUtf8(k.label)) << k.divisor << " " << k.t;
  }
  EXPECT_EQ(TemperatureLabel(-40), QStringLiteral("40℃"));
  EXPECT_EQ(TemperatureLabelX(-40), 40);
  EXPECT_EQ(TemperatureLabel(40), QStringLiteral("-40℃"));
  EXPECT_EQ(TemperatureLabelX(40), 35);
  EXPECT_EQ(TemperatureLabelX(0), 40);
}

TEST(ChartGeometry, TimeScalesAndOffsets) {
  for (const TimeScaleItem& item : kTimeScaleItems) {
    EXPECT_EQ(item.step, item.dividend / 40) << item.text;
    EXPECT_EQ(FindTimeScaleItem(QString::fromUtf8(item.text)), &item);
  }
  EXPECT_EQ(FindTimeScaleItem(QStringLiteral(" ")), nullptr);
  EXPECT_EQ(FindTimeScaleItem(QStringLiteral("分 ")), nullptr);

  const TimeScale minute = {1, 10, 150};  // "分": 40 px a minute
  EXPECT_EQ(TimeOffset(90'000, minute), 60);
  EXPECT_EQ(TimeOffset(-90'000, minute), -60);
  EXPECT_EQ(TimeOffset(1'499, {1, 1, 300}), 4);  // truncated
  // "0.01秒": a division (40 px) is 8 ms, not 10.
  EXPECT_EQ(TimeOffset(8, {100, 10, 2}), 40);
  // Twelve hours at hundredths of a second do not overflow.
  EXPECT_EQ(TimeOffset(43'200'000, {100, 10, 2}), 216'000'000);
  // A step of 0 typed into the step field cannot divide by zero.
  EXPECT_EQ(TimeOffset(600, {1, 1, 0}), 600);
}

TEST(ChartGeometry, AverageStepNearTheEnd) {
  auto c = Columns();
  // Samples 3..30, 4 ms apart up to 20, then 40 ms apart.
  for (int i = 3; i <= 30; ++i) c->SampleTime[i] = i <= 20 ? i * 4 : 80 + (i - 20) * 40;
  const TimeScale s = {1, 1, 1};
  EXPECT_EQ(AverageStep(*c, 5, 3, 30, s), 4);
  EXPECT_EQ(AverageStep(*c, 15, 3, 30, s), (5 * 4 + 5 * 40) / 10);
  EXPECT_EQ(AverageStep(*c, 27, 3, 30, s), 40);  // three steps left: their average
  EXPECT_EQ(AverageStep(*c, 30, 3, 30, s), 40);  // the last sample: the steps before it
  EXPECT_EQ(AverageStep(*c, 3, 3, 3, s), 0);     // a single sample
}

TEST(ChartGeometry, TimeLabelTextsAndStatisticsPlace) {
  EXPECT_EQ(TimeLabelText("05/06 12:34:56.789", 100), QStringLiteral("↑12:34:56.78"));
  EXPECT_EQ(TimeLabelText("05/06 12:34:56.789", 1), QStringLiteral("↑12:34:56"));
  EXPECT_EQ(TimeLabelText("", 1), QStringLiteral("↑"));

  const QRect graph(100, 200, 800, 550);
  EXPECT_EQ(StatisticsWindowPlace({1024, 768}, graph, 161), QPoint(100 + 266, 200 - 161 + 20));
  EXPECT_EQ(StatisticsWindowPlace({1024, 760}, graph, 161), QPoint(366, 59));
  EXPECT_EQ(StatisticsWindowPlace({800, 600}, graph, 161), QPoint(100 + 133, 210));
}

// ---------------------------------------------------------------- statistics

TEST(Statistics, RangeOverrideAndEmptyRanges) {
  std::vector<int32_t> column(200, 0);
  for (int i = 100; i < 111; ++i) column[static_cast<size_t>(i)] = i - 104;  // -4 .. 6
  column[110] = 99;                                                          // the sample at the mark is not counted

  auto r = ComputeStatistics(column.data(), 100, 110, QStringLiteral("VOID"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->count, 10);
  EXPECT_EQ(r->max, 5);
  EXPECT_EQ(r->min, -4);
  EXPECT_EQ(r->average, 0);  // 0.5 truncated

  struct Override {
    const char* text;
    int average;
  } overrides[] = {{"5", 5},   {"-19", -19}, {"19", 19}, {"20", 0}, {"25", 0},
                   {"-20", 0}, {"abc", 0},   {"", 0},    {" 3", 3}};
  for (const Override& o : overrides) {
    auto v = ComputeStatistics(column.data(), 100, 110, QString::fromUtf8(o.text));
    ASSERT_TRUE(v);
    EXPECT_EQ(v->average, o.average) << o.text;
    EXPECT_EQ(v->max, 5);
  }

  std::vector<int32_t> tenths = {-1, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // average -0.1
  EXPECT_EQ(ComputeStatistics(tenths.data(), 0, 10, QStringLiteral("VOID"))->average, 0);
  std::vector<int32_t> big(70000, 9'999'999);  // the sum needs 64 bits
  EXPECT_EQ(ComputeStatistics(big.data(), 0, 70000, QStringLiteral("VOID"))->average, 9'999'999);

  EXPECT_FALSE(ComputeStatistics(column.data(), 100, 100, QStringLiteral("VOID")));
  EXPECT_FALSE(ComputeStatistics(column.data(), 100, 0, QStringLiteral("VOID")));
}

TEST(Statistics, LabelLines) {
  struct Case {
    StatLine which;
    int counts;
    int divisor;
    const char* text;
  } cases[] = {
      {StatLine::Max, 123, 10, "●最大値  :  12.300g    (123)dgt"},
      {StatLine::Min, -5, 10, "●最小値  : - 0.500g    (-5)dgt"},
      {StatLine::Average, 5, 10, "●平均値  :   0.500g    (5)dgt"},
      {StatLine::Average, 0, 10, "●平均値  :   0.000g    (0)dgt"},
      {StatLine::Max, 250, 100, "●最大値  :   2.500g    (250)dgt"},
      {StatLine::Max, 7, 1, "●最大値  :   7.000g    (7)dgt"},
      {StatLine::Min, -3, 2, "●最小値  : - 1.500g    (-3)dgt"},
      {StatLine::Max, 13, 5, "●最大値  :   2.600g    (13)dgt"},
      {StatLine::Max, 49, 50, "●最大値  :   0.980g    (49)dgt"},
      {StatLine::Max, 1234, 10, "●最大値  :  123.400g    (1234)dgt"},
  };
  for (const Case& k : cases) EXPECT_EQ(StatValueLine(k.which, k.counts, k.divisor), QString::fromUtf8(k.text));
  EXPECT_EQ(StatCountLine(10), QStringLiteral("●データ数  : 10個"));
  EXPECT_EQ(StatEmptyLine(StatLine::Average), QStringLiteral("●平均値  : ---"));
}
