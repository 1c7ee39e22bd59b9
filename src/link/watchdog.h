// The watchdog's times (see watchdog.cpp). Tests shorten or lengthen them.
#pragma once

#include <chrono>

namespace kova {

// Quiet counts from what the step in flight awaits an answer to: its start,
// the last command written, the last reply line, record or sample line
// received (stray bytes do not count).
struct WatchdogLimits {
  std::chrono::steady_clock::duration quiet;    // a step quiet this long: what it awaits is told
  std::chrono::steady_clock::duration stopped;  // supervision stopped with nothing in flight
};

WatchdogLimits& Watchdog();

}  // namespace kova
