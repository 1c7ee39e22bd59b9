// The logger emulator attached as if a logger were plugged in: it serves a
// pseudo-terminal and a registry names it COM1. Used by the demo program and
// the screenshot maker, which link the emulator; the program itself does not.
#pragma once

#include <chrono>
#include <string>

#include "app/program.h"
#include "platform/registry.h"
#include "sim/pty_logger.h"

struct DemoLogger {
  static kova::sim::Options DemoOptions() {
    kova::sim::Options options;
    options.records.count = 2500;
    options.records.hundredths = true;
    options.records.step = std::chrono::milliseconds(30'000);
    options.records.start = {2010, 12, 31, 22, 0, 0, 0};  // the records run over the turn of the year
    return options;
  }

  DemoLogger() : logger(DemoOptions()) {
    registry.SetKey(kSerialCommKey, {{"\\Device\\VCP0", "COM1"}});
    registry.SetKey(kLoggerKey, {{"FriendlyName", "USB Serial Port (COM1)"}});
  }

  // The platform pieces of a run against the emulator. A demo copy has a
  // single-instance marker of its own: it does not keep the program from
  // starting.
  PlatformSetup Setup() {
    PlatformSetup setup;
    setup.registry = &registry;
    setup.portPath = [this](int n) { return n == 1 ? logger.SlavePath() : "/dev/ttyUSB" + std::to_string(n - 1); };
    setup.instanceScope = "demo";
    return setup;
  }

  kova::sim::PtyLogger logger;
  MemoryRegistry registry;
};
