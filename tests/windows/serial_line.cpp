/*
 * Gives gtest readable names for the serial enums and holds the reading helpers the tests share.
 * WakeAfter runs a thread that wakes the device when its limit passes. ReadUntil keeps one alive
 * around its loop, so a silent line ends the wait as Woken instead of blocking. Ask writes a
 * command, then reads up to the prompt.
 */
#include "serial_line.h"

#include <cstdlib>

namespace kova {

void PrintTo(SerialWait w, std::ostream* os) {
  *os << (w == SerialWait::Readable ? "Readable" : w == SerialWait::Woken ? "Woken" : "Gone");
}

void PrintTo(SerialFault f, std::ostream* os) {
  switch (f) {
    case SerialFault::None: *os << "None"; return;
    case SerialFault::NotFound: *os << "NotFound"; return;
    case SerialFault::Busy: *os << "Busy"; return;
    case SerialFault::Permission: *os << "Permission"; return;
    case SerialFault::TooManyFiles: *os << "TooManyFiles"; return;
    case SerialFault::InvalidHandle: *os << "InvalidHandle"; return;
    case SerialFault::NoMemory: *os << "NoMemory"; return;
    case SerialFault::Other: *os << "Other"; return;
  }
}

}  // namespace kova

namespace kova::test {

int PortFromEnvironment(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? 0 : std::atoi(v);
}

WakeAfter::WakeAfter(SerialDevice& device, std::chrono::milliseconds limit)
    : thread_([this, &device, limit] {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate form returns false only when the limit passed with done_ still false, so
        // the destructor's signal prevents the wake.
        if (!cv_.wait_for(lock, limit, [this] { return done_; })) device.Wake();
      }) {}

WakeAfter::~WakeAfter() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

Received ReadUntil(SerialDevice& device, std::string_view terminator, std::chrono::milliseconds limit) {
  WakeAfter limiter(device, limit);
  Received r;
  char buffer[4096];
  for (;;) {
    r.end = device.WaitReadable();
    if (r.end != SerialWait::Readable) break;
    const SerialRead got = device.ReadAvailable(buffer, sizeof buffer);
    if (got.status == SerialRead::Gone) {
      r.end = SerialWait::Gone;
      break;
    }
    r.bytes.append(buffer, got.count);
    r.lastData = std::chrono::steady_clock::now();
    // The whole buffer is searched each time, so a terminator split across two reads is still
    // found.
    if (r.bytes.find(terminator) != std::string::npos) break;
  }
  return r;
}

Received Ask(SerialDevice& device, std::string_view command, std::chrono::milliseconds limit) {
  // Returns sent false with end Gone, and no reply is read.
  if (!device.Write(command.data(), command.size())) return {false, {}, SerialWait::Gone, {}};
  return ReadUntil(device, "#", limit);
}

}  // namespace kova::test
