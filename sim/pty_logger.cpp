#include "sim/pty_logger.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <system_error>

namespace kova::sim {
namespace {

constexpr size_t kLowWater = 4096;                       // ask the logger for more below this backlog
constexpr size_t kBudget = 16384;                        // bytes per Tick
constexpr auto kFlushGrace = std::chrono::seconds(2);    // a hang-up waits this long for its bytes to be read
constexpr auto kSettle = std::chrono::milliseconds(10);  // bytes written this recently may not be queued yet
// On a paced line the logger's output is taken only as the line needs it, so
// that its own timing (stalls, streaming) stays close to the wire's.
constexpr size_t kWireLowWater = 64;
constexpr size_t kWireBudget = 128;

[[noreturn]] void Fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

void MakeRaw(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return;
  cfmakeraw(&t);
  cfsetispeed(&t, B115200);
  cfsetospeed(&t, B115200);
  tcsetattr(fd, TCSANOW, &t);
}

void SetFlags(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

// Nothing waits in the slave's input queue.
bool Drained(int slave) {
  int queued = 0;
  return slave < 0 || ioctl(slave, FIONREAD, &queued) != 0 || queued == 0;
}

std::mutex& PtsnameMutex() {
  static std::mutex m;  // ptsname() uses a static buffer
  return m;
}

}  // namespace

PtyLogger::PtyLogger(Options options) : logger_(std::move(options)), wire_(logger_.options().wire) {
  if (pipe(wake_) != 0) Fail("pipe");
  SetFlags(wake_[0]);
  SetFlags(wake_[1]);
  try {
    std::lock_guard<std::mutex> lock(mu_);
    OpenPty();
  } catch (...) {
    close(wake_[0]);
    close(wake_[1]);
    throw;
  }
  thread_ = std::thread([this] { Run(); });
}

PtyLogger::~PtyLogger() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    request_ = Request::kStop;
  }
  Wake();
  thread_.join();
  std::lock_guard<std::mutex> lock(mu_);
  ClosePty();
  close(wake_[0]);
  close(wake_[1]);
}

void PtyLogger::OpenPty() {
  const int m = posix_openpt(O_RDWR | O_NOCTTY);
  if (m < 0) Fail("posix_openpt");
  std::string name;
  {
    std::lock_guard<std::mutex> lock(PtsnameMutex());
    const char* n = (grantpt(m) == 0 && unlockpt(m) == 0) ? ptsname(m) : nullptr;
    if (n != nullptr) name = n;
  }
  if (name.empty()) {
    const int e = errno;
    close(m);
    errno = e;
    Fail("unlockpt");
  }
  MakeRaw(m);
  const int s = open(name.c_str(), O_RDWR | O_NOCTTY);
  if (s < 0) {
    const int e = errno;
    close(m);
    errno = e;
    Fail("open slave");
  }
  MakeRaw(s);
  SetFlags(m);
  SetFlags(s);
  master_ = m;
  slave_ = s;
  path_ = name;
  hung_up_ = false;
}

void PtyLogger::ClosePty() {
  if (slave_ >= 0) close(slave_);
  if (master_ >= 0) close(master_);
  slave_ = master_ = -1;
  path_.clear();
}

void PtyLogger::Wake() {
  const char b = 1;
  [[maybe_unused]] ssize_t n = write(wake_[1], &b, 1);
}

void PtyLogger::Ask(Request r) {
  std::unique_lock<std::mutex> lock(mu_);
  request_ = r;
  lock.unlock();
  Wake();
  lock.lock();
  cv_.wait(lock, [&] { return request_ == Request::kNone; });
}

void PtyLogger::HangUp() { Ask(Request::kHangUp); }
void PtyLogger::Restart() { Ask(Request::kRestart); }

bool PtyLogger::HungUp() const {
  std::lock_guard<std::mutex> lock(mu_);
  return hung_up_;
}

bool PtyLogger::WaitHungUp(std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return hung_up_; });
}

std::string PtyLogger::SlavePath() const {
  std::lock_guard<std::mutex> lock(mu_);
  return path_;
}

std::string PtyLogger::Received() const {
  std::lock_guard<std::mutex> lock(mu_);
  return logger_.ReceivedLog();
}

bool PtyLogger::WaitForReceived(std::string_view needle, std::chrono::milliseconds timeout) const {
  return WaitUntil([&](const Logger& l) { return l.ReceivedLog().find(needle) != std::string::npos; }, timeout);
}

WireStats PtyLogger::LineStats() const {
  std::lock_guard<std::mutex> lock(mu_);
  return wire_.stats();
}

void PtyLogger::TakeRequest() {
  ClosePty();
  hung_up_ = true;
  logger_.ResetLine();
  wire_.Reset();
  if (request_ == Request::kRestart) {
    try {
      OpenPty();
    } catch (const std::system_error&) {
      // Stays hung up; the caller sees HungUp().
    }
  }
  request_ = Request::kNone;
  cv_.notify_all();
}

