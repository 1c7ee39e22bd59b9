// The analysis CSV and the summary of downloads from the emulated logger,
// checked against values computed here from the records the logger holds
// (not from the program's data lines): a year change, irregular records and
// each of the six 1 G counts. Also the time zone's marks, the other forms a
// data file takes, the way back for the graph, and pandas' one line.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "analysis/analysis_csv.h"
#include "analysis/recording.h"
#include "analysis/summary.h"
#include "base/codec.h"
#include "base/globals.h"
#include "base/kept_recordings.h"
#include "platform/registry.h"
#include "session/logger_session.h"
#include "sim/memory_link.h"
#include "sim/records.h"
#include "support/recorded_events.h"
#include "support/run_until.h"

namespace {

using kova::sim::RecordFieldsAt;
using kova::sim::RecordPlan;

std::vector<std::string> Split(const std::string& s, char c) {
  std::vector<std::string> out;
  size_t p = 0;
  for (;;) {
    const size_t q = s.find(c, p);
    out.push_back(s.substr(p, q == std::string::npos ? std::string::npos : q - p));
    if (q == std::string::npos) return out;
    p = q + 1;
  }
}

// The rows of an analysis CSV after its header, split into fields.
std::vector<std::vector<std::string>> Rows(const std::string& csv, std::vector<std::string>* comments = nullptr) {
  std::vector<std::vector<std::string>> rows;
  bool header = false;
  for (const std::string& line : Split(csv, '\n')) {
    if (line.empty()) continue;
    if (line.rfind("\xEF\xBB\xBF", 0) == 0 || line[0] == '#') {
      if (comments) comments->push_back(line);
      continue;
    }
    if (!header) {
      header = true;
      EXPECT_EQ(line, kova::kAnalysisHeader);
      continue;
    }
    rows.push_back(Split(line, ','));
  }
  return rows;
}

// Decimals after the point of a field.
int DecimalsOf(const std::string& f) {
  const size_t dot = f.find('.');
  return dot == std::string::npos ? 0 : static_cast<int>(f.size() - dot - 1);
}

class Analysis : public ::testing::Test {
 protected:
  void SetUp() override {
    kova::SetKeptRootForTests(kept_.path());
    registry_.SetKey(kSerialCommKey, {{"\\Device\\VCP0", "COM1"}});
    registry_.SetKey(kLoggerKey, {{"FriendlyName", "USB Serial Port (COM1)"}});
    Registry = &registry_;
  }
  void TearDown() override { Registry = nullptr; }

  // The lines a download of `plan` lists, with the logger's scale `scale`.
  std::vector<std::string> Download(const RecordPlan& plan, const std::string& scale) {
    kova::sim::Options options;
    options.records = plan;
    options.settings.scale = scale;
    auto link = std::make_unique<kova::sim::MemoryLink>(options);
    kova::sim::MemoryLink* logger = link.get();
    RecordedEvents events;
    LoggerSession session(std::move(link), events);
    session.Start();
    EXPECT_TRUE(RunUntil([&] { return session.LinkUp == 1 && !session.ApdComPort1->Open() && logger->Received() == "mmpp"; }));
    session.StartDownload(kova::kDownloadD);
    EXPECT_TRUE(RunUntil([&] { return !session.DownloadActive() && !session.ApdComPort1->Open(); }));
    return session.ReplyArea.Lines();
  }

