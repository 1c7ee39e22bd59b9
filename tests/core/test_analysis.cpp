// The analysis CSV and the summary of downloads from the emulated logger,
// checked against values computed here from the records the logger holds
// (not from the program's data lines): a year change, irregular records,
// the fifth value and each of the six 1 G counts; one UTC offset per
// recording across summer-time changes (the C library's zone rules as the
// second opinion); damaged records; events that end at gaps. Also the other
// forms a data file takes, the way back for the graph, and pandas' one line.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "analysis/analysis_csv.h"
#include "analysis/recording.h"
#include "analysis/summary.h"
#include "analysis/utc_offset.h"
#include "base/codec.h"
#include "base/globals.h"
#include "base/kept_recordings.h"
#include "base/text_file.h"
#include "platform/registry.h"
#include "platform/sha256.h"
#include "session/logger_session.h"
#include "sim/memory_link.h"
#include "sim/records.h"
#include "support/libc_offset.h"
#include "support/recorded_events.h"
#include "support/run_until.h"

namespace {

// A second digest, by Qt's own implementation.
std::string QtSha256(std::string_view bytes) {
  return QCryptographicHash::hash(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())),
                                  QCryptographicHash::Sha256)
      .toHex()
      .toStdString();
}

using kova::sim::CivilTime;
using kova::sim::RecordFieldsAt;
using kova::sim::RecordPlan;
using kova::sim::ToMillis;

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
      EXPECT_EQ(line.rfind(kova::kAnalysisHeader, 0), 0u) << line;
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

// The true median, computed plainly.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A record's own time, milliseconds of the logger's calendar: hundredths of
// 100 and more read as they stand.
int64_t OwnMillis(const kova::sim::RecordFields& f) {
  const int ms = f.hundredths >= 100 ? f.hundredths * 10 : f.time.millisecond;
  return ToMillis({f.time.year, f.time.month, f.time.day, f.time.hour, f.time.minute, f.time.second, 0}) + ms;
}

// "2010-03-28T01:50:00.000+01:00" as the instant (UTC milliseconds) and its offset in seconds.
bool ParseInstant(const std::string& iso, int64_t& utcMs, int& offset) {
  CivilTime t;
  int oh = 0, om = 0;
  char sign = 0;
  if (std::sscanf(iso.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3d%c%2d:%2d", &t.year, &t.month, &t.day, &t.hour, &t.minute,
                  &t.second, &t.millisecond, &sign, &oh, &om) != 10) {
    return false;
  }
  offset = (sign == '-' ? -1 : 1) * (oh * 3600 + om * 60);
  utcMs = ToMillis(t) - offset * 1000LL;
  return true;
}

std::string Item(const std::vector<std::string>& comments, const std::string& key) {
  for (const std::string& c : comments) {
    const size_t at = c.find("# " + key + ": ");
    if (at != std::string::npos) return c.substr(at + key.size() + 4);
  }
  return "(none)";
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

  kova::Recording Downloaded(const RecordPlan& plan, const std::string& scale = "10") {
    const kova::RecordingRead read = kova::RecordingFromLines(Download(plan, scale));
    EXPECT_TRUE(read.recording) << read.error;
    return read.recording ? *read.recording : kova::Recording{};
  }

  QTemporaryDir kept_;
  MemoryRegistry registry_;
};

// Across the new year, a quarter second apart, two records whose time does
// not run forward (one repeats the time before it, one lies a minute back)
// and one whose hundredths are out of range; every record has a fifth value.
RecordPlan YearChangePlan() {
  RecordPlan plan;
  plan.count = 900;
  plan.start = {2010, 12, 31, 23, 57, 0, 0};
  plan.step = std::chrono::milliseconds(1250);
  plan.hundredths = true;
  plan.fifth = true;
  plan.repeat_at = {100};
  plan.back_at = {300};
  plan.bad_hundredths_at = {502};
  return plan;
}

