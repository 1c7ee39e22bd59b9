// Serves a Logger on a pseudo-terminal, the way the program meets a real
// logger behind its USB serial converter. The program opens SlavePath() as
// its serial port; a background thread feeds what it writes to the Logger and
// writes the Logger's replies back.
//
// The emulator keeps its own descriptor of the slave open, so the program may
// close and reopen the port between exchanges without the line hanging up.
// HangUp() closes both ends of the emulator: the program sees POLLHUP, read()
// returns 0 or fails, write() fails with EIO, as on a real unplug.
//
// Options::wire (fixed at construction) paces the line like a serial line
// behind a USB converter (sim/wire.h); without it bytes go as fast as the
// pseudo-terminal takes them.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "sim/logger.h"
#include "sim/wire.h"

namespace kova::sim {

class PtyLogger {
 public:
  // Opens the pseudo-terminal and starts serving; throws std::system_error
  // when no pseudo-terminal can be had.
  explicit PtyLogger(Options options = {});
  ~PtyLogger();
  PtyLogger(const PtyLogger&) = delete;
  PtyLogger& operator=(const PtyLogger&) = delete;

  // The device path the program opens (/dev/pts/N); empty while hung up.
  std::string SlavePath() const;

  // Runs f(Logger&) under the emulator's lock: read or change settings,
  // options and faults, or inspect what arrived.
  template <class F>
  auto WithLogger(F&& f) {
    std::lock_guard<std::mutex> lock(mu_);
    struct Waker {
      PtyLogger* self;
      ~Waker() { self->Wake(); }
    } waker{this};
    return f(logger_);
  }

  // Every byte the program wrote, in order.
  std::string Received() const;
  // Waits until the received bytes contain `needle`.
  bool WaitForReceived(std::string_view needle, std::chrono::milliseconds timeout) const;
  // Waits until pred(const Logger&) holds; it is checked after every read,
  // write and state change.
  template <class Pred>
  bool WaitUntil(Pred pred, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return pred(static_cast<const Logger&>(logger_)); });
  }

  // Closes the emulator's ends of the line (the path goes away). Returns when done.
  void HangUp();
  // Serves again on a new pseudo-terminal (a new path); settings are kept.
  void Restart();
  bool HungUp() const;
  // Waits until the line is hung up (by HangUp() or by an injected fault).
  bool WaitHungUp(std::chrono::milliseconds timeout) const;
  // Bytes written to the line so far.
  uint64_t BytesWritten() const { return bytes_written_.load(); }
  // What the paced line has carried (zero without a wire model).
  WireStats LineStats() const;

 private:
  enum class Request { kNone, kHangUp, kRestart, kStop };

  void Run();
  void TakeRequest();  // caller holds mu_
  void OpenPty();   // caller holds mu_
  void ClosePty();  // caller holds mu_
  void Wake();
  void Ask(Request r);

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  Logger logger_;
  Wire wire_;
  int master_ = -1;
  int slave_ = -1;
  int wake_[2] = {-1, -1};
  std::string path_;
  Request request_ = Request::kNone;
  bool hung_up_ = false;
  std::atomic<uint64_t> bytes_written_{0};
  std::thread thread_;
};

}  // namespace kova::sim
