#include "sim/wire.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kova::sim {
namespace {

using std::chrono::nanoseconds;

constexpr auto kReactionWindow = std::chrono::seconds(1);  // a later write is a new request, not an answer
constexpr TimePoint kNever = TimePoint::max();

}  // namespace

Wire::Wire(WireModel model) : model_(model) {}

nanoseconds Wire::ByteTime(uint64_t bytes) const {
  if (model_.baud <= 0) return nanoseconds(0);
  return nanoseconds(std::llround(static_cast<double>(bytes) * 1e10 / static_cast<double>(model_.baud)));
}

TimePoint Wire::LandingOf(size_t i) const { return line_start_ + ByteTime(line_before_ + i + 1); }

// The first tick after t: the timer runs on from the last packet.
TimePoint Wire::TickAfter(TimePoint t) const {
  const nanoseconds period = model_.latency;
  if (!next_tick_) return t + period;
  if (*next_tick_ > t) return *next_tick_;
  const auto behind = (t - *next_tick_) / period + 1;
  return *next_tick_ + behind * period;
}

void Wire::Flush(TimePoint t) {
  if (!converter_.empty()) {
    ready_ += converter_;
    stats_.bytes_to_host += converter_.size();
    converter_.clear();
    ++stats_.packets;
    last_packet_ = t;
    awaiting_reaction_ = true;
  }
  next_tick_ = t + model_.latency;
}

// Byte landed_ comes off the line at t.
void Wire::Land(TimePoint t) {
  const char c = line_[landed_++];
  if (model_.latency.count() <= 0) {
    ready_ += c;
    ++stats_.bytes_to_host;
    last_packet_ = t;
    awaiting_reaction_ = true;
    return;
  }
  if (converter_.empty()) {
    next_tick_ = TickAfter(t);
    // Bytes that land long after the program's write answer a later request
    // (the write itself got no answer): no exchange.
    if (reaction_ && last_packet_ && t - (*last_packet_ + *reaction_) >= kReactionWindow) reaction_.reset();
    if (reaction_ && last_packet_) {
      // The tick this answer leaves on, against the one it would have left on
      // had the program written at once. Ticks run from the last packet.
      const nanoseconds period = model_.latency;
      const auto tickIndex = [&](nanoseconds d) { return d.count() < 0 ? 0 : d / period + 1; };
      const auto actual = tickIndex(t - *last_packet_);
      const auto ideal = tickIndex(t - *reaction_ - *last_packet_);
      ++stats_.exchanges;
      if (actual > ideal) {
        ++stats_.late_exchanges;
        stats_.missed_ticks += static_cast<uint64_t>(actual - ideal);
      }
      reaction_.reset();
    }
  }
  converter_ += c;
  if (converter_.size() >= kPacket) Flush(t);
}

void Wire::Advance(TimePoint now) {
  for (;;) {
    const TimePoint byteAt = landed_ < line_.size() ? LandingOf(landed_) : kNever;
    const TimePoint tickAt = converter_.empty() ? kNever : *next_tick_;
    if (byteAt <= tickAt) {
      if (byteAt > now) break;
      Land(byteAt);
    } else {
      if (tickAt > now) break;
      Flush(tickAt);
    }
  }
  line_before_ += landed_;
  line_.erase(0, landed_);
  landed_ = 0;
}

void Wire::Send(std::string_view bytes, TimePoint at) {
  if (bytes.empty()) return;
  Advance(at);
  if (line_.empty() && line_start_ + ByteTime(line_before_) <= at) {
    line_start_ = at;  // the line was idle: a new busy spell
    line_before_ = 0;
  }
  line_.append(bytes);
}

std::string Wire::Deliver(TimePoint now) {
  Advance(now);
  return std::exchange(ready_, {});
}

std::optional<TimePoint> Wire::NextDelivery() const {
  if (!ready_.empty()) return TimePoint::min();
  const size_t onLine = line_.size() - landed_;
  if (onLine == 0 && converter_.empty()) return std::nullopt;
  if (model_.latency.count() <= 0) {
    // Every byte is handed on as it lands; wake about once a millisecond.
    const size_t perMs = static_cast<size_t>(std::max<long>(1, model_.baud / 10'000));
    return LandingOf(landed_ + std::min(perMs, onLine) - 1);
  }
  TimePoint t = kNever;
  if (!converter_.empty()) {
    t = *next_tick_;
  } else {
    t = TickAfter(LandingOf(landed_));
  }
  const size_t toFill = kPacket - converter_.size();
  if (onLine >= toFill) t = std::min(t, LandingOf(landed_ + toFill - 1));
  return t;
}

TimePoint Wire::OnLineBelow(size_t n) const {
  // Counted over the line's current busy spell, landed bytes included.
  const uint64_t spell = line_before_ + line_.size();
  if (spell < n) return line_start_;
  return line_start_ + ByteTime(spell - n + 1);
}

void Wire::Receive(std::string_view bytes, TimePoint now) {
  if (bytes.empty()) return;
  if (awaiting_reaction_) {
    awaiting_reaction_ = false;
    if (last_packet_ && now - *last_packet_ < kReactionWindow) reaction_ = now - *last_packet_;
  }
  inbound_free_ = std::max(inbound_free_, now) + ByteTime(bytes.size());
  inbound_.push_back({std::string(bytes), inbound_free_});
}

std::vector<Wire::Piece> Wire::Arrived(TimePoint now) {
  std::vector<Piece> out;
  while (!inbound_.empty() && inbound_.front().due <= now) {
    stats_.bytes_to_logger += inbound_.front().bytes.size();
    out.push_back(std::move(inbound_.front()));
    inbound_.pop_front();
  }
  return out;
}

std::optional<TimePoint> Wire::NextArrival() const {
  if (inbound_.empty()) return std::nullopt;
  return inbound_.front().due;
}

void Wire::Reset() {
  line_.clear();
  landed_ = 0;
  line_before_ = 0;
  line_start_ = {};
  converter_.clear();
  ready_.clear();
  next_tick_.reset();
  inbound_.clear();
  inbound_free_ = {};
  last_packet_.reset();
  awaiting_reaction_ = false;
  reaction_.reset();
}

}  // namespace kova::sim
