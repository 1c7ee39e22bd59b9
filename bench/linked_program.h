// The whole program linked to the logger emulator for benchmarks: the
// emulator serves a pseudo-terminal that an in-memory registry names COM1,
// the dialogs are answered without a person, and the window thread's event
// loop runs freely while a benchmark waits.
#pragma once

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/form1.h"
#include "base/globals.h"
#include "base/kept_recordings.h"
#include "app/program.h"
#include "app/ui_seam.h"
#include "link/apd_com_port.h"
#include "platform/registry.h"
#include "sim/pty_logger.h"

namespace kova::bench {

// Answers every dialog at once; the input box gives `inputAnswer` after
// running `whileInputOpen`.
struct AnsweringUi : UiSeam {
  QString inputAnswer;
  std::function<void()> whileInputOpen;
  int messages = 0;

  bool Question(const QString&) override { return true; }

  void Message(const QString&, MsgIcon) override { ++messages; }
  bool InputQuery(const QString&, const QString&, QString& value) override {
    if (whileInputOpen) whileInputOpen();
    value = inputAnswer;
    return true;
  }
  std::optional<QString> SaveFile(const FileDialogRequest&) override { return std::nullopt; }
  std::optional<QString> OpenFile(const FileDialogRequest&) override { return std::nullopt; }
  bool PrintDialog(QPrinter&, QWidget*) override { return false; }
  std::optional<int> ChoosePort(const QStringList&) override { return std::nullopt; }
};

// Runs the event loop until f() holds or `ms` have passed.
template <class F>
bool RunUntil(F f, int ms = 10000) {
  if (f()) return true;
  QEventLoop loop;
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    if (f()) loop.quit();
  });
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  check.start(1);
  loop.exec();
  return f();
}

class LinkedProgram {
 public:
  explicit LinkedProgram(const kova::sim::Options& options) : logger(options) {
    registry.SetKey(kSerialCommKey, {{"\\Device\\VCP0", "COM1"}});
    registry.SetKey(kLoggerKey, {{"FriendlyName", "USB Serial Port (COM1)"}});
    Registry = &registry;
    SetUi(&ui);
    // The recordings the program keeps go to a folder of this run, not to the
    // person's documents.
    static QTemporaryDir kept;
    kova::SetKeptRootForTests(kept.path());
    SetPortPathResolver([this](int n) { return n == 1 ? logger.SlavePath() : std::string("/nonexistent/tty"); });
    program = std::make_unique<Program>();
    Form1->show();
    linked = RunUntil([this] {
      return Form1->Session->LinkUp == 1 && !Form1->Session->ApdComPort1->Open() && logger.Received().find("mmpp") != std::string::npos;
    });
    // The reply to the second status request may come after the prompt that
    // closed the port: let it arrive, then drop it.
    linked = linked && RunUntil([this] {
               return logger.WithLogger([this](kova::sim::Logger& l) {
                 return !l.NextDeadline() && l.BytesSent() == logger.BytesWritten();
               });
             });
    Form1->Session->ApdComPort1->FlushInBuffer();
    Form1->Session->ApdComPort1->SetOpen(false);
    // No tick may close the port in the middle of a measured exchange.
    Form1->Session->Timer1->SetInterval(60000);
  }
  ~LinkedProgram() {
    program.reset();
    SetUi(nullptr);
    SetPortPathResolver(nullptr);
    Registry = nullptr;
  }

  kova::sim::PtyLogger logger;
  MemoryRegistry registry;
  AnsweringUi ui;
  std::unique_ptr<Program> program;
  bool linked = false;
};

// A benchmark program's main: the application, the linked program (reachable
// through `current` while the benchmarks run), then the registered benchmarks.
inline int RunLinkedBenchmarks(int argc, char** argv, const kova::sim::Options& options, LinkedProgram*& current) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  LinkedProgram linked(options);
  if (!linked.linked) {
    std::fprintf(stderr, "the program did not link with the emulator\n");
    return 1;
  }
  current = &linked;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  current = nullptr;
  return 0;
}

}  // namespace kova::bench
