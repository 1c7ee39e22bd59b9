// The single-instance marker: a name that only one running copy of the
// person's session can hold (per user and per display or login session, as a
// session-local named mutex is on Windows); the operating system releases it
// when the process ends, however it ends. A later copy of the same session
// hands the holder its file argument (or nothing, to bring the window to the
// front) and leaves.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kova {
// At most this many hand-overs wait to be taken; later ones are dropped and
// counted, so a flood of them cannot make memory grow.
inline constexpr size_t kMaxWaitingHandOvers = 16;
}  // namespace kova

class InstanceMarker {
 public:
  virtual ~InstanceMarker() = default;
  // Starts taking hand-overs from later copies on a thread of the marker's
  // own. `arrived` runs on that thread each time TakeHandOver has something;
  // it must only pass the news on (post to the window thread).
  virtual void Listen(std::function<void()> arrived) = 0;
  // The oldest hand-over waiting: a file path, or an empty text when the
  // later copy had no file; nullopt when none waits.
  std::optional<std::string> TakeHandOver();
  // Every hand-over waiting, oldest first.
  std::vector<std::string> TakeHandOvers();
  // Hand-overs waiting now, and dropped so far because kMaxWaitingHandOvers
  // were waiting.
  size_t Waiting();
  size_t Dropped();

 protected:
  // The marker's thread keeps each hand-over it has read here.
  void Received(std::string path);

 private:
  std::mutex mutex_;
  std::deque<std::string> waiting_;
  size_t dropped_ = 0;
};

// Takes the marker `name` for this session. Returns nullptr when another copy
// of the session holds it. Where this user has no place of its own for the
// marker (Linux: see single_instance_linux.cpp), the result holds nothing and
// hears nothing: the copy runs on its own rather than let another user keep
// it from starting.
std::unique_ptr<InstanceMarker> TakeInstanceMarker(const std::string& name);

// Hands `path` (empty: no file) to the copy of this session that holds
// `name`. Waits at most about a second; false when nothing was delivered.
bool HandOverToRunningCopy(const std::string& name, const std::string& path);

// The system object that `name` stands for in this session (Linux: the path
// of the holder's socket, empty when this user has no place for it; Windows:
// the mutex's name).
std::string InstanceMarkerAddress(const std::string& name);

namespace kova {

// A hand-over carries one path of at most this many bytes.
inline constexpr size_t kMaxHandOverPath = 4096;

// The bytes sent for a hand-over of `path`, and the path read back from
// them; nullopt for anything that is not a well-formed hand-over.
std::string HandOverMessage(std::string_view path);
std::optional<std::string> HandOverPath(std::string_view message);

// What tells sessions apart on Linux, taken from the environment.
struct SessionFacts {
  std::string waylandDisplay;  // WAYLAND_DISPLAY
  std::string display;         // DISPLAY
  std::string xdgSessionId;    // XDG_SESSION_ID
  std::string loginSession;    // the kernel's login session id, or the process session
};

// The session part of a marker's name: the Wayland display, else the X
// display (":0" and ":0.0" are one display), else the desktop session, else
// the login session.
std::string SessionKey(const SessionFacts& facts);

}  // namespace kova
