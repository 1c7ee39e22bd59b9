// Download of 72,020 records against its time on the wire at 115200 bit/s
// (11,520 bytes/s for the record lines with CR LF):
//   DecodeRecords      the decoder over every record line;
//   ListDownload       the end of a download on a filled table: decode,
//                      append to Memo1, show it (and let it paint).
// The whole download against the emulator is bench_wire's.
// Counters: wire_s (the transfer's time on the wire), pct_of_wire (the
// measured time as a share of it) and wire_ratio (how many times faster than
// the wire). A summary follows the table.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "app/form1.h"
#include "base/globals.h"
#include "base/kept_recordings.h"
#include "app/program.h"
#include "app/ui_seam.h"
#include "platform/registry.h"
#include "protocol/record_decoder.h"
#include "sim/records.h"
#include "window_bench.h"

namespace {

constexpr long kRecords = 72020;
constexpr double kWireBytesPerSecond = 11520.0;

kova::sim::RecordPlan Plan() {
  kova::sim::RecordPlan plan;
  plan.count = kRecords;
  plan.step = std::chrono::milliseconds(10'000);
  plan.fifth = true;  // 20 characters per record, as a logger with hundredths and fifth value sends
  return plan;
}

const std::vector<std::string>& RecordLinesOfPlan() {
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> v;
    const kova::sim::RecordPlan plan = Plan();
    for (long i = 0; i < plan.count; ++i) v.push_back(kova::sim::RecordLine(plan, i, false));
    return v;
  }();
  return lines;
}

double WireSeconds() {
  size_t bytes = 0;
  for (const auto& l : RecordLinesOfPlan()) bytes += l.size() + 2;
  return static_cast<double>(bytes) / kWireBytesPerSecond;
}

// Mean seconds per iteration, kept per benchmark for the summary.
std::map<std::string, double>& Results() {
  static std::map<std::string, double> r;
  return r;
}

void Report(benchmark::State& state, const char* name, double totalSeconds) {
  const double mean = totalSeconds / static_cast<double>(state.iterations());
  const double wire = WireSeconds();
  state.counters["wire_s"] = wire;
  state.counters["pct_of_wire"] = 100.0 * mean / wire;
  state.counters["wire_ratio"] = wire / mean;
  Results()[name] = mean;
}

void DecodeRecords(benchmark::State& state) {
  const auto& records = RecordLinesOfPlan();
  kova::DecoderMemory m;
  char line[128];
  double total = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    kova::StartDecodePass(m, 2010);
    for (const std::string& r : records) {
      std::memcpy(line, r.data(), r.size());
      line[r.size()] = '\0';
      m.PrevRecordMonth = m.RecordMonth;
      benchmark::DoNotOptimize(kova::DecodeRecord(line, m, 0));
    }
    benchmark::ClobberMemory();
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  Report(state, "decode", total);
}
BENCHMARK(DecodeRecords)->Unit(benchmark::kMillisecond)->UseRealTime();

// A program without a logger: the table is filled as a download leaves it.
void ListDownload(benchmark::State& state) {
  QuietSetting quiet;
  {
    Program program;
    Form1->show();
    const auto& records = RecordLinesOfPlan();
    double total = 0;
    for (auto _ : state) {
      state.PauseTiming();
      for (size_t i = 0; i < records.size(); ++i) Form1->Session->RecordLines[i] = records[i];
      Form1->Session->RecordCount = static_cast<int>(records.size());
      Form1->Session->ReceivedRecordLines = records.size();
      Form1->Memo1->Clear();
      Form1->Memo1->setVisible(false);
      Form1->Session->SetValue(kova::Shown::StartYear, QStringLiteral("2010"));
      QApplication::processEvents();
      state.ResumeTiming();
      QElapsedTimer t;
      t.start();
      Form1->Session->EndOfDownload();
      QApplication::processEvents();  // the deferred refresh and the paint of the shown list
      total += static_cast<double>(t.nsecsElapsed()) / 1e9;
      if (Form1->Memo1->Count() != kRecords) state.SkipWithError("listing incomplete");
    }
    Report(state, "listing", total);
  }
}
BENCHMARK(ListDownload)->Unit(benchmark::kMillisecond)->UseRealTime();

void PrintSummary() {
  const double wire = WireSeconds();
  std::printf("\n%ld records, %.1f s on the wire at 115200 bit/s\n", kRecords, wire);
  const auto& r = Results();
  if (auto it = r.find("decode"); it != r.end()) {
    std::printf("  decode:   %8.1f ms = %.3f %% of the wire time\n", it->second * 1e3, 100 * it->second / wire);
  }
  if (auto it = r.find("listing"); it != r.end()) {
    std::printf("  listing:  %8.1f ms = %.3f %% of the wire time (goal: under 1 %%)\n", it->second * 1e3,
                100 * it->second / wire);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int code = RunWindowBenchmarks(argc, argv);
  if (code == 0) PrintSummary();
  return code;
}
