// Linux: an abstract-namespace datagram socket whose name carries the user id
// and the session. The kernel frees the name when the last descriptor closes,
// also on a crash or kill. A later copy sends its hand-over as one datagram
// to that name without waiting; abstract sockets have no permissions, so the
// holder keeps only datagrams whose kernel-checked sender credentials carry
// its own user id.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>
#include <utility>

#include "platform/single_instance.h"

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string LoginSession() {
  // The audit login session; 4294967295 when the process has none.
  std::ifstream in("/proc/self/sessionid");
  std::string id;
  if (in >> id && !id.empty() && id != "4294967295") return id;
  return "p" + std::to_string(::getsid(0));
}

socklen_t AddressOf(const std::string& name, sockaddr_un& addr) {
  addr = {};
  addr.sun_family = AF_UNIX;
  const std::string abstract = InstanceMarkerAddress(name);
  const size_t n = std::min(abstract.size(), sizeof(addr.sun_path) - 1);
  std::memcpy(addr.sun_path + 1, abstract.data(), n);  // leading NUL: abstract namespace
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
}

class SocketMarker final : public InstanceMarker {
 public:
  explicit SocketMarker(int fd) : fd_(fd) {}

  ~SocketMarker() override {
    if (reader_.joinable()) {
      const uint64_t one = 1;
      [[maybe_unused]] ssize_t n = ::write(stopFd_, &one, sizeof one);
      reader_.join();
    }
    if (stopFd_ >= 0) ::close(stopFd_);
    ::close(fd_);
  }

  void Listen(std::function<void()> arrived) override {
    if (reader_.joinable()) return;
    stopFd_ = ::eventfd(0, EFD_CLOEXEC);
    if (stopFd_ < 0) return;
    reader_ = std::thread([this, arrived = std::move(arrived)] { ReadLoop(arrived); });
  }

 private:
  void ReadLoop(const std::function<void()>& arrived) {
    for (;;) {
      pollfd fds[2] = {{fd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return;
      if (ReadWaiting() && arrived) arrived();
    }
  }

  // Reads every datagram waiting; true when one of them was a hand-over.
  bool ReadWaiting() {
    bool any = false;
    for (;;) {
      char data[kova::kMaxHandOverPath + 64];
      alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
      iovec iov{data, sizeof data};
      msghdr msg{};
      msg.msg_iov = &iov;
      msg.msg_iovlen = 1;
      msg.msg_control = control;
      msg.msg_controllen = sizeof control;
      const ssize_t n = ::recvmsg(fd_, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
      if (n < 0) {
        if (errno == EINTR) continue;
        return any;  // EAGAIN: nothing more waiting
      }
      if ((msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0 || !FromThisUser(msg)) continue;
      std::optional<std::string> path = kova::HandOverPath(std::string_view(data, static_cast<size_t>(n)));
      if (!path) continue;
      Received(std::move(*path));
      any = true;
    }
  }

  static bool FromThisUser(msghdr& msg) {
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS && c->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
        ucred cred;
        std::memcpy(&cred, CMSG_DATA(c), sizeof cred);
        return cred.uid == ::getuid();
      }
    }
    return false;
  }

  int fd_;
  int stopFd_ = -1;
  std::thread reader_;
};

}  // namespace

std::string InstanceMarkerAddress(const std::string& name) {
  const kova::SessionFacts facts{Env("WAYLAND_DISPLAY"), Env("DISPLAY"), Env("XDG_SESSION_ID"), LoginSession()};
  return name + "." + std::to_string(::getuid()) + "." + kova::SessionKey(facts);
}

std::unique_ptr<InstanceMarker> TakeInstanceMarker(const std::string& name) {
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  // The kernel attaches the sender's credentials to every datagram queued from now on.
  const int on = 1;
  sockaddr_un addr;
  const socklen_t len = AddressOf(name, addr);
  if (::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<SocketMarker>(fd);
}

bool HandOverToRunningCopy(const std::string& name, const std::string& path) {
  if (path.size() > kova::kMaxHandOverPath) return false;
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr;
  const socklen_t len = AddressOf(name, addr);
  const std::string message = kova::HandOverMessage(path);
  // Never waits: a holder whose queue is full (a hung copy) gets nothing.
  const ssize_t n = ::sendto(fd, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                             reinterpret_cast<sockaddr*>(&addr), len);
  ::close(fd);
  return n == static_cast<ssize_t>(message.size());
}
