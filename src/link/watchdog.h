// Limits of the watchdog that ends waits the logger would otherwise leave
// open (see watchdog.cpp). Tests shorten or lengthen them.
#pragma once

#include <chrono>

namespace kova {

// Silence counts from the request that awaits its answer: the last command
// written, the last reply line or record received (stray bytes do not count).
// A zero `download` or `clockSet` is taken as `exchange`.
struct WatchdogLimits {
  std::chrono::steady_clock::duration exchange;  // silence on a running exchange, a capture's stream
  std::chrono::steady_clock::duration poll;      // a monitor poll without its prompt
  std::chrono::steady_clock::duration stopped;   // supervision stopped with nothing running
  std::chrono::steady_clock::duration download{};  // from the download command or the last record
  std::chrono::steady_clock::duration clockSet{};  // after "s": the logger may clear its memory first
};

WatchdogLimits& Watchdog();

}  // namespace kova
