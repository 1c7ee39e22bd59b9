// KOVA-VIEW with the logger emulator attached as if a logger were plugged in:
// the emulator serves a pseudo-terminal and the registry names it COM1, so
// every function can be tried without a logger. The program itself is the
// same; only its platform pieces are handed in here.
#include <cstdio>

#include "app/program.h"
#include "platform/registry.h"
#include "sim/pty_logger.h"

int main(int argc, char** argv) {
  kova::sim::Options options;
  options.records.count = 2500;
  options.records.hundredths = true;
  options.records.step = std::chrono::milliseconds(30'000);
  options.records.start = {2010, 12, 31, 22, 0, 0, 0};  // the records run over the turn of the year
  kova::sim::PtyLogger logger(options);

  MemoryRegistry registry;
  registry.SetKey(kSerialCommKey, {{"\\Device\\VCP0", "COM1"}});
  registry.SetKey(kLoggerKey, {{"FriendlyName", "USB Serial Port (COM1)"}});

  PlatformSetup setup;
  setup.registry = &registry;
  // A demo copy does not keep the program itself from starting.
  setup.instanceScope = "demo";
  setup.portPath = [&logger](int n) {
    return n == 1 ? logger.SlavePath() : "/dev/ttyUSB" + std::to_string(n - 1);
  };
  std::printf("KOVA-VIEW demo: emulated logger on %s (COM1)\n", logger.SlavePath().c_str());
  std::fflush(stdout);
  return KovaMain(argc, argv, setup);
}