TEST_F(Analysis, TheAnalysisCsvOfADownloadHoldsTheLoggersValuesForEachOneGCount) {
  const RecordPlan plan = YearChangePlan();
  const QTimeZone berlin("Europe/Berlin");
  ASSERT_TRUE(berlin.isValid());
  // The rest level of each axis: the median of the logger's values.
  std::vector<double> xs, ys, zs;
  for (long i = 0; i < plan.count; ++i) {
    const auto f = RecordFieldsAt(plan, i);
    xs.push_back(f.x);
    ys.push_back(f.y);
    zs.push_back(f.z);
  }
  const double rest[3] = {Median(xs), Median(ys), Median(zs)};
  // The logger's scale codes and the counts that make 1 G.
  const struct {
    const char* scale;
    int oneG;
  } scales[] = {{"01", 100}, {"02", 50}, {"10", 10}, {"20", 5}, {"50", 2}, {"00", 1}};
  for (const auto& sc : scales) {
    SCOPED_TRACE(sc.scale);
    const kova::Recording rec = Downloaded(plan, sc.scale);
    ASSERT_EQ(rec.oneG, sc.oneG);
    const auto rows = Rows(kova::AnalysisCsv(rec, kova::ChooseOffset(rec, {}, berlin)));
    ASSERT_EQ(rows.size(), static_cast<size_t>(plan.count));
    const double start = static_cast<double>(OwnMillis(RecordFieldsAt(plan, 0)));
    for (long i = 0; i < plan.count; ++i) {
      SCOPED_TRACE(i);
      const auto f = RecordFieldsAt(plan, i);
      const auto& row = rows[static_cast<size_t>(i)];
      ASSERT_EQ(row.size(), 10u);
      const int64_t own = OwnMillis(f);
      const kova::sim::CivilTime c = kova::sim::FromMillis(own);
      char iso[64];
      std::snprintf(iso, sizeof iso, "%04d-%02d-%02dT%02d:%02d:%02d.%03d+01:00", c.year, c.month, c.day, c.hour, c.minute,
                    c.second, c.millisecond);
      EXPECT_EQ(row[0], iso);
      EXPECT_DOUBLE_EQ(std::strtod(row[1].c_str(), nullptr), (static_cast<double>(own) - start) / 1000.0);
      const int values[3] = {f.x, f.y, f.z};
      double dynamic = 0;
      for (int a = 0; a < 3; ++a) {
        EXPECT_NEAR(std::strtod(row[2 + a].c_str(), nullptr), static_cast<double>(values[a]) / sc.oneG, 1e-12);
        // Exact: no more decimals than the 1 G count needs.
        EXPECT_LE(DecimalsOf(row[2 + a]), sc.oneG >= 50 ? 2 : 1) << row[2 + a];
        dynamic += (values[a] - rest[a]) * (values[a] - rest[a]);
      }
      const double r = std::sqrt(double(f.x) * f.x + double(f.y) * f.y + double(f.z) * f.z) / sc.oneG;
      EXPECT_NEAR(std::strtod(row[5].c_str(), nullptr), r, 0.00005 + 1e-12);
      EXPECT_NEAR(std::strtod(row[6].c_str(), nullptr), std::sqrt(dynamic) / sc.oneG, 0.00005 + 1e-12);
      EXPECT_NEAR(std::strtod(row[7].c_str(), nullptr), f.temp_tenths / 10.0, 1e-9);
      // Only the records whose own time does not run forward, and the one
      // whose hundredths are out of range; not every record after them.
      const bool irregular = i == 100 || i == 300 || i == 502;
      EXPECT_EQ(row[8], irregular ? "1" : "0");
      EXPECT_EQ(row[9], std::to_string(std::max(f.fifth, 0)));
    }
  }
}

// The records' times and values as the logger holds them, for a summary computed here.
struct Truth {
  std::vector<int64_t> ms;
  std::vector<int> x, y, z, temp;
};

Truth TruthOf(const RecordPlan& plan) {
  Truth t;
  for (long i = 0; i < plan.count; ++i) {
    const auto f = RecordFieldsAt(plan, i);
    t.ms.push_back(OwnMillis(f));
    t.x.push_back(f.x);
    t.y.push_back(f.y);
    t.z.push_back(f.z);
    t.temp.push_back(f.temp_tenths);
  }
  return t;
}