  QTemporaryDir kept_;
  MemoryRegistry registry_;
};

// Across the new year, a quarter second apart, two records whose time does
// not run forward (one repeats the time before it, one lies a minute back)
// and one whose hundredths are out of range.
RecordPlan YearChangePlan() {
  RecordPlan plan;
  plan.count = 900;
  plan.start = {2010, 12, 31, 23, 57, 0, 0};
  plan.step = std::chrono::milliseconds(1250);
  plan.hundredths = true;
  plan.repeat_at = {100};
  plan.back_at = {300};
  plan.bad_hundredths_at = {502};
  return plan;
}

TEST_F(Analysis, TheAnalysisCsvOfADownloadHoldsTheLoggersValuesForEachOneGCount) {
  const RecordPlan plan = YearChangePlan();
  const QTimeZone berlin("Europe/Berlin");
  ASSERT_TRUE(berlin.isValid());
  // The logger's scale codes and the counts that make 1 G.
  const struct {
    const char* scale;
    int oneG;
  } scales[] = {{"01", 100}, {"02", 50}, {"10", 10}, {"20", 5}, {"50", 2}, {"00", 1}};
  for (const auto& sc : scales) {
    SCOPED_TRACE(sc.scale);
    const kova::RecordingRead read = kova::RecordingFromLines(Download(plan, sc.scale));
    ASSERT_TRUE(read.recording) << read.error;
    const kova::Recording& rec = *read.recording;
    ASSERT_EQ(rec.oneG, sc.oneG);
    const auto rows = Rows(kova::AnalysisCsv(rec, berlin));
    ASSERT_EQ(rows.size(), static_cast<size_t>(plan.count));
    const kova::sim::CivilTime t0 = RecordFieldsAt(plan, 0).time;
    const double start = static_cast<double>(kova::sim::ToMillis(t0));
    for (long i = 0; i < plan.count; ++i) {
      SCOPED_TRACE(i);
      const auto f = RecordFieldsAt(plan, i);
      const auto& row = rows[static_cast<size_t>(i)];
      ASSERT_EQ(row.size(), 8u);
      // The record's own time (hundredths of 100 and more read as they stand).
      const int ms = f.hundredths >= 100 ? f.hundredths * 10 : f.time.millisecond;
      const int64_t own = kova::sim::ToMillis({f.time.year, f.time.month, f.time.day, f.time.hour, f.time.minute,
                                               f.time.second, 0}) + ms;
      const kova::sim::CivilTime c = kova::sim::FromMillis(own);
      char iso[64];
      std::snprintf(iso, sizeof iso, "%04d-%02d-%02dT%02d:%02d:%02d.%03d+01:00", c.year, c.month, c.day, c.hour, c.minute,
                    c.second, c.millisecond);
      EXPECT_EQ(row[0], iso);
      EXPECT_DOUBLE_EQ(std::strtod(row[1].c_str(), nullptr), (static_cast<double>(own) - start) / 1000.0);
      const int values[3] = {f.x, f.y, f.z};
      for (int a = 0; a < 3; ++a) {
        EXPECT_NEAR(std::strtod(row[2 + a].c_str(), nullptr), static_cast<double>(values[a]) / sc.oneG, 1e-12);
        // Exact: no more decimals than the 1 G count needs.
        EXPECT_LE(DecimalsOf(row[2 + a]), sc.oneG >= 50 ? 2 : 1) << row[2 + a];
      }
      const double r = std::sqrt(double(f.x) * f.x + double(f.y) * f.y + double(f.z) * f.z) / sc.oneG;
      EXPECT_NEAR(std::strtod(row[5].c_str(), nullptr), r, 0.00005 + 1e-12);
      EXPECT_NEAR(std::strtod(row[6].c_str(), nullptr), f.temp_tenths / 10.0, 1e-9);
      // Only the records whose own time does not run forward, and the one
      // whose hundredths are out of range; not every record after them.
      const bool irregular = i == 100 || i == 300 || i == 502;
      EXPECT_EQ(row[7], irregular ? "1" : "0");
    }
  }
}

TEST_F(Analysis, TheSummaryAgreesWithAComputationOnTheLoggersRecords) {
  const RecordPlan plan = YearChangePlan();
  const kova::RecordingRead read = kova::RecordingFromLines(Download(plan, "10"));
  ASSERT_TRUE(read.recording) << read.error;
  for (const double level : {2.0, 9.0, 13.5}) {
    SCOPED_TRACE(level);
    kova::SummaryOptions options;
    options.levelG = level;
    options.aboveC = 30.0;
    options.belowC = -10.0;
    const kova::Summary s = kova::Summarize(*read.recording, options);

    // Here: every record's values from the plan, in G.
    const long n = plan.count;
    double minX = 1e9, maxX = -1e9, sumX = 0, sqX = 0, peakX = 0, sumR = 0, maxR = 0;
    double minT = 1e9, maxT = -1e9, sumT = 0;
    struct Run {
      long first, last;
      double peakR;
    };
    std::vector<Run> runs;
    for (long i = 0; i < n; ++i) {
      const auto f = RecordFieldsAt(plan, i);
      const double x = f.x / 10.0;
      minX = std::min(minX, x);
      maxX = std::max(maxX, x);
      sumX += x;
      sqX += x * x;
      if (std::fabs(x) > std::fabs(peakX)) peakX = x;
      const double r = std::sqrt(double(f.x) * f.x + double(f.y) * f.y + double(f.z) * f.z) / 10.0;
      sumR += r;
      maxR = std::max(maxR, r);
      const double t = f.temp_tenths / 10.0;
      minT = std::min(minT, t);
      maxT = std::max(maxT, t);
      sumT += t;
      if (r > level) {
        if (!runs.empty() && runs.back().last == i - 1) {
          runs.back().last = i;
          runs.back().peakR = std::max(runs.back().peakR, r);
        } else {
          runs.push_back({i, i, r});
        }
      }
    }
    EXPECT_EQ(s.samples, n);
    EXPECT_EQ(s.irregular, 3);
    EXPECT_DOUBLE_EQ(s.x.min / 10.0, minX);
    EXPECT_DOUBLE_EQ(s.x.max / 10.0, maxX);
    EXPECT_NEAR(s.x.mean / 10.0, sumX / n, 1e-9);
    EXPECT_NEAR(s.x.rms / 10.0, std::sqrt(sqX / n), 1e-9);
    EXPECT_DOUBLE_EQ(s.x.peak / 10.0, peakX);
    EXPECT_NEAR(s.r.mean / 10.0, sumR / n, 1e-9);
    EXPECT_NEAR(s.r.max / 10.0, maxR, 1e-9);
    EXPECT_NEAR(s.tempMinCenti / 100.0, minT, 1e-9);
    EXPECT_NEAR(s.tempMaxCenti / 100.0, maxT, 1e-9);
    EXPECT_NEAR(s.tempMean, sumT / n, 1e-9);
    EXPECT_EQ(s.typicalStepMs, 1250);
    ASSERT_EQ(s.events.size(), runs.size());
    for (size_t k = 0; k < runs.size(); ++k) {
      EXPECT_EQ(s.events[k].first, runs[k].first);
      EXPECT_EQ(s.events[k].last, runs[k].last);
      EXPECT_NEAR(s.events[k].peakR / 10.0, runs[k].peakR, 1e-9);
    }
  }
}

TEST(AnalysisTimes, RepeatedAndSkippedHoursAreMarkedAndTheOrderTellsTheOffset) {
  const QTimeZone berlin("Europe/Berlin");
  ASSERT_TRUE(berlin.isValid());
  auto sample = [](int month, int day, int hour, int minute) {
    kova::Sample s;
    s.localMs = kova::LocalMsOf(2010, month, day, hour, minute, 0, 0);
    return s;
  };
  // 31 October 2010: at 03:00 summer time the clocks went back to 02:00.
  kova::Recording back;
  back.oneG = 10;
  back.samples = {sample(10, 31, 1, 50), sample(10, 31, 2, 30), sample(10, 31, 2, 50), sample(10, 31, 2, 10),
                  sample(10, 31, 2, 40), sample(10, 31, 3, 10)};
  const kova::ZoneOffsets z = kova::OffsetsIn(back, berlin);
  EXPECT_EQ(z.offsetSeconds, (std::vector<int>{7200, 7200, 7200, 3600, 3600, 3600}));
  EXPECT_EQ(z.ambiguous, 4);
  EXPECT_EQ(z.skipped, 0);
  std::vector<std::string> comments;
  const auto rows = Rows(kova::AnalysisCsv(back, berlin), &comments);
  EXPECT_EQ(rows[3][0], "2010-10-31T02:10:00.000+01:00");
  bool marked = false;
  for (const auto& c : comments) marked = marked || c.rfind("# ambiguous_times: 4 samples from 2010-10-31T02:30", 0) == 0;
  EXPECT_TRUE(marked);

  // 28 March 2010: 02:00 became 03:00; a clock that did not follow skips nothing.
  kova::Recording gap;
  gap.oneG = 10;
  gap.samples = {sample(3, 28, 1, 59), sample(3, 28, 2, 30), sample(3, 28, 3, 0)};
  const kova::ZoneOffsets g = kova::OffsetsIn(gap, berlin);
  EXPECT_EQ(g.offsetSeconds, (std::vector<int>{3600, 3600, 7200}));
  EXPECT_EQ(g.skipped, 1);
  EXPECT_EQ(g.ambiguous, 0);
}

TEST(AnalysisFiles, EachFormOfADataFileGivesItsSamplesAndTheWayBackKeepsThem) {
  const std::string marker = kova::Cp932("//↓Irregular Record //");
  // A capture started at 09:05:30: its lines count seconds from 09:05, past 99.
  const std::vector<std::string> capture = {
      "Start Time=2010/05/06 09:05:30 @1G=50", "X=00005 Y=-0003 Z=00012 deg C p=23.45",
      "2010/05/06 09:05:00.005,  1, -2,  3, 23.4", "2010/05/06 09:05:125.010,  4,  5,-128,-1.20",
      "End=>2010/05/06 09:07:36"};
  const kova::RecordingRead c = kova::RecordingFromLines(capture);
  ASSERT_TRUE(c.recording) << c.error;
  ASSERT_EQ(c.recording->samples.size(), 2u);
  EXPECT_EQ(c.recording->kind, kova::RecordingKind::Capture);
  EXPECT_EQ(c.recording->oneG, 50);
  EXPECT_EQ(kova::LocalText(c.recording->samples[0].localMs), "2010-05-06 09:05:30.005");
  EXPECT_EQ(kova::LocalText(c.recording->samples[1].localMs), "2010-05-06 09:07:35.010");
  EXPECT_EQ(c.recording->samples[1].tempCenti, -120);
  EXPECT_EQ(c.recording->samples[1].z, -128);

  // A download: the logger's own line, a marked line that lost the first
  // digit of its year after the new year, hundredths of 160, a tenths
  // character that is no digit.
  std::string flagged = "2011/01/01 00:00:01.000, -5, -4, -3, 25.8, 5";
  flagged[0] = static_cast<char>(0x81);
  const std::vector<std::string> download = {"Start Year=2010 @1G=10",
                                             "date time,x(G),y(G),z(G),temperature(C)",
                                             "OK",
                                             "2010/12/31 23:59:59.990,  1,  2,  3, -0.4",
                                             marker,
                                             flagged,
                                             "2011/01/01 00:00:02.1605,  0,  0, 10,  3.A"};
  const kova::RecordingRead d = kova::RecordingFromLines(download);
  ASSERT_TRUE(d.recording) << d.error;
  const auto& s = d.recording->samples;
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(d.recording->otherLines, 1);
  EXPECT_EQ(d.recording->markerLines, 1);
  EXPECT_EQ(s[0].tempCenti, -40);
  EXPECT_EQ(kova::LocalText(s[1].localMs), "2011-01-01 00:00:01.000");
  EXPECT_TRUE(s[1].irregular);
  EXPECT_EQ(kova::LocalText(s[2].localMs), "2011-01-01 00:00:03.605");
  EXPECT_TRUE(s[2].irregular);
  EXPECT_FALSE(s[2].hasTemp);

  // Through the analysis CSV and back, and back again to a data set.
  const std::string csv = kova::AnalysisCsv(*d.recording, QTimeZone::utc());
  ASSERT_TRUE(kova::IsAnalysisCsv(csv));
  const kova::RecordingRead again = kova::RecordingFromBytes(csv);
  ASSERT_TRUE(again.recording) << again.error;
  const kova::RecordingRead lines = kova::RecordingFromLines(kova::DataSetLines(*again.recording));
  ASSERT_TRUE(lines.recording) << lines.error;
  for (const kova::Recording* r : {&*again.recording, &*lines.recording}) {
    ASSERT_EQ(r->samples.size(), s.size());
    EXPECT_EQ(r->oneG, 10);
    for (size_t i = 0; i < s.size(); ++i) {
      EXPECT_EQ(r->samples[i].localMs, s[i].localMs);
      EXPECT_EQ(r->samples[i].x, s[i].x);
      EXPECT_EQ(r->samples[i].z, s[i].z);
      EXPECT_EQ(r->samples[i].hasTemp, s[i].hasTemp);
      EXPECT_EQ(r->samples[i].irregular, s[i].irregular);
    }
  }
  EXPECT_EQ(again.recording->samples[0].tempCenti, -40);

  // Fields as the decoder prints them before it pads them with zeros.
  const kova::RecordingRead blanks = kova::RecordingFromLines(
      {"Start Year=2010 @1G=10", "h", "2010/ 1/ 2  3: 4: 5. 60,  1,  2,  3, 20.5"});
  ASSERT_TRUE(blanks.recording) << blanks.error;
  ASSERT_EQ(blanks.recording->samples.size(), 1u);
  EXPECT_EQ(kova::LocalText(blanks.recording->samples[0].localMs), "2010-01-02 03:04:05.060");

  // What is no data set says where.
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"hello"}, std::vector<std::string>{"Start Year=2010 @1G=10", "h",
                                                                    "2010/12/31 23:59:59.990,  1,  x,  3, -0.4"}}) {
    const kova::RecordingRead r = kova::RecordingFromLines(bad);
    EXPECT_FALSE(r.recording);
    EXPECT_EQ(r.errorLine, static_cast<int>(bad.size()));
    EXPECT_FALSE(r.error.empty());
  }
}

