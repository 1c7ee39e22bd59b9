// The parts of the single-instance marker that every system shares: the
// hand-overs received, the hand-over message and the session key.
#include "platform/single_instance.h"

#include <utility>

std::vector<std::string> InstanceMarker::TakeHandOvers() {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::exchange(received_, {});
}

void InstanceMarker::Received(std::string path) {
  std::lock_guard<std::mutex> lock(mutex_);
  received_.push_back(std::move(path));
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
  if (message.substr(0, kHandOverTag.size()) != kHandOverTag) return std::nullopt;
  const std::string_view path = message.substr(kHandOverTag.size());
  if (path.size() > kMaxHandOverPath || path.find('\0') != std::string_view::npos) return std::nullopt;
  return std::string(path);
}

std::string SessionKey(const SessionFacts& facts) {
  if (!facts.waylandDisplay.empty()) return "wl" + facts.waylandDisplay;
  if (!facts.display.empty()) {
    // "host:display.screen": the screen number names a screen of the same display.
    std::string d = facts.display;
    const size_t colon = d.rfind(':');
    const size_t dot = d.find('.', colon == std::string::npos ? 0 : colon);
    if (colon != std::string::npos && dot != std::string::npos) d.erase(dot);
    return "x" + d;
  }
  if (!facts.xdgSessionId.empty()) return "s" + facts.xdgSessionId;
  return "l" + facts.loginSession;
}

}  // namespace kova
