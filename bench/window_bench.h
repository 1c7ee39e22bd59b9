// What the benchmarks of the window share: the dialogs of a program without
// a person (every question answered yes, messages counted, nothing chosen),
// and the run of the benchmarks under an offscreen QApplication.
#pragma once

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>

#include "app/ui_seam.h"
#include "base/globals.h"
#include "base/kept_recordings.h"
#include "platform/registry.h"

struct QuietUi : UiSeam {
  int messages = 0;
  bool Question(const QString&) override { return true; }
  void Message(const QString&, MsgIcon) override { ++messages; }
  bool InputQuery(const QString&, const QString&, QString&) override { return false; }
  std::optional<QString> SaveFile(const FileDialogRequest&) override { return std::nullopt; }
  std::optional<QString> OpenFile(const FileDialogRequest&) override { return std::nullopt; }
  bool PrintDialog(QPrinter&, QWidget*) override { return false; }
  std::optional<int> ChoosePort(const QStringList&) override { return std::nullopt; }
};

// For the scope of a benchmark, a program without a logger and without a
// person: the dialogs above, an empty registry, and the recordings the
// program keeps in a folder of this run, not in the person's documents.
struct QuietSetting {
  QuietUi ui;
  MemoryRegistry registry;
  QTemporaryDir folder;
  QuietSetting() {
    SetUi(&ui);
    kova::SetKeptRootForTests(folder.path());
    Registry = &registry;
  }
  ~QuietSetting() {
    Registry = nullptr;
    SetUi(nullptr);
  }
};

// The benchmarks given on the command line, in a QApplication (offscreen
// unless QT_QPA_PLATFORM says otherwise); 1 for arguments it does not know.
inline int RunWindowBenchmarks(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