TEST_F(Analysis, TheSummaryAgreesWithAComputationOnTheLoggersRecords) {
  const RecordPlan plan = YearChangePlan();
  const kova::Recording rec = Downloaded(plan);
  const Truth t = TruthOf(plan);
  const size_t n = t.ms.size();
  // The typical step: the median of the forward steps; a gap is a step longer than twice it.
  std::vector<double> forward;
  for (size_t i = 1; i < n; ++i) {
    if (t.ms[i] > t.ms[i - 1]) forward.push_back(static_cast<double>(t.ms[i] - t.ms[i - 1]));
  }
  const double typical = Median(forward);
  auto holds = [&](size_t i) {
    const double step = i + 1 < n ? static_cast<double>(t.ms[i + 1] - t.ms[i]) : 0;
    return step > 0 && step <= 2 * typical ? step : typical;
  };
  const double rest[3] = {Median({t.x.begin(), t.x.end()}), Median({t.y.begin(), t.y.end()}), Median({t.z.begin(), t.z.end()})};
  for (const double level : {2.0, 9.0, 13.5}) {
    for (const kova::EventSignal on : {kova::EventSignal::Resultant, kova::EventSignal::Dynamic}) {
      SCOPED_TRACE(level);
      kova::SummaryOptions options;
      options.levelG = level;
      options.aboveC = 30.0;
      options.belowC = -10.0;
      options.on = on;
      const kova::Summary s = kova::Summarize(rec, options);

      double minX = 1e9, maxX = -1e9, sumX = 0, sqX = 0, peakX = 0, sumR = 0, maxR = 0, sumD = 0, sqD = 0, maxD = 0;
      double minT = 1e9, maxT = -1e9, sumT = 0, above = 0;
      struct Run {
        size_t first, last;
        double peakR, durationMs;
      };
      std::vector<Run> runs;
      for (size_t i = 0; i < n; ++i) {
        const double x = t.x[i] / 10.0;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        sumX += x;
        sqX += x * x;
        if (std::fabs(x) > std::fabs(peakX)) peakX = x;
        const double r = std::sqrt(double(t.x[i]) * t.x[i] + double(t.y[i]) * t.y[i] + double(t.z[i]) * t.z[i]) / 10.0;
        const double d = std::sqrt((t.x[i] - rest[0]) * (t.x[i] - rest[0]) + (t.y[i] - rest[1]) * (t.y[i] - rest[1]) +
                                   (t.z[i] - rest[2]) * (t.z[i] - rest[2])) /
                         10.0;
        sumR += r;
        maxR = std::max(maxR, r);
        sumD += d;
        sqD += d * d;
        maxD = std::max(maxD, d);
        const double temp = t.temp[i] / 10.0;
        minT = std::min(minT, temp);
        maxT = std::max(maxT, temp);
        sumT += temp;
        if (temp > 30.0) above += holds(i);
        const double signal = on == kova::EventSignal::Dynamic ? d : r;
        if (signal > level) {
          const bool gapBefore = i > 0 && static_cast<double>(t.ms[i] - t.ms[i - 1]) > 2 * typical;
          if (!runs.empty() && runs.back().last == i - 1 && !gapBefore) {
            runs.back().last = i;
            runs.back().peakR = std::max(runs.back().peakR, r);
          } else {
            runs.push_back({i, i, r, 0});
          }
          runs.back().durationMs = static_cast<double>(t.ms[i] - t.ms[runs.back().first]) + holds(i);
        }
      }
      const double meanX = sumX / n;
      double aboutMean = 0;
      for (size_t i = 0; i < n; ++i) aboutMean += (t.x[i] / 10.0 - meanX) * (t.x[i] / 10.0 - meanX);
      EXPECT_EQ(s.samples, static_cast<int>(n));
      EXPECT_EQ(s.irregular, 3);
      EXPECT_DOUBLE_EQ(s.x.min / 10.0, minX);
      EXPECT_DOUBLE_EQ(s.x.max / 10.0, maxX);
      EXPECT_NEAR(s.x.mean / 10.0, meanX, 1e-9);
      EXPECT_NEAR(s.x.rms / 10.0, std::sqrt(sqX / n), 1e-9);
      EXPECT_NEAR(s.x.rmsAboutMean / 10.0, std::sqrt(aboutMean / n), 1e-9);
      EXPECT_DOUBLE_EQ(s.x.peak / 10.0, peakX);
      EXPECT_NEAR(s.r.mean / 10.0, sumR / n, 1e-9);
      EXPECT_NEAR(s.r.max / 10.0, maxR, 1e-9);
      EXPECT_NEAR(s.d.mean / 10.0, sumD / n, 1e-9);
      EXPECT_NEAR(s.d.rms / 10.0, std::sqrt(sqD / n), 1e-9);
      EXPECT_NEAR(s.d.max / 10.0, maxD, 1e-9);
      EXPECT_EQ(s.rest.x, rest[0]);
      EXPECT_EQ(s.rest.z, rest[2]);
      EXPECT_NEAR(s.tempMinCenti / 100.0, minT, 1e-9);
      EXPECT_NEAR(s.tempMaxCenti / 100.0, maxT, 1e-9);
      EXPECT_NEAR(s.tempMean, sumT / n, 1e-9);
      EXPECT_NEAR(s.msAbove, above, 1e-6);
      EXPECT_EQ(s.typicalStepMs, typical);
      EXPECT_EQ(s.gaps, 1);  // the record after the one a minute back
      ASSERT_EQ(s.events.size(), runs.size());
      for (size_t k = 0; k < runs.size(); ++k) {
        EXPECT_EQ(s.events[k].first, static_cast<int>(runs[k].first));
        EXPECT_EQ(s.events[k].last, static_cast<int>(runs[k].last));
        EXPECT_NEAR(s.events[k].peakR / 10.0, runs[k].peakR, 1e-9);
        EXPECT_DOUBLE_EQ(s.events[k].durationMs, runs[k].durationMs);
      }
    }
  }
}

