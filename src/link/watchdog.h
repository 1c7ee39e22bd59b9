// Limits of the watchdog that ends waits the logger would otherwise leave
// open (see watchdog.cpp). Tests shorten or lengthen them.
#pragma once

#include <chrono>

namespace kova {

struct WatchdogLimits {
  std::chrono::steady_clock::duration exchange;  // silence on a running exchange
  std::chrono::steady_clock::duration poll;      // a monitor poll without its prompt
  std::chrono::steady_clock::duration stopped;   // supervision stopped with nothing running
};

WatchdogLimits& Watchdog();

}  // namespace kova
