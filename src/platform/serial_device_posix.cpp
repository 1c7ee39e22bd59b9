// Serial device over termios (Linux). The device stays non-blocking; the
// reader waits in poll() on the device and an eventfd that Wake() raises.
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <utility>

#include "platform/serial_device.h"

namespace kova {

struct SerialDevice::Handle {
  int fd = -1;
  int wake = -1;
  short events = 0;  // what the last poll reported (reader thread)
};

namespace {

SerialOpenResult Fault(SerialFault f, int err = 0) { return {f, err != 0 ? std::strerror(err) : std::string()}; }

SerialOpenResult FromErrno(int err) {
  switch (err) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return Fault(SerialFault::NotFound);
    case EBUSY:
    case EWOULDBLOCK:
      return Fault(SerialFault::Busy);
    case EACCES:
    case EPERM:
      return Fault(SerialFault::Permission, err);
    case EMFILE:
      return Fault(SerialFault::TooManyFiles);
    case ENOMEM:
      return Fault(SerialFault::NoMemory);
    default:
      return Fault(SerialFault::Other, err);
  }
}

speed_t SpeedOf(uint32_t baud) {
  switch (baud) {
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    case 230400:
      return B230400;
    default:
      return B0;
  }
}

int OpenFlags() { return O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC; }

// The devices this process has claimed (PortClaim), by file identity: their
// advisory lock is the claim's, and an open of ours passes it.
using FileId = std::pair<dev_t, ino_t>;
std::mutex g_claimsMu;
std::set<FileId> g_claims;

std::optional<FileId> IdOf(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
}

bool ClaimedHere(int fd) {
  const std::optional<FileId> id = IdOf(fd);
  std::lock_guard<std::mutex> lock(g_claimsMu);
  return id && g_claims.count(*id) != 0;
}

bool HeldExclusive(int fd) {
#ifdef TIOCGEXCL
  int exclusive = 0;
  if (::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0) return true;
#endif
  return false;
}

// Takes the advisory lock; false when another program holds the port. Its
// hold shows as EBUSY at open (TIOCEXCL, which root passes), as the
// exclusive flag still set (what root sees instead), or as a held flock.
bool TakeExclusive(int fd) {
  if (HeldExclusive(fd)) return false;
  // A port this process has claimed: the claim holds the lock already.
  if (ClaimedHere(fd)) return true;
  // Where files cannot be locked at all, TIOCEXCL alone has to do.
  return ::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
}

std::string ReadFirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// The advisory locks of the system (/proc/locks): the pid that holds one on
// the file `st` names (this process too).
std::optional<long> LockHolder(const struct stat& st) {
  char id[64];
  std::snprintf(id, sizeof id, "%02x:%02x:%lu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long>(st.st_ino));
  std::ifstream in("/proc/locks");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, pid, file;
    fields >> number >> kind;
    if (kind == "->") continue;  // a waiter, not a holder
    fields >> mode >> access >> pid >> file;
    if (file != id) continue;
    try {
      const long holder = std::stol(pid);
      if (holder > 0) return holder;
    } catch (const std::exception&) {
    }
  }
  return std::nullopt;
}

// A process other than this one with a descriptor of `device` open (only
// processes whose descriptors this user may read).
std::optional<long> OpenHolder(const std::string& device) {
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return std::nullopt;
  std::optional<long> found;
  const long self = static_cast<long>(::getpid());
  while (!found) {
    const dirent* e = ::readdir(proc);
    if (e == nullptr) break;
    const std::string name = e->d_name;
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    const long pid = std::stol(name);
    if (pid == self) continue;
    const std::string fdDir = "/proc/" + name + "/fd";
    DIR* fds = ::opendir(fdDir.c_str());
    if (fds == nullptr) continue;
    while (const dirent* f = ::readdir(fds)) {
      if (f->d_name[0] == '.') continue;
      char target[4096];
      const std::string link = fdDir + "/" + f->d_name;
      const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
      if (n <= 0) continue;
      if (std::string(target, static_cast<size_t>(n)) == device) {
        found = pid;
        break;
      }
    }
    ::closedir(fds);
  }
  ::closedir(proc);
  return found;
}

// Modem lines: pseudo-terminals and some adapters have none (ENOTTY/EINVAL).
bool SetModemLine(int fd, int line, bool raised) {
  int bits = line;
  if (::ioctl(fd, raised ? TIOCMBIS : TIOCMBIC, &bits) == 0) return true;
  return errno == ENOTTY || errno == EINVAL;
}

// Asks the driver to hand over received bytes at once instead of holding
// them for its latency timer (FTDI: 16 ms to 1 ms). Drivers without the
// request (pseudo-terminals, ACM) just keep their timing.
void RequestLowLatency(int fd) {
  serial_struct ss{};
  if (::ioctl(fd, TIOCGSERIAL, &ss) != 0) return;
  if (ss.flags & ASYNC_LOW_LATENCY) return;
  ss.flags |= ASYNC_LOW_LATENCY;
  (void)::ioctl(fd, TIOCSSERIAL, &ss);
}

}  // namespace