// A recording every 10 minutes through the night a summer time begins or
// ends, in three zones (Lord Howe moves by half an hour): every time takes
// the offset in force at the first sample (the C library's, here), and each
// time less the first is the logger's own step, as elapsed_s says.
TEST_F(Analysis, EveryTimeOfARecordingTakesOneOffsetThroughSummerTimeChanges) {
  const struct {
    const char* zone;
    CivilTime night;  // 22:00 the evening before the change
  } changes[] = {{"Europe/Berlin", {2010, 3, 27, 22, 0, 0, 0}},      {"Europe/Berlin", {2010, 10, 30, 22, 0, 0, 0}},
                 {"America/New_York", {2010, 3, 13, 22, 0, 0, 0}},   {"America/New_York", {2010, 11, 6, 22, 0, 0, 0}},
                 {"Australia/Lord_Howe", {2010, 4, 3, 22, 0, 0, 0}}, {"Australia/Lord_Howe", {2010, 10, 2, 22, 0, 0, 0}}};
  for (const auto& c : changes) {
    SCOPED_TRACE(std::string(c.zone) + " " + kova::sim::FormatClock(c.night));
    RecordPlan plan;
    plan.count = 49;  // to 06:00
    plan.start = c.night;
    plan.step = std::chrono::minutes(10);
    const kova::Recording rec = Downloaded(plan);
    const QTimeZone zone(c.zone);
    ASSERT_TRUE(zone.isValid());
    const int first = LibcOffset(c.zone, c.night);
    // The offset the computer's zone gives, one given, and another zone's at the first sample.
    const struct {
      kova::OffsetChoice choice;
      int offset;
    } choices[] = {{{}, first},
                   {{32400, QTimeZone()}, 32400},
                   {{std::nullopt, QTimeZone("America/Sao_Paulo")}, LibcOffset("America/Sao_Paulo", c.night)}};
    for (const auto& choice : choices) {
      std::vector<std::string> comments;
      const auto rows = Rows(kova::AnalysisCsv(rec, kova::ChooseOffset(rec, choice.choice, zone)), &comments);
      ASSERT_EQ(rows.size(), 49u);
      EXPECT_EQ(Item(comments, "utc_offset"), kova::OffsetText(choice.offset));
      int64_t firstInstant = 0;
      for (size_t i = 0; i < rows.size(); ++i) {
        int64_t instant = 0;
        int offset = 0;
        ASSERT_TRUE(ParseInstant(rows[i][0], instant, offset)) << rows[i][0];
        EXPECT_EQ(offset, choice.offset) << rows[i][0];
        if (i == 0) firstInstant = instant;
        const int64_t logger = ToMillis(RecordFieldsAt(plan, static_cast<long>(i)).time) - ToMillis(plan.start);
        EXPECT_EQ(instant - firstInstant, logger) << rows[i][0];
        EXPECT_DOUBLE_EQ(std::strtod(rows[i][1].c_str(), nullptr) * 1000, static_cast<double>(logger));
      }
    }
    const std::string source = kova::ChooseOffset(rec, {}, zone).source;
    EXPECT_NE(source.find(c.zone), std::string::npos) << source;
    EXPECT_NE(source.find("first sample, " + kova::IsoTime(kova::LocalMsOf(c.night.year, c.night.month, c.night.day, 22, 0, 0, 0), 0).substr(0, 23)),
              std::string::npos)
        << source;
  }
}

// An erased record (sixteen F: month 15, hour 31) and records whose dates
// cannot be (31 April, second 62, 29 February 2022) among good ones: each is
// kept without a time, irregular, named by its line; the others keep their
// own times (no year turned by the erased month) and are summarised.
TEST_F(Analysis, DamagedRecordsAreKeptWithoutATimeAndTheRestIsAnalysed) {
  RecordPlan plan;
  plan.count = 201;
  plan.start = {2022, 2, 28, 23, 58, 0, 0};
  plan.step = std::chrono::seconds(1);
  plan.raw_at = {{100, "FFFFFFFFFFFFFFFF"}};
  plan.time_at = {{40, {2022, 4, 31, 23, 58, 40, 0}}, {60, {2022, 2, 28, 23, 59, 62, 0}}, {110, {2022, 2, 29, 0, 0, 50, 0}}};
  const std::vector<std::string> lines = Download(plan, "10");
  const kova::Recording rec = *kova::RecordingFromLines(lines).recording;
  // Each damaged record by the line of the data file that holds it (the
  // decoder marks every record after the second 62 as irregular).
  const std::vector<std::pair<long, std::string>> damaged = {
      {40, "2022/04/31 "}, {60, "23:59:62."}, {100, "/15/31 31:63:63"}, {110, "/02/29 00:00:50"}};
  auto isDamaged = [&](long i) {
    return std::any_of(damaged.begin(), damaged.end(), [&](const auto& d) { return d.first == i; });
  };
  ASSERT_EQ(rec.samples.size(), 201u);
  ASSERT_EQ(rec.problems.size(), damaged.size());
  size_t p = 0;
  for (long i = 0; i < plan.count; ++i) {
    SCOPED_TRACE(i);
    const kova::Sample& s = rec.samples[static_cast<size_t>(i)];
    if (isDamaged(i)) {
      EXPECT_FALSE(s.timed);
      EXPECT_TRUE(s.irregular);
      const auto line = std::find_if(lines.begin(), lines.end(),
                                     [&](const std::string& l) { return l.find(damaged[p].second) != std::string::npos; });
      EXPECT_EQ(rec.problems[p].line, line - lines.begin() + 1);
      EXPECT_TRUE(rec.problems[p].kept);
      ++p;
      continue;
    }
    EXPECT_TRUE(s.timed);
    EXPECT_FALSE(s.irregular);
    EXPECT_EQ(s.localMs, ToMillis(RecordFieldsAt(plan, i).time));
    EXPECT_EQ(s.x, RecordFieldsAt(plan, i).x);
  }
  EXPECT_EQ(rec.problems[0].what, "31 April 2022 is no date");
  EXPECT_EQ(rec.problems[1].what, "second 62");
  EXPECT_EQ(rec.problems[2].what, "month 15, hour 31, minute 63, second 63");
  EXPECT_EQ(rec.problems[3].what, "29 February 2022 is no date");

  const kova::Summary s = kova::Summarize(rec, {});
  EXPECT_EQ(s.samples, 201);
  EXPECT_EQ(s.untimed, 4);
  EXPECT_EQ(s.irregular, 4);
  EXPECT_EQ(s.gaps, 0);
  EXPECT_EQ(s.typicalStepMs, 1000);
  EXPECT_EQ(s.lastMs, ToMillis(RecordFieldsAt(plan, 200).time));
  double sumX = 0;
  for (long i = 0; i < plan.count; ++i) sumX += isDamaged(i) ? 0 : RecordFieldsAt(plan, i).x;
  EXPECT_NEAR(s.x.mean, sumX / 197, 1e-9);

  std::vector<std::string> comments;
  const auto rows = Rows(kova::AnalysisCsv(rec, {0, "UTC"}), &comments);
  for (const auto& [i, text] : damaged) {
    EXPECT_EQ(rows[static_cast<size_t>(i)][0], "");
    EXPECT_EQ(rows[static_cast<size_t>(i)][1], "");
    EXPECT_EQ(rows[static_cast<size_t>(i)][8], "1");
  }
  EXPECT_EQ(Item(comments, "records_without_time").rfind("4 (lines " + std::to_string(rec.problems[0].line) + ", ", 0), 0u)
      << Item(comments, "records_without_time");
}

