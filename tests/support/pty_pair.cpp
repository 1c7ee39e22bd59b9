/*
 * Plays the master side of a pseudo-terminal for tests. The constructor opens the master
 * nonblocking, unlocks it, records the slave's path and opens a keeper slave, and makes both raw.
 * Write and Read loop on the master and wait with poll until one deadline fixed at entry. HangUp
 * sets master_ to -1, so the destructor does not close it twice.
 */
#include "support/pty_pair.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

namespace {

void MakeRaw(int fd) {
  termios t{};
  if (::tcgetattr(fd, &t) != 0) return;
  ::cfmakeraw(&t);
  ::tcsetattr(fd, TCSANOW, &t);
}

// The result is clamped at zero because a negative poll timeout waits forever; once the deadline
// has passed, poll returns at once.
int RemainingMs(std::chrono::steady_clock::time_point end) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

// Any failed step returns early and leaves keeper_ at -1, which ok() reports.
PtyPair::PtyPair() {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (master_ < 0) return;
  if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
  char name[128] = {};
  if (::ptsname_r(master_, name, sizeof name) != 0) return;
  slavePath_ = name;
  MakeRaw(master_);
  keeper_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (keeper_ >= 0) MakeRaw(keeper_);
}

PtyPair::~PtyPair() {
  if (keeper_ >= 0) ::close(keeper_);
  if (master_ >= 0) ::close(master_);
}

bool PtyPair::Write(std::string_view data, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!data.empty()) {
    const ssize_t n = ::write(master_, data.data(), data.size());
    if (n > 0) {
      data.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return false;
    // On EAGAIN or a zero-byte write, this waits until the master can take more, and returns false
    // once the deadline passes.
    pollfd p{master_, POLLOUT, 0};
    if (::poll(&p, 1, RemainingMs(end)) <= 0) return false;
  }
  return true;
}

std::string PtyPair::Read(size_t count, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string got;
  char buf[4096];
  while (got.size() < count) {
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, RemainingMs(end)) <= 0) break;
    // It asks for no more than is still missing, so no more than count bytes are ever returned.
    const ssize_t n = ::read(master_, buf, std::min(sizeof buf, count - got.size()));
    if (n > 0) {
      got.append(buf, static_cast<size_t>(n));
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      break;
    }
  }
  return got;
}

void PtyPair::HangUp() {
  if (master_ >= 0) ::close(master_);
  master_ = -1;
}
