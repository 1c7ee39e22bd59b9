// Limits, the verdict and the mean kinetic temperature, checked against
// values computed here by plain formulas over the emulated logger's records
// (a sawtooth of temperature through a range, bursts with gaps between) and
// over small recordings made for one rule each; the texts a person gives
// limits in, and the limits file.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "analysis/limits.h"
#include "analysis/recording.h"
#include "analysis/recording_table.h"
#include "analysis/summary.h"
#include "analysis/verdict.h"
#include "sim/records.h"

namespace {

using kova::sim::RecordFieldsAt;
using kova::sim::RecordPlan;

// The data set a download of the plan lists, as the decoder lists it.
kova::Recording Listed(const RecordPlan& plan) {
  std::vector<std::string> lines = {"Start Year=" + std::to_string(plan.start.year) + " @1G=10",
                                    "date time,x(G),y(G),z(G),temperature(C)"};
  for (const auto& r : kova::sim::ExpectedDataLines(plan, false, plan.start.year)) lines.push_back(r.line);
  const kova::RecordingRead read = kova::RecordingFromLines(lines);
  EXPECT_TRUE(read.recording) << read.error;
  return read.recording ? *read.recording : kova::Recording{};
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A run of samples found here: the first and last index, duration, peak.
struct Found {
  size_t first, last;
  double durationMs, peak;
  bool above;
};

// Bursts of 150 records a minute apart, two hours between bursts; the
// temperature climbs 0.3 °C a record from -2.5 °C, wrapping from 12 °C to
// -3 °C, so that it leaves 2..8 °C on both sides within and across bursts.
RecordPlan SawtoothPlan() {
  RecordPlan plan;
  plan.count = 600;
  plan.start = {2021, 6, 1, 8, 0, 0, 0};
  plan.step = std::chrono::minutes(1);
  plan.burst = 150;
  plan.pause = std::chrono::hours(2);
  plan.temp_start = -25;
  plan.temp_step = 3;
  plan.temp_low = -30;
  plan.temp_high = 120;
  plan.hundredths = true;  // the tenths of the temperature travel with the hundredths field
  return plan;
}

TEST(Verdict, AlarmsExcursionsAndMktAgreeWithAComputationOnTheLoggersRecords) {
  const RecordPlan plan = SawtoothPlan();
  const kova::Recording rec = Listed(plan);
  const size_t n = static_cast<size_t>(plan.count);
  ASSERT_EQ(rec.samples.size(), n);
  std::vector<double> ms, temp, resultant;
  for (size_t i = 0; i < n; ++i) {
    const auto f = RecordFieldsAt(plan, static_cast<long>(i));
    ms.push_back(static_cast<double>(kova::sim::ToMillis(f.time)));
    temp.push_back(f.temp_tenths / 10.0);
    resultant.push_back(std::sqrt(double(f.x) * f.x + double(f.y) * f.y + double(f.z) * f.z) / 10.0);
  }
  std::vector<double> steps;
  for (size_t i = 1; i < n; ++i) steps.push_back(ms[i] - ms[i - 1]);
  const double typical = Median(steps);
  auto gapAfter = [&](size_t i) { return i + 1 < n && ms[i + 1] - ms[i] > 2 * typical; };
  auto holds = [&](size_t i) { return i + 1 < n && !gapAfter(i) ? ms[i + 1] - ms[i] : typical; };
  // Runs of samples for which `side` gives the same non-zero value, ended by a gap.
  auto runs = [&](auto side, const std::vector<double>& values) {
    std::vector<Found> out;
    int before = 0;
    for (size_t i = 0; i < n; ++i) {
      const int now = side(i);
      if (now != 0) {
        if (now != before) out.push_back({i, i, 0, values[i], now > 0});
        Found& r = out.back();
        r.last = i;
        r.durationMs = ms[i] - ms[r.first] + holds(i);
        r.peak = now > 0 ? std::max(r.peak, values[i]) : std::min(r.peak, values[i]);
      }
      before = gapAfter(i) ? 0 : now;
    }
    return out;
  };
  const double low = 2.0, high = 8.0, shockG = 12.0;
  const std::vector<Found> excursions =
      runs([&](size_t i) { return temp[i] > high  ? 1
                                  : temp[i] < low ? -1
                                                  : 0; }, temp);
  const std::vector<Found> shocks = runs([&](size_t i) { return resultant[i] > shockG ? 1 : 0; }, resultant);
  double outside = 0;
  for (const Found& r : excursions) outside += r.durationMs;
  ASSERT_GT(excursions.size(), 20u);
  ASSERT_GT(shocks.size(), 3u);

  // The plain formula of the mean kinetic temperature, each sample weighted by the time it stands for.
  const double a = 10'000;
  double sum = 0, weights = 0;
  for (size_t i = 0; i < n; ++i) {
    sum += holds(i) * std::exp(-a / (temp[i] + 273.15));
    weights += holds(i);
  }
  const double mkt = a / -std::log(sum / weights) - 273.15;

  // Allowances: none, half the time outside, all of it (still a pass), and more.
  for (const double allowMs : {0.0, std::round(outside / 2), outside, outside + 60'000}) {
    SCOPED_TRACE(allowMs);
    for (const bool withShocks : {true, false}) {
      kova::SummaryOptions options;
      options.limits.lowC = low;
      options.limits.highC = high;
      options.limits.allowMs = allowMs;
      if (withShocks) options.limits.shockG = shockG;
      const kova::Summary s = kova::Summarize(rec, options);
      EXPECT_NEAR(s.mktC, mkt, 1e-9);
      ASSERT_EQ(s.excursions.size(), excursions.size());
      for (size_t k = 0; k < excursions.size(); ++k) {
        const kova::Excursion& e = s.excursions[k];
        EXPECT_EQ(e.first, static_cast<int>(excursions[k].first)) << k;
        EXPECT_EQ(e.last, static_cast<int>(excursions[k].last)) << k;
        EXPECT_EQ(e.above, excursions[k].above) << k;
        EXPECT_DOUBLE_EQ(e.durationMs, excursions[k].durationMs) << k;
        EXPECT_DOUBLE_EQ(e.extremeCenti / 100.0, excursions[k].peak) << k;
      }
      EXPECT_DOUBLE_EQ(s.msOutside, outside);

      // The alarms: every shock; the excursions from the one during which the allowance runs out.
      struct Expected {
        kova::AlarmKind kind;
        double startMs, durationMs, peak;
      };
      std::vector<Expected> expected;
      if (withShocks) {
        for (const Found& r : shocks) expected.push_back({kova::AlarmKind::Shock, ms[r.first], r.durationMs, r.peak});
      }
      double cumulative = 0;
      for (const Found& r : excursions) {
        cumulative += r.durationMs;
        if (cumulative > allowMs) {
          expected.push_back({r.above ? kova::AlarmKind::TemperatureAbove : kova::AlarmKind::TemperatureBelow,
                              ms[r.first], r.durationMs, r.peak});
        }
      }
      std::stable_sort(expected.begin(), expected.end(),
                       [](const Expected& x, const Expected& y) { return x.startMs < y.startMs; });
      const kova::Verdict v = kova::Judge(s);
      EXPECT_EQ(v.state, expected.empty() ? kova::VerdictState::Pass : kova::VerdictState::Fail);
      EXPECT_EQ(v.reasons.size(), withShocks ? 2u : 1u);
      ASSERT_EQ(v.alarms.size(), expected.size());
      for (size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(v.alarms[k].kind, expected[k].kind) << k;
        EXPECT_EQ(static_cast<double>(v.alarms[k].startMs), expected[k].startMs) << k;
        EXPECT_DOUBLE_EQ(v.alarms[k].durationMs, expected[k].durationMs) << k;
        EXPECT_NEAR(v.alarms[k].peak, expected[k].peak, 1e-9) << k;
      }
    }
  }
}

// Small recordings, one rule each: a sample per `stepsMs` apart (from
// 2021-06-01 12:00) with these temperatures in hundredths.
kova::Recording Temperatures(const std::vector<int>& centi, const std::vector<int64_t>& stepsMs) {
  kova::Recording r;
  r.oneG = 10;
  int64_t t = kova::LocalMsOf(2021, 6, 1, 12, 0, 0, 0);
  for (size_t i = 0; i < centi.size(); ++i) {
    kova::Sample s;
    s.localMs = t;
    s.tempCenti = centi[i];
    s.hasTemp = true;
    s.z = 10;
    r.samples.push_back(s);
    if (i < stepsMs.size()) t += stepsMs[i];
  }
  return r;
}

double Mkt(const std::vector<std::pair<double, double>>& celsiusAndWeight, double a) {
  double sum = 0, weights = 0;
  for (const auto& [c, w] : celsiusAndWeight) {
    sum += w * std::exp(-a / (c + 273.15));
    weights += w;
  }
  return a / -std::log(sum / weights) - 273.15;
}

TEST(Verdict, TheMeanKineticTemperatureWeighsEachTemperatureByTheTimeItHeld) {
  constexpr int64_t kHour = 3'600'000;
  const struct {
    const char* what;
    kova::Recording r;
    double activation;
    double mkt;
  } cases[] = {
      {"a constant temperature is its own", Temperatures({500, 500, 500}, {kHour, kHour}), 10'000, 5.0},
      {"two temperatures an hour each", Temperatures({2000, 3000, 2000, 3000}, {kHour, kHour, kHour}), 10'000,
       Mkt({{20, 1}, {30, 1}}, 10'000)},
      // The typical step is 1 h: the step of 3 h is a gap, and the sample
      // before it stands for one hour, as the last does.
      {"a gap counts one typical step", Temperatures({2000, 2000, 4000, 2000}, {kHour, 3 * kHour, kHour}), 10'000,
       Mkt({{20, 1}, {20, 1}, {40, 1}, {20, 1}}, 10'000)},
      {"a longer step weighs more", Temperatures({2000, 2000, 4000, 4000, 2000}, {kHour, kHour, 2 * kHour, kHour}),
       10'000, Mkt({{20, 1}, {20, 1}, {40, 2}, {40, 1}, {20, 1}}, 10'000)},
      {"another activation", Temperatures({-1800, 2500, 800}, {kHour, kHour}), 5'000,
       Mkt({{-18, 1}, {25, 1}, {8, 1}}, 5'000)},
      {"a single sample counts once", Temperatures({-2050}, {}), 10'000, -20.5},
      // exp(-1e6 / 233) underflows a plain sum; the terms of -40 °C are
      // nothing beside that of 30 °C, so the mean is a third of it.
      {"no underflow at a high activation", Temperatures({-4000, 3000, -4000}, {kHour, kHour}), 1e6,
       1e6 / (1e6 / 303.15 + std::log(3.0)) - 273.15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    kova::SummaryOptions options;
    options.mktActivationK = c.activation;
    const kova::Summary s = kova::Summarize(c.r, options);
    ASSERT_TRUE(s.haveTemp);
    EXPECT_NEAR(s.mktC, c.mkt, 1e-9);
  }
}

// What is judged and what is not: no limits give no verdict and no reason;
// a shock limit without the 1 G count, a range over data without a
// temperature give none either, with the reason; a temperature equal to a
// limit is within; an open side of the range; a sample without a
// temperature ends an excursion; the dynamic magnitude for shocks.
TEST(Verdict, NoVerdictIsMadeUpAndEachLimitIsJudgedAsDocumented) {
  kova::Recording flat =
      Temperatures({500, 800, 810, 810, 200, 199, 500}, {60'000, 60'000, 60'000, 60'000, 60'000, 60'000});
  flat.samples[3].hasTemp = false;
  kova::Recording counts = flat;
  counts.oneG = 0;
  kova::Recording noTemp = flat;
  for (kova::Sample& s : noTemp.samples) s.hasTemp = false;
  kova::Recording shaken = flat;
  shaken.samples[2].x = 30;  // resultant sqrt(1000) counts, 3.16 g; dynamic 3.0 g

  kova::Limits range;
  range.lowC = 2.0;
  range.highC = 8.0;
  kova::Limits upper;
  upper.highC = 8.05;
  kova::Limits shock;
  shock.shockG = 3.1;
  kova::Limits dynamicShock = shock;
  dynamicShock.shockOn = kova::EventSignal::Dynamic;
  const struct {
    const char* what;
    const kova::Recording* r;
    kova::Limits limits;
    kova::VerdictState state;
    std::vector<kova::AlarmKind> alarms;
    const char* reason;
  } cases[] = {
      {"no limits", &flat, {}, kova::VerdictState::None, {}, nullptr},
      {"8.1 above 8, 1.99 below 2, 8.0 and 2.0 within; the sample without a temperature ends the run",
       &flat,
       range,
       kova::VerdictState::Fail,
       {kova::AlarmKind::TemperatureAbove, kova::AlarmKind::TemperatureBelow},
       "temperature outside 2 to 8 °C for 2 min 00 s in all: 2 excursions (1 above, the highest 8.1 °C; 1 below, the "
       "lowest 1.99 °C)"},
      {"an upper limit only",
       &flat,
       upper,
       kova::VerdictState::Fail,
       {kova::AlarmKind::TemperatureAbove},
       "temperature outside up to 8.05 °C"},
      {"a shock limit without the 1 G count", &counts, shock, kova::VerdictState::None, {}, "no verdict on shocks"},
      {"a range without temperatures", &noTemp, range, kova::VerdictState::None, {}, "no verdict on the temperature"},
      {"the resultant above the limit",
       &shaken,
       shock,
       kova::VerdictState::Fail,
       {kova::AlarmKind::Shock},
       "1 shock of the resultant above the limit of 3.1 g, the largest 3.162 g"},
      {"the dynamic magnitude below it",
       &shaken,
       dynamicShock,
       kova::VerdictState::Pass,
       {},
       "no shock of the dynamic magnitude above the limit of 3.1 g (the largest 3 g)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    kova::SummaryOptions options;
    options.limits = c.limits;
    const kova::Verdict v = kova::Judge(kova::Summarize(*c.r, options));
    EXPECT_EQ(v.state, c.state);
    std::vector<kova::AlarmKind> kinds;
    for (const kova::Alarm& a : v.alarms) kinds.push_back(a.kind);
    EXPECT_EQ(kinds, c.alarms);
    if (c.reason) {
      ASSERT_FALSE(v.reasons.empty());
      EXPECT_EQ(v.reasons[0].rfind(c.reason, 0), 0u) << v.reasons[0];
    } else {
      EXPECT_TRUE(v.reasons.empty());
    }
    EXPECT_STREQ(kova::VerdictName(v.state), c.state == kova::VerdictState::Pass   ? "pass"
                                             : c.state == kova::VerdictState::Fail ? "fail"
                                                                                   : "");
  }
}

// 100,000 samples 100 ms apart that go out and back at every second one:
// 50,000 runs of each kind, more than the lists keep. The odd samples are
// 4 g (a shock above 3 g) and outside 2..8 °C, above and below in turn; the
// largest shock (5 g) and the extremes (9.5 and 0.5 °C) come last, where no
// list reaches.
kova::Recording Alternating() {
  kova::Recording r;
  r.oneG = 10;
  const int64_t start = kova::LocalMsOf(2021, 6, 1, 12, 0, 0, 0);
  constexpr int kCount = 100'000;
  r.samples.reserve(kCount);
  for (int i = 0; i < kCount; ++i) {
    kova::Sample s;
    s.localMs = start + 100LL * i;
    s.hasTemp = true;
    const bool out = i % 2 == 1, above = i / 2 % 2 == 0;
    s.z = !out ? 10 : i == kCount - 3 ? 50 : 40;
    s.tempCenti = !out ? 500 : above ? (i == kCount - 3 ? 950 : 900) : (i == kCount - 1 ? 50 : 100);
    r.samples.push_back(s);
  }
  return r;
}

TEST(Verdict, MoreRunsThanALoggerHoldsAreAllCountedAndTheFirstOnesListed) {
  const kova::Recording rec = Alternating();
  const int64_t start = rec.samples.front().localMs;
  constexpr size_t kKept = kova::kKeptRuns;
  kova::SummaryOptions options;
  options.limits.shockG = 3.0;
  options.limits.lowC = 2.0;
  options.limits.highC = 8.0;
  const kova::Summary s = kova::Summarize(rec, options);
  EXPECT_EQ(s.eventCount, 50'000);
  EXPECT_EQ(s.shockCount, 50'000);
  EXPECT_EQ(s.excursionCount, 50'000);
  EXPECT_EQ(s.excursionsAbove, 25'000);
  EXPECT_EQ(s.excursionsBelow, 25'000);
  EXPECT_EQ(s.msOutside, 5'000'000);
  for (const auto* list : {&s.events, &s.shocks}) {
    ASSERT_EQ(list->size(), kKept);
    // The runs of the logger's 72,020 records: each odd sample one.
    EXPECT_EQ(list->front().first, 1);
    EXPECT_EQ(list->back().first, 72'019);
    EXPECT_EQ(list->back().samples, 1);
  }
  ASSERT_EQ(s.excursions.size(), kKept);
  EXPECT_EQ(s.excursions.back().first, 72'019);
  EXPECT_FALSE(s.excursions.back().above);

  // Every excursion an alarm, and every shock: the first alarms in the order
  // of their start, a shock before the excursion of the same sample.
  const kova::Verdict all = kova::Judge(s);
  EXPECT_EQ(all.state, kova::VerdictState::Fail);
  EXPECT_EQ(all.alarmCount, 100'000);
  ASSERT_EQ(all.alarms.size(), kKept);
  for (size_t k = 0; k < all.alarms.size(); ++k) {
    ASSERT_EQ(all.alarms[k].kind == kova::AlarmKind::Shock, k % 2 == 0) << k;
    ASSERT_EQ(all.alarms[k].startMs, start + 100 * static_cast<int64_t>(k / 2 * 2 + 1)) << k;
  }
  ASSERT_EQ(all.reasons.size(), 2u);
  EXPECT_EQ(all.reasons[0], "50000 shocks of the resultant above the limit of 3 g, the largest 5 g");
  EXPECT_EQ(all.reasons[1],
            "temperature outside 2 to 8 °C for 1 h 23 min in all: 50000 excursions (25000 above, the highest 9.5 °C; "
            "25000 below, the lowest 0.5 °C)");
  const kova::TableRow row = kova::TableRowOf("a.csv", rec, s, all, 0);
  EXPECT_EQ(row.events, 50'000);
  EXPECT_EQ(row.alarms, 100'000);

  // An allowance that runs out at the 45,001st excursion, past those listed:
  // it and the 4,999 after it are the alarms.
  kova::SummaryOptions allowed;
  allowed.limits.lowC = 2.0;
  allowed.limits.highC = 8.0;
  allowed.limits.allowMs = 45'000 * 100.0;
  const kova::Summary late = kova::Summarize(rec, allowed);
  EXPECT_EQ(late.overAllowanceCount, 5'000);
  const kova::Verdict v = kova::Judge(late);
  EXPECT_EQ(v.state, kova::VerdictState::Fail);
  EXPECT_EQ(v.alarmCount, 5'000);
  ASSERT_EQ(v.alarms.size(), 5'000u);
  EXPECT_EQ(v.alarms.front().startMs, start + 100 * 90'001);
  EXPECT_EQ(v.alarms.back().startMs, start + 100 * 99'999);
  EXPECT_EQ(v.alarms.back().peak, 0.5);
  EXPECT_EQ(v.reasons[0].rfind("temperature outside 2 to 8 °C for 1 h 23 min in all, more than the 1 h 15 min allowed: "
                               "50000 excursions",
                               0),
            0u)
      << v.reasons[0];
}

TEST(Limits, DurationsRangesAndTheLimitsFileAsPeopleWriteThem) {
  const struct {
    const char* text;
    std::optional<double> ms;
  } durations[] = {{"90s", 90'000},       {"30m", 1'800'000},      {"30min", 1'800'000},
                   {"2h", 7'200'000},     {"1d", 86'400'000},      {"1h30m", 5'400'000},
                   {"1.5h", 5'400'000},   {"45", 45'000},          {"0", 0},
                   {" 2h ", 7'200'000},   {"30m1h", std::nullopt}, {"1h1h", std::nullopt},
                   {"-5m", std::nullopt}, {"5x", std::nullopt},    {"", std::nullopt},
                   {"h", std::nullopt}};
  for (const auto& d : durations) EXPECT_EQ(kova::ParseDurationMs(d.text), d.ms) << d.text;

  const struct {
    const char* text;
    bool ok;
    std::optional<double> low, high;
  } ranges[] = {{"2,8", true, 2, 8},
                {"-25.5,-15", true, -25.5, -15},
                {",25", true, std::nullopt, 25},
                {"-20,", true, -20, std::nullopt},
                {"8,2", false, {}, {}},
                {"2", false, {}, {}},
                {",", false, {}, {}},
                {"a,8", false, {}, {}},
                {"1,2,3", false, {}, {}}};
  for (const auto& r : ranges) {
    kova::Limits l;
    std::string error;
    EXPECT_EQ(kova::ParseTempLimits(r.text, l, error), r.ok) << r.text;
    if (r.ok) {
      EXPECT_EQ(l.lowC, r.low) << r.text;
      EXPECT_EQ(l.highC, r.high) << r.text;
    } else {
      EXPECT_FALSE(error.empty()) << r.text;
    }
  }

  const struct {
    const char* json;
    const char* error;  // nullptr: read
  } files[] = {
      {R"({"shock_limit_g": 5, "shock_on": "dynamic", "temp_limits_c": [2, 8], "temp_allow": "30m", "mkt_activation_k": 9000})",
       nullptr},
      {R"({"temp_limits_c": [null, 25], "temp_allow": 1800})", nullptr},
      {R"({})", nullptr},
      {R"({"shock_limit": 5})", "\"shock_limit\": no item"},
      {R"({"shock_limit_g": "5"})", "\"shock_limit_g\""},
      {R"({"temp_limits_c": [8, 2]})", "LOW is above HIGH"},
      {R"({"temp_limits_c": [null, null]})", "\"temp_limits_c\""},
      {R"({"temp_allow": "soon"})", "\"temp_allow\""},
      {R"({"shock_on": "z"})", "\"shock_on\""},
      {R"([5])", "no JSON object"},
      {R"({"shock_limit_g": 5,})", "no JSON"},
  };
  for (const auto& f : files) {
    const kova::LimitsFileRead read = kova::LimitsFromJson(f.json);
    EXPECT_EQ(read.file.has_value(), f.error == nullptr) << f.json;
    if (f.error) {
      EXPECT_NE(read.error.find(f.error), std::string::npos) << f.json << ": " << read.error;
    }
  }

  // The options replace the file's items; the file's shock_on beats --on.
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("limits.json"));
  QFile out(path);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(files[0].json);
  out.close();
  kova::LimitArgs args;
  args.file = path.toStdString();
  kova::ChosenLimits c = kova::ChooseLimits(args, kova::EventSignal::Resultant);
  ASSERT_EQ(c.error, "");
  EXPECT_EQ(c.limits.shockG, 5.0);
  EXPECT_EQ(c.limits.shockOn, kova::EventSignal::Dynamic);
  EXPECT_EQ(c.limits.highC, 8.0);
  EXPECT_EQ(c.limits.allowMs, 1'800'000);
  EXPECT_EQ(c.mktActivationK, 9000);
  args.shockG = 7;
  args.tempLimits = ",30";
  args.tempAllow = "2h";
  args.mktActivationK = 12'000;
  c = kova::ChooseLimits(args, kova::EventSignal::Resultant);
  ASSERT_EQ(c.error, "");
  EXPECT_EQ(c.limits.shockG, 7.0);
  EXPECT_EQ(c.limits.lowC, std::nullopt);
  EXPECT_EQ(c.limits.highC, 30.0);
  EXPECT_EQ(c.limits.allowMs, 7'200'000);
  EXPECT_EQ(c.mktActivationK, 12'000);

  auto argsOf = [](auto set) {
    kova::LimitArgs a;
    set(a);
    return a;
  };
  const struct {
    kova::LimitArgs args;
    const char* error;
    bool unread;
  } wrong[] = {
      {argsOf([&](kova::LimitArgs& a) { a.file = dir.filePath(QStringLiteral("none.json")).toStdString(); }),
       "cannot be read", true},
      {argsOf([](kova::LimitArgs& a) { a.tempAllow = "30m"; }), "--temp-allow needs a temperature range", false},
      {argsOf([](kova::LimitArgs& a) { a.shockG = 0; }), "--shock-limit", false},
      {argsOf([](kova::LimitArgs& a) { a.tempLimits = "8,2"; }), "--temp-limits 8,2: LOW is above HIGH", false},
  };
  for (const auto& w : wrong) {
    const kova::ChosenLimits chosen = kova::ChooseLimits(w.args, kova::EventSignal::Resultant);
    EXPECT_NE(chosen.error.find(w.error), std::string::npos) << chosen.error;
    EXPECT_EQ(chosen.fileUnread, w.unread) << chosen.error;
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
