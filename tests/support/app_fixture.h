// A whole program (six windows) for one test, with scripted dialogs and an
// in-memory registry that the test fills before or after start-up.
#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>

#include "app/form1.h"
#include "base/globals.h"
#include "base/kept_recordings.h"
#include "app/program.h"
#include "app/screen.h"
#include "link/watchdog.h"
#include "platform/registry.h"
#include "support/scripted_ui.h"

class AppFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    Registry = &registry;
    // The watchdog only acts where a test asks for it (test_faults_e2e.cpp):
    // elsewhere the tests drive the timer themselves.
    savedWatchdog = kova::Watchdog();
    kova::Watchdog() = {std::chrono::hours(1), std::chrono::hours(1)};
    // Recordings are kept in a folder of the test's own, never the person's documents.
    kova::SetKeptRootForTests(keptRoot.filePath(QStringLiteral("KOVA-VIEW")),
                              keptRoot.filePath(QStringLiteral("elsewhere")));
  }
  void TearDown() override {
    program.reset();
    kova::Watchdog() = savedWatchdog;
    Registry = nullptr;
    kova::SetScreenSizeForTests(QSize());
    kova::SetKeptRootForTests(QString());
  }
  // Creates the windows: the main window's creation runs the first tick.
  void Start() { program = std::make_unique<Program>(); }

  // The serial port list as the registry holds it: (value name, port name).
  void SetSerialPorts(MemoryRegistry::Values ports) { registry.SetKey(kSerialCommKey, std::move(ports)); }
  void SetLoggerFriendlyName(const std::string& name) { registry.SetKey(kLoggerKey, {{"FriendlyName", name}}); }

  ScriptedUi ui;
  MemoryRegistry registry;
  QTemporaryDir keptRoot;
  kova::WatchdogLimits savedWatchdog{};
  std::unique_ptr<Program> program;
};