// Five shocks an hour apart from a logger that records only around them:
// five events, not one across the gaps; a run closer than the hold-off to
// the one before it merges with it, never across a gap; one sample lasts one
// step; the resultant and the dynamic magnitude find different events.
TEST(AnalysisEvents, EventsEndAtGapsMergeWithinTheHoldOffAndLastAStepEach) {
  kova::Recording rec;
  rec.oneG = 10;
  const int64_t start = kova::LocalMsOf(2026, 5, 4, 10, 0, 0, 0);
  for (int burst = 0; burst < 5; ++burst) {
    for (int k = 0; k < 20; ++k) {
      kova::Sample s;
      s.localMs = start + burst * 3'600'000LL + k * 10;
      s.z = 10;
      if (k >= 8 && k <= 10) s.x = 40;            // a shock of 4 g, three samples
      if (burst == 0 && k == 14) s.x = 40;        // and one more in the first burst, 40 ms later
      if (burst == 1 && k == 18) s.z = 38;        // 3.8 g at rest: the resultant only
      rec.samples.push_back(s);
    }
  }
  const struct {
    double level, merge;
    kova::EventSignal on;
    std::vector<std::pair<int, double>> events;  // first sample, duration in ms
  } cases[] = {
      {3.5, 0, kova::EventSignal::Resultant, {{8, 30}, {14, 10}, {28, 30}, {38, 10}, {48, 30}, {68, 30}, {88, 30}}},
      {3.5, 0.04, kova::EventSignal::Resultant, {{8, 70}, {28, 30}, {38, 10}, {48, 30}, {68, 30}, {88, 30}}},
      {3.5, 7200, kova::EventSignal::Resultant, {{8, 70}, {28, 30 + 80}, {48, 30}, {68, 30}, {88, 30}}},
      {3.5, 0, kova::EventSignal::Dynamic, {{8, 30}, {14, 10}, {28, 30}, {48, 30}, {68, 30}, {88, 30}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.merge) + (c.on == kova::EventSignal::Dynamic ? " dynamic" : " resultant"));
    kova::SummaryOptions options;
    options.levelG = c.level;
    options.mergeS = c.merge;
    options.on = c.on;
    const kova::Summary s = kova::Summarize(rec, options);
    EXPECT_EQ(s.typicalStepMs, 10);
    EXPECT_EQ(s.gaps, 4);
    ASSERT_EQ(s.events.size(), c.events.size());
    for (size_t k = 0; k < c.events.size(); ++k) {
      EXPECT_EQ(s.events[k].first, c.events[k].first) << k;
      EXPECT_EQ(s.events[k].startMs, rec.samples[static_cast<size_t>(c.events[k].first)].localMs) << k;
      EXPECT_DOUBLE_EQ(s.events[k].durationMs, c.events[k].second) << k;
    }
  }
  // The rest level is (0, 0, 1 g): the shock of X is 4 g dynamic, 4.1231 g resultant.
  const kova::Summary s = kova::Summarize(rec, {});
  EXPECT_EQ(s.rest.z, 10);
  EXPECT_DOUBLE_EQ(s.d.max, 40);
  EXPECT_NEAR(s.r.max, std::sqrt(1700.0), 1e-12);

  // The typical step is the true median: of steps 1 s, 2 s, 1 s, 2 s it is 1.5 s.
  kova::Recording uneven;
  for (const int64_t t : {0, 1000, 3000, 4000, 6000}) {
    kova::Sample x;
    x.localMs = t;
    uneven.samples.push_back(x);
  }
  EXPECT_EQ(kova::Summarize(uneven, {}).typicalStepMs, 1500);
}

