// Online capture against the emulator streaming sample lines as fast as the
// pseudo-terminal takes them: how many times the logger's real rate of 200
// lines per second the capture keeps up with, every line checked, and the
// listing time of a 360-second capture (72,000 lines, 71,999 listed).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "linked_program.h"
#include "sim/records.h"

namespace {

using Clock = std::chrono::steady_clock;
using kova::bench::RunUntil;

constexpr int kSeconds = 360;
constexpr int kLines = kSeconds * 200;  // stored; the last one is not listed
constexpr double kRealRate = 200.0;     // lines per second of the logger

kova::bench::LinkedProgram* g_linked = nullptr;

struct Results {
  double streamSeconds = 0;
  int captures = 0;
  long wrongLines = 0;
  double listingSeconds = 0;
  int listings = 0;
} g_results;

// What follows the start prefix in listed line t (from 1).
std::string ListedAfterPrefix(int t) {
  const kova::sim::Sample s = kova::sim::SampleAt(t - 1);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02d.%03d,%3d,%3d,%3d, 23.4", t * 5 / 1000, t * 5 % 1000, s.x, s.y, s.z);
  return buf;
}

// Lines of the listing that are missing or not what the emulator sent.
long WrongLines() {
  const auto& lines = Form1->Memo1->Lines();
  if (lines.size() != static_cast<size_t>(kLines - 1 + 3)) return kLines;
  const std::string prefix = Form1->Session->OnlineStartText.substr(0, 17);
  long wrong = 0;
  for (int t = 1; t < kLines; ++t) {
    const std::string& l = lines[static_cast<size_t>(t + 1)];
    if (l.compare(0, 17, prefix) != 0 || l.compare(17, std::string::npos, ListedAfterPrefix(t)) != 0) ++wrong;
  }
  return wrong;
}

void BM_Capture360sFastStream(benchmark::State& state) {
  kova::bench::LinkedProgram& lp = *g_linked;
  lp.ui.inputAnswer = QString::number(kSeconds);
  lp.ui.whileInputOpen = [] { RunUntil([] { return Form1->Memo1->Count() == 1 && !Form1->Session->ApdComPort1->Open(); }); };
  double runSeconds = 0;  // this run's, for its counters (a repetition is a run)
  long runWrong = 0;
  int runCaptures = 0;
  for (auto _ : state) {
    const size_t from = lp.logger.Received().size();
    Clock::time_point sentX, sentBlank;
    // Timed from the emulator's side: 'x' starts the stream, the blank that
    // the program writes once it has stored the last line ends it.
    std::thread watch([&] {
      lp.logger.WaitUntil(
          [&](const kova::sim::Logger& l) { return l.ReceivedLog().find('x', from) != std::string::npos; },
          std::chrono::seconds(120));
      sentX = Clock::now();
      lp.logger.WaitUntil(
          [&](const kova::sim::Logger& l) {
            const size_t x = l.ReceivedLog().find('x', from);
            return x != std::string::npos && l.ReceivedLog().find(' ', x) != std::string::npos;
          },
          std::chrono::seconds(120));
      sentBlank = Clock::now();
    });
    Form1->Button40Click();
    const bool done = RunUntil([] { return Form1->Session->OnlineLineIndex() == 0; }, 120000);
    watch.join();
    if (!done) {
      state.SkipWithError("the capture did not end");
      break;
    }
    // The logger's prompt after the blank ends the exchange.
    RunUntil([] { return !Form1->Session->ApdComPort1->Open(); });
    const double seconds = std::chrono::duration<double>(sentBlank - sentX).count();
    state.SetIterationTime(seconds);
    g_results.streamSeconds += seconds;
    ++g_results.captures;
    runSeconds += seconds;
    ++runCaptures;
    state.PauseTiming();
    const long wrong = WrongLines();
    g_results.wrongLines += wrong;
    runWrong += wrong;
    state.ResumeTiming();
  }
  if (runCaptures == 0) return;
  const double rate = kLines * runCaptures / runSeconds;
  state.counters["lines_per_s"] = rate;
  state.counters["x_real_rate"] = rate / kRealRate;
  state.counters["wrong_lines"] = static_cast<double>(runWrong);
}
BENCHMARK(BM_Capture360sFastStream)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The listing alone: 72,000 stored slots, 71,999 lines appended to Memo1.
void BM_Listing360s(benchmark::State& state) {
  for (int t = 1; t <= kLines; ++t) {
    const std::string line = kova::sim::SampleLine(t - 1);
    auto& slot = Form1->Session->OnlineLines[static_cast<size_t>(t)];
    slot.fill('\0');
    std::memcpy(slot.data(), line.data(), 7);
  }
  const std::string kept = kova::sim::CurrentValuesLine(kova::sim::CurrentValuesAt(0, 2345));
  for (auto _ : state) {
    state.PauseTiming();
    RunUntil([] { return !Form1->Session->ApdComPort1->Open(); });
    Form1->Memo1->Clear();
    Form1->Session->OnlineStartText = "2010/05/06 09:05:30";
    Form1->Memo1->Add("Start Time=2010/05/06 09:05:30 @1G=10");
    Form1->Memo1->Add(kept);
    Form1->Session->SavedTimerInterval = 60000;
    state.ResumeTiming();
    const auto start = Clock::now();
    Form1->Session->ListCapture(kLines, kLines - 1);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    g_results.listingSeconds += seconds;
    ++g_results.listings;
  }
  state.counters["listing_ms"] = 1000.0 * g_results.listingSeconds / g_results.listings;
  state.counters["x_under_1s"] = g_results.listings / g_results.listingSeconds;
  if (WrongLines() != 0) state.SkipWithError("the listing is not what was stored");
}
BENCHMARK(BM_Listing360s)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  kova::sim::Options options;
  options.fast_stream = true;
  if (const int code = kova::bench::RunLinkedBenchmarks(argc, argv, options, g_linked)) return code;

  if (g_results.captures > 0) {
    const double rate = kLines * g_results.captures / g_results.streamSeconds;
    std::printf(
        "capture: %d lines in %.3f s on average: %.0f lines/s = %.1f x the real rate of 200 lines/s "
        "(goal >= 20 x); lines lost or wrong: %ld\n",
        kLines, g_results.streamSeconds / g_results.captures, rate, rate / kRealRate, g_results.wrongLines);
  }
  if (g_results.listings > 0) {
    const double listing = g_results.listingSeconds / g_results.listings;
    std::printf("listing: %d lines in %.1f ms = %.2f of the 1 s goal (%.1f x under it)\n", kLines - 1, 1000.0 * listing,
                listing, 1.0 / listing);
  }
  return 0;
}