// Serves the line. Unpaced, the logger's output goes to the pseudo-terminal
// as fast as it takes it and the program's bytes reach the logger as they are
// read. Paced (Options::wire), the output goes onto the wire model and reaches
// the pseudo-terminal in the converter's packets, the program's bytes reach the
// logger after their wire time, and the logger's output is taken only as the
// line needs it.
void PtyLogger::Run() {
  const bool paced = wire_.Paced();
  if (paced) prctl(PR_SET_TIMERSLACK, 1000UL);  // wake within a microsecond, not the default 50
  std::string pending;                           // for the pseudo-terminal, not yet taken by it
  bool hang_up_after_flush = false;
  TimePoint hang_up_by{};
  TimePoint last_write{};
  char buf[4096];
  // Caller holds mu_.
  auto emit = [&](const Logger::Output& out, TimePoint now) {
    if (paced) {
      wire_.Send(out.bytes, now);
    } else {
      pending += out.bytes;
    }
    if (out.hang_up) {
      hang_up_after_flush = true;
      hang_up_by = now + kFlushGrace + wire_.ByteTime(wire_.Backlog()) + logger_.options().wire.latency;
    }
  };
  auto lineGone = [&] {
    std::lock_guard<std::mutex> lock(mu_);
    ClosePty();
    hung_up_ = true;
    pending.clear();
    wire_.Reset();
    hang_up_after_flush = false;
    cv_.notify_all();
  };
  for (;;) {
    int master;
    size_t backlog = 0;  // on the paced line, not yet handed to the pseudo-terminal
    std::optional<TimePoint> wake, deadline;
    auto consider = [&](std::optional<TimePoint> t) {
      if (t && (!wake || *t < *wake)) wake = t;
    };
    {
      std::unique_lock<std::mutex> lock(mu_);
      if (request_ == Request::kStop) return;
      if (request_ == Request::kHangUp || request_ == Request::kRestart) {
        TakeRequest();
        pending.clear();
        hang_up_after_flush = false;
      }
      master = master_;
      const TimePoint now = SteadyClock::now();
      if (master >= 0 && !hang_up_after_flush) {
        // The answer to a piece leaves when the piece came, however late this thread woke.
        for (const Wire::Piece& piece : wire_.Arrived(now)) {
          Logger::Output out;
          logger_.Receive(piece.bytes, now, out, kWireBudget - std::min(kWireBudget, wire_.OnLine()));
          emit(out, piece.due);
          cv_.notify_all();
        }
      }
      const size_t queued = paced ? wire_.OnLine() : pending.size();
      const size_t low_water = paced ? kWireLowWater : kLowWater;
      if (master >= 0 && !hang_up_after_flush && queued < low_water) {
        // Paced: what was due takes the line from when it was due and the line had room.
        TimePoint at = now;
        if (const auto due = logger_.NextDeadline(); paced && due) {
          at = std::min(now, std::max(*due, wire_.OnLineBelow(kWireLowWater)));
        }
        Logger::Output out;
        logger_.Tick(now, out, paced ? kWireBudget - queued : kBudget);
        emit(out, at);
        if (!out.bytes.empty() || out.hang_up) cv_.notify_all();
      }
      if (paced) {
        pending += wire_.Deliver(now);
        backlog = wire_.Backlog();
        consider(wire_.NextDelivery());
        consider(wire_.NextArrival());
      }
      deadline = logger_.NextDeadline();
      if (paced && master >= 0 && !hang_up_after_flush && deadline) {
        consider(std::max(*deadline, wire_.OnLineBelow(kWireLowWater)));
      }
    }

    if (master >= 0 && !pending.empty()) {
      const ssize_t n = write(master, pending.data(), pending.size());
      if (n > 0) {
        last_write = SteadyClock::now();
        pending.erase(0, static_cast<size_t>(n));
        bytes_written_ += static_cast<uint64_t>(n);
      }
    }
    // A hang-up closes the line once the program has read what came before it
    // (closing drops whatever the slave still holds), or after a grace time.
    if (hang_up_after_flush && ((pending.empty() && backlog == 0 && Drained(slave_) &&
                                 SteadyClock::now() - last_write >= kSettle) ||
                                SteadyClock::now() >= hang_up_by)) {
      lineGone();
      continue;
    }

    // Unpaced, the logger is asked for more once the pseudo-terminal has taken enough.
    if (!paced && master >= 0 && !hang_up_after_flush && pending.size() < kLowWater) consider(deadline);

    pollfd fds[2] = {{wake_[0], POLLIN, 0}, {master, POLLIN, 0}};
    const nfds_t nfds = master >= 0 ? 2 : 1;
    if (!pending.empty()) fds[1].events |= POLLOUT;
    timespec timeout{};
    const timespec* timeoutp = &timeout;
    if (hang_up_after_flush && backlog == 0) {
      timeout.tv_nsec = 5'000'000;  // watch the program drain the line
    } else if (wake && master >= 0) {
      const TimePoint now = SteadyClock::now();
      const int64_t ns =
          *wake <= now ? 0 : std::chrono::duration_cast<std::chrono::nanoseconds>(*wake - now).count();
      const int64_t capped = std::min<int64_t>(ns, 60'000'000'000LL);
      timeout.tv_sec = static_cast<time_t>(capped / 1'000'000'000);
      timeout.tv_nsec = static_cast<long>(capped % 1'000'000'000);
    } else {
      timeoutp = nullptr;
    }
    const int r = ppoll(fds, nfds, timeoutp, nullptr);
    if (r < 0 && errno != EINTR) Fail("ppoll");
    if (r <= 0) continue;
    if (fds[0].revents & POLLIN) {
      while (read(wake_[0], buf, sizeof buf) > 0) {
      }
    }
    if (nfds == 2 && (fds[1].revents & POLLIN)) {
      const ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) {
        std::lock_guard<std::mutex> lock(mu_);
        const TimePoint now = SteadyClock::now();
        const std::string_view bytes(buf, static_cast<size_t>(n));
        if (paced) {
          wire_.Receive(bytes, now);
        } else {
          Logger::Output out;
          logger_.Receive(bytes, now, out, kBudget);
          emit(out, now);
          cv_.notify_all();
        }
      }
    } else if (nfds == 2 && (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) && !(fds[1].revents & POLLOUT)) {
      // Cannot happen while our own slave descriptor is open; do not spin if it does.
      lineGone();
    }
  }
}

}  // namespace kova::sim