TEST(AnalysisFiles, EachFormOfADataFileGivesItsSamplesAndTheWayBackKeepsThem) {
  const std::string marker = kova::Cp932("//↓Irregular Record //");
  // A capture started at 09:05:30: its lines count seconds from 09:05, past
  // 99; the listing cuts the temperature of the reply to tenths.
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
  EXPECT_EQ(c.recording->samples[0].tempCenti, 2345);
  EXPECT_EQ(c.recording->samples[1].tempCenti, -120);
  EXPECT_EQ(c.recording->samples[1].z, -128);
  std::vector<std::string> comments;
  const auto rows = Rows(kova::AnalysisCsv(*c.recording, {3600, "given"}), &comments);
  EXPECT_EQ(rows[0][7], "23.45");
  EXPECT_EQ(Item(comments, "capture_start"), "2010-05-06T09:05:30.000+01:00");
  EXPECT_EQ(Item(comments, "capture_end"), "2010-05-06T09:07:36.000+01:00");

  // A download: the logger's own line, a marked line that lost the first
  // digit of its year after the new year (with a fifth value), hundredths of
  // 160, a tenths character that is no digit, and a line whose Y is no number.
  std::string flagged = "2011/01/01 00:00:01.000, -5, -4, -3, 25.8, 5";
  flagged[0] = static_cast<char>(0x81);
  const std::vector<std::string> download = {"Start Year=2010 @1G=10",
                                             "date time,x(G),y(G),z(G),temperature(C)",
                                             "OK",
                                             "2010/12/31 23:59:59.990,  1,  2,  3, -0.4",
                                             marker,
                                             flagged,
                                             "2011/01/01 00:00:02.1605,  0,  0, 10,  3.A",
                                             "2011/01/01 00:00:02.500,  0,  x, 10,  3.5"};
  const kova::RecordingRead d = kova::RecordingFromLines(download);
  ASSERT_TRUE(d.recording) << d.error;
  const auto& s = d.recording->samples;
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(d.recording->otherLines, 1);
  EXPECT_EQ(d.recording->markerLines, 1);
  EXPECT_EQ(s[0].tempCenti, -40);
  EXPECT_EQ(kova::LocalText(s[1].localMs), "2011-01-01 00:00:01.000");
  EXPECT_FALSE(s[1].irregular);  // its own time runs forward from the one before
  EXPECT_EQ(s[1].fifth, 5);
  EXPECT_TRUE(d.recording->hasFifth);
  EXPECT_EQ(kova::LocalText(s[2].localMs), "2011-01-01 00:00:03.605");
  EXPECT_TRUE(s[2].irregular);
  EXPECT_FALSE(s[2].hasTemp);
  ASSERT_EQ(d.recording->problems.size(), 1u);
  EXPECT_EQ(d.recording->problems[0].line, 8);
  EXPECT_FALSE(d.recording->problems[0].kept);

  // Through the analysis CSV and back, and back again to a data set.
  const std::string csv = kova::AnalysisCsv(*d.recording, {0, "UTC"});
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
      EXPECT_EQ(r->samples[i].fifth, s[i].fifth);
      EXPECT_EQ(r->samples[i].hasTemp, s[i].hasTemp);
    }
  }
  EXPECT_EQ(again.recording->samples[2].irregular, true);
  EXPECT_EQ(again.recording->samples[0].tempCenti, -40);

  // A fifth field that is no number is no fifth value: nothing of it is
  // kept that the analysis CSV would then lose.
  const kova::RecordingRead odd = kova::RecordingFromLines(
      {"Start Year=2010 @1G=10", "date time,x(G),y(G),z(G),temperature(C)", "2010/12/31 23:59:59.990,  1,  2,  3, -0.4",
       "2010/12/31 23:59:59.995,  0,  0, 10,, 3.A"});
  ASSERT_TRUE(odd.recording) << odd.error;
  ASSERT_EQ(odd.recording->samples.size(), 2u) << (odd.recording->problems.empty() ? std::string() : odd.recording->problems[0].what);
  EXPECT_FALSE(odd.recording->hasFifth);
  EXPECT_EQ(odd.recording->samples[1].fifth, 0);

  // Years that a damaged line's turn carries out of the years a time can be
  // written with: kept without a time, and the analysis CSV reads back whole.
  const kova::RecordingRead turned = kova::RecordingFromLines(
      {"Start Year=2010 @1G=10", "date time,x(G),y(G),z(G),temperature(C)", "2010/12/31 23:59:59.990,  1,  2,  3, -0.4",
       "0001/15/01 00:00:00.000,  1,  2,  3, -0.4", "9999/12/31 23:59:59.995,  1,  2,  3, -0.4",
       "0001/12/31 23:59:59.996,  1,  2,  3, -0.4"});
  ASSERT_TRUE(turned.recording) << turned.error;
  ASSERT_EQ(turned.recording->samples.size(), 4u);
  EXPECT_FALSE(turned.recording->samples[3].timed);
  ASSERT_EQ(turned.recording->problems.size(), 2u);
  EXPECT_EQ(turned.recording->problems[1].what, "year -7988");
  const kova::RecordingRead turnedBack = kova::RecordingFromBytes(kova::AnalysisCsv(*turned.recording, {0, "UTC"}));
  ASSERT_TRUE(turnedBack.recording) << turnedBack.error;
  EXPECT_EQ(turnedBack.recording->samples.size(), 4u);

  // Fields as the decoder prints them before it pads them with zeros.
  const kova::RecordingRead blanks = kova::RecordingFromLines(
      {"Start Year=2010 @1G=10", "h", "2010/ 1/ 2  3: 4: 5. 60,  1,  2,  3, 20.5"});
  ASSERT_TRUE(blanks.recording) << blanks.error;
  ASSERT_EQ(blanks.recording->samples.size(), 1u);
  EXPECT_EQ(kova::LocalText(blanks.recording->samples[0].localMs), "2010-01-02 03:04:05.060");

  // What is no data set says where.
  const kova::RecordingRead none = kova::RecordingFromLines({"hello"});
  EXPECT_FALSE(none.recording);
  EXPECT_EQ(none.errorLine, 1);
  EXPECT_FALSE(none.error.empty());
}

