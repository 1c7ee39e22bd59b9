// The serial side of the backend tests: the COM ports the test script maps to
// logger emulators, and reading the way the port layer's reader thread does.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>

#include "platform/serial_device.h"

namespace kova {

void PrintTo(SerialWait w, std::ostream* os);
void PrintTo(SerialFault f, std::ostream* os);

}  // namespace kova

namespace kova::test {

// A COM port number the test script passes in the environment; 0 when unset.
int PortFromEnvironment(const char* name);

// Wakes `device` once `limit` has passed, unless destroyed before, as closing
// the port wakes the reader in the program. The device then stays woken until
// it is closed.
class WakeAfter {
 public:
  WakeAfter(SerialDevice& device, std::chrono::milliseconds limit);
  ~WakeAfter();
  WakeAfter(const WakeAfter&) = delete;
  WakeAfter& operator=(const WakeAfter&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

struct Received {
  bool sent = true;  // for Ask: the driver took the command
  std::string bytes;
  // Readable: the terminator arrived; Gone: the line went away first; Woken:
  // the time limit ran out.
  SerialWait end = SerialWait::Woken;
  std::chrono::steady_clock::time_point lastData{};
};

// Reads with WaitReadable and ReadAvailable until `terminator` has arrived,
// the line is gone, or `limit` has passed.
Received ReadUntil(SerialDevice& device, std::string_view terminator, std::chrono::milliseconds limit);

// Writes `command` and reads its reply up to the logger's prompt '#'.
Received Ask(SerialDevice& device, std::string_view command, std::chrono::milliseconds limit);

}  // namespace kova::test
