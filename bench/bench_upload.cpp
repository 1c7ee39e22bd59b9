// Firmware upload of the 7,064-line image against the emulator's loader: one
// line per answer, so the upload is a chain of 7,063 round trips. Reports the
// round trips per second, the time the same bytes take on the wire at
// 115200 bit/s, and the ratio of the two.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <thread>

#include "linked_program.h"

namespace {

using Clock = std::chrono::steady_clock;
using kova::bench::RunUntil;

constexpr double kBitsPerByte = 10.0;  // start bit, 8 data bits, stop bit
constexpr double kBitRate = 115200.0;

kova::bench::LinkedProgram* g_linked = nullptr;

struct Results {
  int uploads = 0;
  double roundTripSeconds = 0;  // first line to "qs"
  double endWaitSeconds = 0;    // "qs" to 'm'
  long roundTrips = 0;
  double wireSeconds = 0;  // of the round-trip phase
  double wireTotalSeconds = 0;
} g_results;

void BM_UploadWholeImage(benchmark::State& state) {
  kova::bench::LinkedProgram& lp = *g_linked;
  const std::vector<std::string> image = Form1->Memo2->Lines();
  const long sent = static_cast<long>(image.size()) - 1;  // the end-of-file record is not sent
  // Bytes of the round-trip phase: every line sent and its one-byte answer.
  double lineBytes = 0;
  for (long i = 0; i < sent; ++i) lineBytes += static_cast<double>(image[static_cast<size_t>(i)].size());
  const double phaseBytes = lineBytes + static_cast<double>(sent);
  // The whole upload: the loader entry (5), 'e' and '#', the phase, "qs", 'M', 'm'.
  const double totalBytes = 5 + 2 + phaseBytes + 2 + 1 + 1;

  for (auto _ : state) {
    state.PauseTiming();
    RunUntil([] { return !Form1->ApdComPort1->Open(); });
    Form1->Button37Click();  // "Start": the loader
    RunUntil([&] {
      return lp.logger.WithLogger([](kova::sim::Logger& l) { return l.mode() == kova::sim::Logger::Mode::kLoader; });
    });
    const size_t from = lp.logger.Received().size();
    Clock::time_point first, qs, m;
    std::thread watch([&] {
      auto at = [&](const char* needle) {
        lp.logger.WaitUntil(
            [&](const kova::sim::Logger& l) { return l.ReceivedLog().find(needle, from) != std::string::npos; },
            std::chrono::seconds(120));
        return Clock::now();
      };
      first = at(":");
      qs = at("qs");
      m = at("qsm");
    });
    state.ResumeTiming();
    Form1->Button39Click();  // "Update"
    const bool done = RunUntil(
        [&] { return Form1->FirmwareUploadActive == 0 && lp.logger.Received().find("qsm", from) != std::string::npos; },
        120000);
    watch.join();
    if (!done) {
      state.SkipWithError("the upload did not end");
      break;
    }
    const double phase = std::chrono::duration<double>(qs - first).count();
    state.SetIterationTime(phase);
    ++g_results.uploads;
    g_results.roundTripSeconds += phase;
    g_results.endWaitSeconds += std::chrono::duration<double>(m - qs).count();
    g_results.roundTrips += sent;
    g_results.wireSeconds += phaseBytes * kBitsPerByte / kBitRate;
    g_results.wireTotalSeconds += totalBytes * kBitsPerByte / kBitRate;
    const auto lines = lp.logger.WithLogger([](kova::sim::Logger& l) { return l.LoaderLines(); });
    long good = 0;
    for (const auto& l : lines) good += l.ok ? 1 : 0;
    if (static_cast<long>(lines.size()) != sent || good != sent) {
      state.SkipWithError("the loader did not confirm every line");
      break;
    }
  }
  if (g_results.uploads == 0) return;
  state.counters["round_trips_per_s"] = static_cast<double>(g_results.roundTrips) / g_results.roundTripSeconds;
  state.counters["wire_s"] = g_results.wireSeconds / g_results.uploads;
  state.counters["x_wire_time"] = g_results.roundTripSeconds / g_results.wireSeconds;
}
BENCHMARK(BM_UploadWholeImage)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (const int code = kova::bench::RunLinkedBenchmarks(argc, argv, kova::sim::Options{}, g_linked)) return code;

  if (g_results.uploads > 0) {
    const double n = g_results.uploads;
    const double phase = g_results.roundTripSeconds / n;
    const double wire = g_results.wireSeconds / n;
    const double roundTrips = static_cast<double>(g_results.roundTrips) / n;
    std::printf(
        "upload: %.0f round trips in %.3f s = %.0f round trips/s; on the wire at 115200 bit/s the same "
        "bytes take %.3f s: measured / wire = %.2f\n",
        roundTrips, phase, roundTrips / phase, wire, phase / wire);
    std::printf(
        "whole upload on the wire: %.3f s; the wait for 'M' after \"qs\" took %.2f s here (it runs inside "
        "the handler, so the port layer hands in the 'M' after its 3000 ms wait)\n",
        g_results.wireTotalSeconds / n, g_results.endWaitSeconds / n);
    // A USB serial converter holds each one-byte answer up to its latency timer.
    for (double latency : {0.016, 0.001}) {
      std::printf("estimate behind a converter with a %2.0f ms latency timer: %.1f s (%.1f x the wire time)\n",
                  latency * 1000, wire + roundTrips * latency, (wire + roundTrips * latency) / wire);
    }
  }
  return 0;
}