// A file read a part at a time gives what the whole of it gives, wherever
// the parts end (within a CR LF, a multi-byte character, the byte order
// mark); a line past the bound is read up to it and the lines after it keep
// their numbers; a file read from disk in blocks gets the digest of all its
// bytes, and one that is no recording is left after its first block.
TEST(AnalysisFiles, APartAtATimeGivesWhatTheWholeGives) {
  const std::string marker = kova::Cp932("//↓Irregular Record //");
  const std::string data = "Start Year=2010 @1G=10\r\ndate time,x(G),y(G),z(G),temperature(C)\r\nOK\r\n"
                           "2010/12/31 23:59:59.990,  1,  2,  3, -0.4\r\n" + marker + "\r\n" +
                           std::string(100'000, 'z') + "\r\n"
                           "2011/01/01 00:00:02.500,  0,  x, 10,  3.5\r\n"
                           "2011/01/01 00:00:03.000,  4,  5,  6, 20.0,  7\r\n"
                           "99999/13/45 99:99:99.999\r\n"
                           "2011/01/01 00:00:04.000,  4,  5,  6, 20.0";
  kova::Recording sample;
  sample.oneG = 10;
  sample.samples = {kova::Sample{}, kova::Sample{}};
  sample.samples[0].localMs = kova::LocalMsOf(2010, 5, 6, 7, 8, 9, 10);
  sample.samples[1].timed = false;
  sample.samples[1].irregular = true;
  sample.info = {{"id_text", "テスト"}, {"one_g_count", "10"}};
  const std::string csv = kova::AnalysisCsv(sample, {3600, "given"});
  for (const std::string* file : {&data, &csv}) {
    const kova::RecordingRead whole = kova::RecordingFromBytes(*file);
    ASSERT_TRUE(whole.recording) << whole.error;
    for (const size_t part : {size_t{1}, size_t{2}, size_t{3}, size_t{4096}}) {
      SCOPED_TRACE(part);
      kova::RecordingReader reader;
      for (size_t at = 0; at < file->size(); at += part) ASSERT_TRUE(reader.Add(std::string_view(*file).substr(at, part)));
      const kova::RecordingRead read = reader.Finish();
      ASSERT_TRUE(read.recording) << read.error;
      const kova::Recording& r = *read.recording;
      ASSERT_EQ(r.samples.size(), whole.recording->samples.size());
      for (size_t i = 0; i < r.samples.size(); ++i) {
        EXPECT_EQ(r.samples[i].localMs, whole.recording->samples[i].localMs);
        EXPECT_EQ(r.samples[i].x, whole.recording->samples[i].x);
        EXPECT_EQ(r.samples[i].fifth, whole.recording->samples[i].fifth);
      }
      EXPECT_EQ(r.info, whole.recording->info);
      EXPECT_EQ(kova::ProblemLines(r), kova::ProblemLines(*whole.recording));
    }
  }
  const kova::Recording d = *kova::RecordingFromBytes(data).recording;
  EXPECT_EQ(d.samples.size(), 3u);
  EXPECT_EQ(d.otherLines, 2);  // "OK" and the long line
  EXPECT_EQ(kova::ProblemLines(d),
            (std::vector<std::string>{"line 7: X, Y and Z are no whole numbers of counts (up to 1,000,000): left out",
                                      "line 9: no time stamp \"YYYY/MM/DD hh:mm:ss.mmm\" followed by a comma: left out"}));
  EXPECT_EQ(kova::InfoValue(kova::RecordingFromBytes(csv).recording->info, "id_text"), "テスト");

  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("long.csv"));
  std::string blocks = data.substr(0, data.rfind('\n') + 1);
  while (blocks.size() < (5u << 20) / 2) blocks += "2011/01/02 00:00:00.000,  1,  1,  1, 20.0\r\n";
  blocks += blocks.substr(0, 1 << 20);  // the last block part of one
  for (const bool recording : {true, false}) {
    SCOPED_TRACE(recording);
    if (!recording) blocks[0] = 's';
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(blocks.data(), static_cast<qint64>(blocks.size()));
    f.close();
    const kova::RecordingFile read = kova::ReadRecordingFile(kova::SystemPath(path));
    EXPECT_TRUE(read.fault.Ok());
    EXPECT_EQ(read.read.recording.has_value(), recording);
    EXPECT_EQ(read.sha256, recording ? QtSha256(blocks) : std::string());
  }
}

