// Soak run: the real program against the emulator for long use, with the
// handlers run as fast as the emulator answers.
//  1. Monitor mode: N polls (6,000 = 30 minutes of 300 ms ticks).
//  2. M downloads of 1,000 records in a row.
// The emulator (kova-logger-sim) runs as a separate process.
// Reports heap in use (mallinfo2), open descriptors and threads after a
// warm-up and at the end of each phase; fails when they grow.
//   kova-soak [polls=6000] [downloads=200]
#include <malloc.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/form1.h"
#include "base/globals.h"
#include "base/kept_recordings.h"
#include "app/program.h"
#include "app/ui_seam.h"
#include "link/apd_com_port.h"
#include "platform/registry.h"

namespace {

struct QuietUi final : UiSeam {
  int messages = 0;
  bool Question(const QString&) override { return true; }
  void Message(const QString& text, MsgIcon) override {
    ++messages;
    std::fprintf(stderr, "message: %s\n", text.toUtf8().constData());
  }
  bool InputQuery(const QString&, const QString&, QString&) override { return false; }
  std::optional<QString> SaveFile(const FileDialogRequest&) override { return std::nullopt; }
  std::optional<QString> OpenFile(const FileDialogRequest&) override { return std::nullopt; }
  bool PrintDialog(QPrinter&, QWidget*) override { return false; }
  std::optional<int> ChoosePort(const QStringList&) override { return std::nullopt; }
};

size_t Entries(const char* dir) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

struct Sample {
  size_t heap, fds, threads;
};

Sample Measure() {
  malloc_trim(0);
  return {mallinfo2().uordblks, Entries("/proc/self/fd"), Entries("/proc/self/task")};
}

void Print(const char* what, const Sample& s) {
  std::printf("%-28s heap in use %9zu bytes, %3zu descriptors, %2zu threads\n", what, s.heap, s.fds, s.threads);
  std::fflush(stdout);
}

template <class F>
bool WaitFor(F f, int ms = 10000) {
  return QTest::qWaitFor(f, ms);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int polls = argc > 1 ? std::atoi(argv[1]) : 6000;
  const int downloads = argc > 2 ? std::atoi(argv[2]) : 200;

  QuietUi ui;
  SetUi(&ui);
  // The recordings the program keeps go to a folder of this run, not to the
  // person's documents.
  static QTemporaryDir kept;
  kova::SetKeptRootForTests(kept.path());
  // The emulator runs as its own process, so that only the program's memory
  // is measured here (the emulator keeps a log of everything it received).
  QProcess sim;
  sim.start(QStringLiteral(KOVA_SIM_BIN), {QStringLiteral("--records"), QStringLiteral("1000"),
                                          QStringLiteral("--hundredths")});
  if (!sim.waitForStarted() || !sim.waitForReadyRead(10000)) {
    std::fprintf(stderr, "the emulator did not start\n");
    return 1;
  }
  const std::string line = sim.readLine().trimmed().toStdString();
  MemoryRegistry registry;
  registry.SetKey(kSerialCommKey, {{"\\Device\\VCP0", "COM1"}});
  registry.SetKey(kLoggerKey, {{"FriendlyName", "USB Serial Port (COM1)"}});
  Registry = &registry;
  SetPortPathResolver([&](int) { return line; });

  int failures = 0;
  {
    Program program;
    if (!WaitFor([] { return Form1->Session->LinkUp == 1 && !Form1->Session->ApdComPort1->Open(); })) {
      std::fprintf(stderr, "no link\n");
      return 1;
    }
    Form1->Session->Timer1->SetInterval(0);

    // 1. Monitor polls, each as soon as the previous reply's prompt came.
    Form1->Button10Click();
    Form1->Session->Timer1->SetInterval(0);
    QElapsedTimer clock;
    clock.start();
    Sample warm{};
    for (int i = 0; i < polls; ++i) {
      Form1->Session->Timer1Timer();
      Form1->Session->Timer1->SetInterval(0);
      if (!WaitFor([] { return Form1->Session->StepInFlight() == nullptr; })) {
        std::fprintf(stderr, "poll %d not answered\n", i);
        ++failures;
        break;
      }
      if (i == polls / 10) warm = Measure();
    }
    const Sample afterMonitor = Measure();
    std::printf("monitor: %d polls in %.1f s (%.0f polls/s; 30 min of polls at 300 ms = 6000)\n", polls,
                clock.elapsed() / 1000.0, polls / (clock.elapsed() / 1000.0));
    Print("  after warm-up", warm);
    Print("  after the polls", afterMonitor);
    Form1->Button10Click();
    Form1->Session->Timer1->SetInterval(0);
    WaitFor([] { return !Form1->Session->ApdComPort1->Open(); }, 2000);

    // 2. Downloads of 1,000 records in a row.
    clock.restart();
    Sample warmDownload{};
    for (int i = 0; i < downloads; ++i) {
      WaitFor([] { return !Form1->Session->ApdComPort1->Open(); }, 2000);
      Form1->Button30Click();
      if (!WaitFor([] { return !Form1->Session->DownloadActive() && !Form1->Session->ApdComPort1->Open(); }) ||
          Form1->Session->DataLineCount != 1000) {
        std::fprintf(stderr, "download %d incomplete (%d records)\n", i, Form1->Session->DataLineCount);
        ++failures;
        break;
      }
      Form1->Session->Timer1->SetInterval(0);
      if (i == downloads / 10) warmDownload = Measure();
    }
    const Sample afterDownloads = Measure();
    std::printf("downloads: %d of 1000 records in %.1f s\n", downloads, clock.elapsed() / 1000.0);
    Print("  after warm-up", warmDownload);
    Print("  after the downloads", afterDownloads);

    // Growth beyond noise (64 KiB) or any descriptor or thread left behind fails.
    auto grew = [](const Sample& a, const Sample& b) {
      return b.heap > a.heap + 64 * 1024 || b.fds > a.fds || b.threads > a.threads;
    };
    if (grew(warm, afterMonitor)) {
      std::printf("FAIL: the monitor phase grew\n");
      ++failures;
    }
    if (grew(warmDownload, afterDownloads)) {
      std::printf("FAIL: the download phase grew\n");
      ++failures;
    }
  }
  SetPortPathResolver(nullptr);
  Registry = nullptr;
  sim.closeWriteChannel();
  sim.waitForFinished(5000);
  SetUi(nullptr);
  if (ui.messages) ++failures;
  std::printf(failures ? "soak: FAILED\n" : "soak: passed\n");
  return failures ? 1 : 0;
}