std::optional<PortHolder> FindPortHolder(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  std::optional<long> pid = LockHolder(st);
  // Held by this process (another port object of it): nobody else to name.
  if (pid && *pid == static_cast<long>(::getpid())) return std::nullopt;
  // A program that holds the port without the lock (TIOCEXCL alone): one
  // that has it open.
  if (!pid) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (real != nullptr) {
      pid = OpenHolder(real);
      std::free(real);
    }
  }
  if (!pid) return std::nullopt;
  return PortHolder{*pid, ReadFirstLine("/proc/" + std::to_string(*pid) + "/comm")};
}

struct PortClaim::Handle {
  int fd = -1;
  FileId id{};
};

PortClaim::PortClaim(std::unique_ptr<Handle> h) : h_(std::move(h)) {}

PortClaim::~PortClaim() {
  {
    std::lock_guard<std::mutex> lock(g_claimsMu);
    g_claims.erase(h_->id);
  }
  ::close(h_->fd);  // also gives up the lock
}

std::unique_ptr<PortClaim> PortClaim::Take(const std::string& path, SerialOpenResult& result) {
  const int fd = ::open(path.c_str(), OpenFlags());
  if (fd < 0) {
    result = FromErrno(errno);
    return nullptr;
  }
  auto fail = [&](SerialOpenResult r) {
    ::close(fd);
    result = std::move(r);
    return nullptr;
  };
  if (!::isatty(fd)) return fail(Fault(SerialFault::Other, ENOTTY));
  if (HeldExclusive(fd)) return fail(Fault(SerialFault::Busy));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) return fail(Fault(SerialFault::Busy));
  const std::optional<FileId> id = IdOf(fd);
  if (!id) return fail(FromErrno(errno));
  auto h = std::make_unique<Handle>();
  h->fd = fd;
  h->id = *id;
  {
    std::lock_guard<std::mutex> lock(g_claimsMu);
    g_claims.insert(*id);
  }
  result = {};
  return std::unique_ptr<PortClaim>(new PortClaim(std::move(h)));
}

std::string SerialDevice::PermissionRemedy() {
  return "シリアルポートを使うには、このユーザーを dialout グループに加えて（sudo usermod -aG dialout ユーザー名）、"
         "ログインし直してください";
}

std::string SerialDevice::DefaultPath(int number) { return "/dev/ttyUSB" + std::to_string(number - 1); }

PortAvailability SerialDevice::Probe(const std::string& path) {
  const int fd = ::open(path.c_str(), OpenFlags());
  if (fd < 0) return errno == EBUSY ? PortAvailability::Held : PortAvailability::Unavailable;
  PortAvailability result = PortAvailability::Free;
  if (!::isatty(fd)) {
    result = PortAvailability::Unavailable;
  } else if (!TakeExclusive(fd)) {
    result = PortAvailability::Held;
  }
  ::close(fd);  // also drops the probe's lock
  return result;
}

SerialDevice::SerialDevice() : h_(std::make_unique<Handle>()) {}
SerialDevice::~SerialDevice() { Close(); }

bool SerialDevice::IsOpen() const { return h_->fd >= 0; }