TEST(AnalysisValues, GValuesAreExactDecimalsOfTheCounts) {
  const struct {
    int64_t counts;
    int oneG;
    const char* text;
  } cases[] = {{-5, 10, "-0.5"}, {127, 100, "1.27"}, {-128, 50, "-2.56"}, {3, 2, "1.5"},  {-1, 5, "-0.2"},
               {7, 1, "7.0"},    {1, 8, "0.125"},   {1, 3, "0.333333"},  {-2, 3, "-0.666667"}, {0, 100, "0.00"}};
  for (const auto& c : cases) EXPECT_EQ(kova::GText(c.counts, c.oneG), c.text) << c.counts << "/" << c.oneG;
  EXPECT_EQ(kova::CentiText(-40), "-0.4");
  EXPECT_EQ(kova::CentiText(2345), "23.45");
}

TEST_F(Analysis, PandasReadsTheFileWithItsOneLine) {
  const kova::RecordingRead read = kova::RecordingFromLines(Download(YearChangePlan(), "02"));
  ASSERT_TRUE(read.recording);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("a.csv"));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  const std::string csv = kova::AnalysisCsv(*read.recording, QTimeZone("Asia/Tokyo"));
  f.write(csv.data(), static_cast<qint64>(csv.size()));
  f.close();
  QProcess python;
  python.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral("-c"),
                QStringLiteral("import sys, pandas as pd\n"
                               "df = pd.read_csv(sys.argv[1], comment='#', parse_dates=['time'])\n"
                               "print(len(df), df['time'].dt.tz is not None, df.dtypes['x_g'], df['irregular'].sum(),"
                               " df['time'].iloc[-1].isoformat())\n"),
                path});
  ASSERT_TRUE(python.waitForFinished(120'000));
  ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
  EXPECT_EQ(python.readAllStandardOutput().trimmed().toStdString(),
            "900 True float64 3 2011-01-01T00:15:43.750000+09:00");
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
