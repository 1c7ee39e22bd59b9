// Linux: an abstract-namespace Unix socket bound to the name. The kernel
// frees the address when the last descriptor closes, also on a crash or kill.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "platform/single_instance.h"

namespace {

class SocketMarker final : public InstanceMarker {
 public:
  explicit SocketMarker(int fd) : fd_(fd) {}
  ~SocketMarker() override { ::close(fd_); }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<InstanceMarker> TakeInstanceMarker(const std::string& name) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string& abstract = name;
  size_t n = std::min(abstract.size(), sizeof(addr.sun_path) - 1);
  std::memcpy(addr.sun_path + 1, abstract.data(), n);  // leading NUL: abstract namespace
  socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<SocketMarker>(fd);
}