SerialOpenResult SerialDevice::Open(const std::string& path, const SerialSettings& s) {
  Close();
  const int fd = ::open(path.c_str(), OpenFlags());
  if (fd < 0) return FromErrno(errno);

  // From here on every failure closes the device again (and gives up the
  // exclusive flag only if it is ours).
  bool exclusive = false;
  auto fail = [fd, &exclusive](SerialOpenResult r) {
    if (exclusive) ::ioctl(fd, TIOCNXCL);
    ::close(fd);
    return r;
  };
  if (!::isatty(fd)) return fail(Fault(SerialFault::Other, ENOTTY));
  if (!TakeExclusive(fd)) return fail(Fault(SerialFault::Busy));
  if (::ioctl(fd, TIOCEXCL) != 0) return fail(FromErrno(errno));
  exclusive = true;

  // Linux has no per-handle queue sizes: s.inQueue/s.outQueue are the
  // driver's own. Raw 8N1 (or as asked), no flow control of any kind.
  termios t{};
  if (::tcgetattr(fd, &t) != 0) return fail(FromErrno(errno));
  ::cfmakeraw(&t);
  t.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cflag |= s.dataBits == 7 ? CS7 : s.dataBits == 6 ? CS6 : s.dataBits == 5 ? CS5 : CS8;
  if (s.stopBits == 2) t.c_cflag |= CSTOPB;
  t.c_iflag &= ~(IXON | IXOFF | IXANY);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  const speed_t speed = SpeedOf(s.baud);
  if (speed == B0) return fail(Fault(SerialFault::Other, EINVAL));
  ::cfsetispeed(&t, speed);
  ::cfsetospeed(&t, speed);
  if (::tcsetattr(fd, TCSANOW, &t) != 0) return fail(FromErrno(errno));
  if (!SetModemLine(fd, TIOCM_DTR, s.dtr)) return fail(FromErrno(errno));
  if (!SetModemLine(fd, TIOCM_RTS, s.rts)) return fail(FromErrno(errno));
  RequestLowLatency(fd);
  // A port that was closed has no old input, as with a USB converter whose
  // driver drops what arrives while nobody listens. A pseudo-terminal would
  // otherwise keep a reply that was cut off by closing the port.
  ::tcflush(fd, TCIFLUSH);

  const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) return fail(Fault(SerialFault::NoMemory));
  h_->fd = fd;
  h_->wake = wake;
  return {};
}

void SerialDevice::Close() {
  if (h_->fd >= 0) {
    // The exclusive flag may outlive our descriptor (a pseudo-terminal keeps
    // its state while the other end is open): give it up explicitly.
    ::ioctl(h_->fd, TIOCNXCL);
    ::close(h_->fd);
    h_->fd = -1;
  }
  if (h_->wake >= 0) {
    ::close(h_->wake);
    h_->wake = -1;
  }
}

SerialWait SerialDevice::WaitReadable() {
  if (h_->fd < 0) return SerialWait::Gone;
  for (;;) {
    pollfd fds[2] = {{h_->fd, POLLIN, 0}, {h_->wake, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return SerialWait::Gone;
    }
    if (fds[1].revents != 0) return SerialWait::Woken;
    h_->events = fds[0].revents;
    if (h_->events != 0) return SerialWait::Readable;
  }
}

SerialRead SerialDevice::ReadAvailable(char* buffer, size_t capacity) {
  if (h_->fd < 0) return {SerialRead::Gone, 0};
  if (capacity == 0) return {SerialRead::Data, 0};
  for (;;) {
    const ssize_t n = ::read(h_->fd, buffer, capacity);
    if (n > 0) return {SerialRead::Data, static_cast<size_t>(n)};
    if (n < 0 && errno == EINTR) continue;
    // Nothing there after all (purged meanwhile) is fine, unless poll
    // reported a hang-up: then a dead line must not be polled again and again.
    if (n < 0 && errno == EAGAIN && !(h_->events & (POLLHUP | POLLERR | POLLNVAL))) return {SerialRead::Data, 0};
    // read() == 0 is the end of the line; EIO and friends: the device went away.
    return {SerialRead::Gone, 0};
  }
}

void SerialDevice::Wake() {
  if (h_->wake < 0) return;
  const uint64_t one = 1;
  (void)!::write(h_->wake, &one, sizeof one);
}

bool SerialDevice::Write(const char* data, size_t size) {
  if (h_->fd < 0) return false;
  for (;;) {
    const ssize_t n = ::write(h_->fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    return n == static_cast<ssize_t>(size);
  }
}

void SerialDevice::PurgeInput() {
  if (h_->fd >= 0) ::tcflush(h_->fd, TCIFLUSH);
}

size_t SerialDevice::OutQueued() {
  int queued = 0;
  if (h_->fd < 0 || ::ioctl(h_->fd, TIOCOUTQ, &queued) != 0 || queued < 0) return 0;
  return static_cast<size_t>(queued);
}

}  // namespace kova
