// The exchange without windows: a LoggerSession on the emulator's in-memory
// line (no pseudo-terminal, no thread, no QApplication), as a command line or
// a script runs it.
//   SessionDownload  the whole download of 72,020 records, from the command
//                    to the listed and kept recording;
//   SessionUpload    the whole firmware image, one line per loader answer.
// Counters: records and wire_s (the records' time on a 115200 bit/s line),
// round_trips; scripts/bench divides the CPU time (one thread: the session's
// and the emulator's work together) by them.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "base/globals.h"
#include "base/kept_recordings.h"
#include "platform/registry.h"
#include "session/logger_session.h"
#include "sim/memory_link.h"
#include "sim/records.h"
#include "support/recorded_events.h"
#include "support/run_until.h"

namespace {

constexpr long kRecords = 72020;
constexpr double kWireBytesPerSecond = 11520.0;

// A linked session on a logger that holds `plan`.
struct Linked {
  RecordedEvents events;
  kova::sim::MemoryLink* link = nullptr;
  std::unique_ptr<LoggerSession> session;

  explicit Linked(const kova::sim::RecordPlan& plan) {
    kova::sim::Options options;
    options.records = plan;
    auto owned = std::make_unique<kova::sim::MemoryLink>(options);
    link = owned.get();
    session = std::make_unique<LoggerSession>(std::move(owned), events);
    session->Start();
    RunUntil([&] { return session->LinkUp == 1 && !session->ApdComPort1->Open() && link->Received() == "mmpp"; }, 60000);
  }
};

struct Environment {
  QTemporaryDir kept;
  MemoryRegistry registry;
  Environment() {
    kova::SetKeptRootForTests(kept.path());
    registry.SetKey(kSerialCommKey, {{"\\Device\\VCP0", "COM1"}});
    registry.SetKey(kLoggerKey, {{"FriendlyName", "USB Serial Port (COM1)"}});
    Registry = &registry;
  }
};

void BM_SessionDownload(benchmark::State& state) {
  kova::sim::RecordPlan plan;
  plan.count = kRecords;
  plan.step = std::chrono::milliseconds(10'000);
  plan.fifth = true;  // 20 characters per record
  for (auto _ : state) {
    state.PauseTiming();
    Linked linked(plan);
    state.ResumeTiming();
    linked.session->StartDownload(kova::kDownloadD);
    const bool done = RunUntil([&] { return !linked.session->DownloadActive() && !linked.session->ApdComPort1->Open(); }, 60000);
    if (!done || linked.session->DataLineCount != kRecords) state.SkipWithError("download incomplete");
    state.PauseTiming();
    linked.session.reset();
    state.ResumeTiming();
  }
  state.counters["records"] = static_cast<double>(kRecords);
  state.counters["wire_s"] = kRecords * 22 / kWireBytesPerSecond;
}
BENCHMARK(BM_SessionDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_SessionUpload(benchmark::State& state) {
  QFile f(QStringLiteral(":/firmware/kova-test-image.hex"));
  if (!f.open(QIODevice::ReadOnly)) {
    state.SkipWithError("no test image");
    return;
  }
  const QByteArray bytes = f.readAll();
  kova::sim::RecordPlan plan;
  plan.count = 10;
  long roundTrips = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Linked linked(plan);
    linked.session->FirmwareImage.SetTextBytes(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    roundTrips = linked.session->FirmwareImage.Count() - 1;
    linked.session->EnterLoader();
    linked.link->logger().options().loader_finish = {{std::chrono::milliseconds(0), "M"}};
    state.ResumeTiming();
    linked.session->StartUpdate();
    const bool done = RunUntil([&] { return linked.session->UpdateState == LoggerSession::UpdateStage::None; }, 60000);
    if (!done || static_cast<long>(linked.link->logger().LoaderLines().size()) != roundTrips) {
      state.SkipWithError("upload incomplete");
    }
    state.PauseTiming();
    linked.session.reset();
    state.ResumeTiming();
  }
  state.counters["round_trips"] = static_cast<double>(roundTrips);
}
BENCHMARK(BM_SessionUpload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  Environment environment;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
