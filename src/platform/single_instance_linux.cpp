// Linux: a lock file and a datagram socket in a folder that is this user's
// alone: "kova-view" in $XDG_RUNTIME_DIR, or, without a usable one,
// "kova-view-<uid>" in the temporary folder ($TMPDIR, else /tmp), made with
// mode 0700 and checked each time (a folder, no link, this user's, 0700).
// Their names carry the marker's name and the session. The holder has the
// lock file locked (flock), which the kernel releases when the process ends
// in any way; the socket beside it takes the hand-overs. The next holder,
// once it has the lock, removes the socket a crashed holder left. Other
// users can neither enter the folder nor keep this user from starting: where
// no such folder can be had, the copy runs without a marker. The holder
// still keeps only datagrams whose kernel-checked sender credentials carry
// its own user id.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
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

bool PrivateFolder(const struct stat& st) {
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 07777) == 0700;
}

// `folder` made (mode 0700) unless it exists, then checked through a
// descriptor that did not follow a link.
bool MakePrivateFolder(const std::string& folder) {
  const bool made = ::mkdir(folder.c_str(), 0700) == 0;
  if (!made && errno != EEXIST) return false;
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0;
  // The umask may have taken bits from a folder just made.
  if (ok && made && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 07777) != 0700) {
    ok = ::fchmod(fd, 0700) == 0 && ::fstat(fd, &st) == 0;
  }
  ::close(fd);
  return ok && PrivateFolder(st);
}

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The folder for this user's markers; empty when there is none that is this
// user's alone.
std::string MarkerFolder() {
  struct stat st {};
  const std::string runtime = WithoutTrailingSlashes(Env("XDG_RUNTIME_DIR"));
  if (runtime.starts_with('/') && ::lstat(runtime.c_str(), &st) == 0 && PrivateFolder(st)) {
    const std::string folder = runtime + "/kova-view";
    if (MakePrivateFolder(folder)) return folder;
  }
  std::string temp = WithoutTrailingSlashes(Env("TMPDIR"));
  if (!temp.starts_with('/')) temp = "/tmp";
  // A temporary folder that others may write to must keep them from renaming
  // what is not theirs (the sticky bit, as /tmp has).
  if (::lstat(temp.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || (st.st_uid != 0 && st.st_uid != ::geteuid()) ||
      ((st.st_mode & 022) != 0 && (st.st_mode & S_ISVTX) == 0)) {
    return {};
  }
  const std::string folder = temp + "/kova-view-" + std::to_string(::geteuid());
  return MakePrivateFolder(folder) ? folder : std::string();
}

// The marker's files without their endings: the marker's name and the
// session key, any character that could not stand in a file name escaped.
// Empty when this user has no folder for them.
std::string MarkerStem(const std::string& name) {
  const std::string folder = MarkerFolder();
  if (folder.empty()) return {};
  const kova::SessionFacts facts{Env("WAYLAND_DISPLAY"), Env("DISPLAY"), Env("XDG_SESSION_ID"), LoginSession()};
  std::string stem = name + ".";
  for (const unsigned char c : kova::SessionKey(facts)) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == ':') {
      stem += static_cast<char>(c);
    } else {
      static constexpr char kHex[] = "0123456789abcdef";
      stem += '%';
      stem += kHex[c >> 4];
      stem += kHex[c & 15];
    }
  }
  return folder + "/" + stem;
}

bool AddressOf(const std::string& path, sockaddr_un& addr) {
  addr = {};
  addr.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.data(), path.size());
  return true;
}

// Where this user has no folder of its own: the copy runs alone and hears nothing.
class NoMarker final : public InstanceMarker {
 public:
  void Listen(std::function<void()>) override {}
};

class SocketMarker final : public InstanceMarker {
 public:
  SocketMarker(int fd, int lockFd, std::string socketPath)
      : fd_(fd), lockFd_(lockFd), socketPath_(std::move(socketPath)) {}

  ~SocketMarker() override {
    if (reader_.joinable()) {
      const uint64_t one = 1;
      [[maybe_unused]] ssize_t n = ::write(stopFd_, &one, sizeof one);
      reader_.join();
    }
    if (stopFd_ >= 0) ::close(stopFd_);
    // Still holding the lock: the socket's name is this copy's to remove.
    ::unlink(socketPath_.c_str());
    ::close(fd_);
    ::close(lockFd_);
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
  int lockFd_;
  std::string socketPath_;
  int stopFd_ = -1;
  std::thread reader_;
};

}  // namespace

std::string InstanceMarkerAddress(const std::string& name) {
  const std::string stem = MarkerStem(name);
  return stem.empty() ? std::string() : stem + ".sock";
}

std::unique_ptr<InstanceMarker> TakeInstanceMarker(const std::string& name) {
  const std::string stem = MarkerStem(name);
  if (stem.empty()) return std::make_unique<NoMarker>();
  const std::string socketPath = stem + ".sock";
  sockaddr_un addr;
  if (!AddressOf(socketPath, addr)) return std::make_unique<NoMarker>();

  const int lockFd = ::open((stem + ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
  if (lockFd < 0) return std::make_unique<NoMarker>();
  while (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const bool held = errno == EWOULDBLOCK;
    ::close(lockFd);
    if (held) return nullptr;
    return std::make_unique<NoMarker>();
  }

  // The lock is this copy's: a socket still there is a crashed holder's.
  ::unlink(socketPath.c_str());
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  // The kernel attaches the sender's credentials to every datagram queued from now on.
  const int on = 1;
  if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (fd >= 0) ::close(fd);
    ::close(lockFd);
    return std::make_unique<NoMarker>();
  }
  // Whatever the umask: later copies of this user must be able to send.
  ::chmod(socketPath.c_str(), 0600);
  return std::make_unique<SocketMarker>(fd, lockFd, socketPath);
}

bool HandOverToRunningCopy(const std::string& name, const std::string& path) {
  if (path.size() > kova::kMaxHandOverPath) return false;
  const std::string stem = MarkerStem(name);
  sockaddr_un addr;
  if (stem.empty() || !AddressOf(stem + ".sock", addr)) return false;
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const std::string message = kova::HandOverMessage(path);
  const std::string lockPath = stem + ".lock";
  bool sent = false;
  // A holder that has just taken the lock binds its socket a moment later;
  // it is given up to a second. A holder whose queue is full (a hung copy)
  // gets nothing, at once.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  for (;;) {
    const ssize_t n = ::sendto(fd, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                               reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    sent = n == static_cast<ssize_t>(message.size());
    if (sent || (errno != ENOENT && errno != ECONNREFUSED) || ::access(lockPath.c_str(), F_OK) != 0 ||
        std::chrono::steady_clock::now() >= until) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::close(fd);
  return sent;
}