// The system's SHA-256 against Qt's own, given whole and in parts that cut
// its 64-byte blocks anywhere; and the standard's example.
TEST(AnalysisFiles, TheDigestIsTheSha256OfTheBytes) {
  EXPECT_EQ(kova::Sha256Of("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  std::string bytes;
  for (int i = 0; bytes.size() < (3u << 20) + 17; ++i) bytes += std::to_string(int64_t{i} * 7919) + (i % 3 ? "," : "\r\n");
  for (const size_t size : {size_t{0}, size_t{1}, size_t{55}, size_t{56}, size_t{64}, size_t{1000}, bytes.size()}) {
    const std::string_view whole(bytes.data(), size);
    EXPECT_EQ(kova::Sha256Of(whole), QtSha256(whole)) << size;
    for (const size_t part : {size_t{1}, size_t{63}, size_t{65}, size_t{1} << 20}) {
      if (part >= size && size > 0) continue;
      kova::Sha256 hash;
      for (size_t at = 0; at < size; at += part) hash.Add(whole.substr(at, part));
      EXPECT_EQ(hash.HexDigest(), QtSha256(whole)) << size << " in parts of " << part;
    }
  }
}

TEST(AnalysisValues, ValuesAndTimesAreWrittenAsTheyAreMeant) {
  const struct {
    int64_t counts;
    int oneG;
    const char* text;
  } cases[] = {{-5, 10, "-0.5"}, {127, 100, "1.27"}, {-128, 50, "-2.56"}, {3, 2, "1.5"},  {-1, 5, "-0.2"},
               {7, 1, "7.0"},    {1, 8, "0.125"},   {1, 3, "0.333333"},  {-2, 3, "-0.666667"}, {0, 100, "0.00"}};
  for (const auto& c : cases) EXPECT_EQ(kova::GText(c.counts, c.oneG), c.text) << c.counts << "/" << c.oneG;
  EXPECT_EQ(kova::CentiText(-40), "-0.4");
  EXPECT_EQ(kova::CentiText(2345), "23.45");

  // Durations for people: to the unit that matters, halves to the even one.
  const struct {
    double ms;
    const char* text;
  } durations[] = {{0, "0 s"},           {250, "0.25 s"},          {42'000, "42 s"},          {59'999.6, "1 min 00 s"},
                   {187'000, "3 min 07 s"}, {8'910'000, "2 h 28 min"}, {8'970'000, "2 h 30 min"}, {274'200'000, "3 d 04 h 10 min"}};
  for (const auto& d : durations) EXPECT_EQ(kova::DurationText(d.ms), d.text) << d.ms;

  const struct {
    const char* text;
    std::optional<int> seconds;
  } offsets[] = {{"+09:00", 32400}, {"-05:30", -19800}, {"+0930", 34200}, {"+9", 32400}, {"Z", 0},
                 {"UTC+01:00", 3600}, {"+19:00", std::nullopt}, {"09:00", std::nullopt}, {"+9:3", std::nullopt}};
  for (const auto& o : offsets) EXPECT_EQ(kova::ParseUtcOffset(o.text), o.seconds) << o.text;
  EXPECT_EQ(kova::OffsetText(-34200), "-09:30");
}

// pandas' one line gives zoned date-times for every recording, also one
// through a change of summer time with a record without a time, and the
// times less the first are elapsed_s.
TEST_F(Analysis, PandasReadsTheFileWithItsOneLine) {
  QTemporaryDir dir;
  auto write = [&](const QString& name, const std::string& csv) {
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(csv.data(), static_cast<qint64>(csv.size()));
    return f.fileName();
  };
  const kova::Recording year = Downloaded(YearChangePlan(), "02");
  const QString tokyo = write(QStringLiteral("a.csv"), kova::AnalysisCsv(year, kova::ChooseOffset(year, {}, QTimeZone("Asia/Tokyo"))));
  RecordPlan night;
  night.count = 49;
  night.start = {2010, 10, 30, 22, 0, 0, 0};
  night.step = std::chrono::minutes(10);
  night.raw_at = {{20, "FFFFFFFFFFFFFFFF"}};
  const kova::Recording autumn = Downloaded(night);
  const QString berlin =
      write(QStringLiteral("b.csv"), kova::AnalysisCsv(autumn, kova::ChooseOffset(autumn, {}, QTimeZone("Europe/Berlin"))));
  QProcess python;
  python.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral("-c"),
                QStringLiteral("import sys, pandas as pd\n"
                               "for path in sys.argv[1:]:\n"
                               "    df = pd.read_csv(path, comment='#', parse_dates=['time'])\n"
                               "    t = df['time'].dropna()\n"
                               "    agree = ((t - t.iloc[0]).dt.total_seconds() == df['elapsed_s'].dropna()).all()\n"
                               "    print(len(df), isinstance(df['time'].dtype, pd.DatetimeTZDtype), df['time'].isna().sum(),"
                               " agree, df.dtypes['x_g'], df['irregular'].sum(), df['time'].iloc[-1].isoformat())\n"),
                tokyo, berlin});
  ASSERT_TRUE(python.waitForFinished(120'000));
  ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
  EXPECT_EQ(python.readAllStandardOutput().trimmed().toStdString(),
            "900 True 0 True float64 3 2011-01-01T00:15:43.750000+09:00\n"
            "49 True 1 True float64 1 2010-10-31T06:00:00+02:00");
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
