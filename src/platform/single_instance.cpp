// The parts of the single-instance marker that every system shares: the
// hand-overs received, the hand-over message and the session key.
#include "platform/single_instance.h"

#include <iterator>
#include <utility>

std::optional<std::string> InstanceMarker::TakeHandOver() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Oldest first: paths leave the front in the order Received queued them.
  if (waiting_.empty()) return std::nullopt;
  std::string path = std::move(waiting_.front());
  waiting_.pop_front();
  return path;
}

std::vector<std::string> InstanceMarker::TakeHandOvers() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Moves every waiting path out under one lock and empties the queue, so no path is also returned
  // by TakeHandOver.
  std::vector<std::string> all(std::make_move_iterator(waiting_.begin()), std::make_move_iterator(waiting_.end()));
  waiting_.clear();
  return all;
}

size_t InstanceMarker::Waiting() {
  std::lock_guard<std::mutex> lock(mutex_);
  return waiting_.size();
}

size_t InstanceMarker::Dropped() {
  std::lock_guard<std::mutex> lock(mutex_);
  return dropped_;
}

void InstanceMarker::Received(std::string path) {
  std::lock_guard<std::mutex> lock(mutex_);
  // With sixteen already waiting, a newcomer is only counted in dropped_; the waiting ones are
  // kept.
  if (waiting_.size() >= kova::kMaxWaitingHandOvers) {
    ++dropped_;
    return;
  }
  waiting_.push_back(std::move(path));
}

namespace kova {
namespace {
constexpr std::string_view kHandOverTag = "kova-view hand-over 1\n";
}

std::string HandOverMessage(std::string_view path) {
  std::string m(kHandOverTag);
  m.append(path);
  return m;
}

std::optional<std::string> HandOverPath(std::string_view message) {
  // Any other prefix, or a message shorter than the tag, gives nullopt; nothing after the tag is a
  // valid empty path.
  if (message.substr(0, kHandOverTag.size()) != kHandOverTag) return std::nullopt;
  const std::string_view path = message.substr(kHandOverTag.size());
  if (path.size() > kMaxHandOverPath || path.find('\0') != std::string_view::npos) return std::nullopt;
  return std::string(path);
}

std::string SessionKey(const SessionFacts& facts) {
  // The one-letter prefix keeps equal values from different sources apart.
  if (!facts.waylandDisplay.empty()) return "wl" + facts.waylandDisplay;
  if (!facts.display.empty()) {
    // "host:display.screen": the screen number names a screen of the same display.
    std::string d = facts.display;
    // Example: "host.lan:0.1" has its last colon at 8; searching for the dot from there skips the
    // host's dot, finds 10, and gives "xhost.lan:0".
    const size_t colon = d.rfind(':');
    const size_t dot = d.find('.', colon == std::string::npos ? 0 : colon);
    if (colon != std::string::npos && dot != std::string::npos) d.erase(dot);
    return "x" + d;
  }
  if (!facts.xdgSessionId.empty()) return "s" + facts.xdgSessionId;
  return "l" + facts.loginSession;
}

}  // namespace kova
