// The serial line and the USB serial converter between the logger and the
// program, as time: no I/O, the caller says what time it is.
//
// Logger to program: each byte takes its time on the line (10 bits at the
// baud rate, 8N1), one after the other. Bytes off the line collect in the
// converter's buffer, which goes to the program as one packet when it holds
// 62 bytes or when the latency timer expires. The timer restarts with every
// packet the converter sends; with nothing to send it sends a status packet,
// so at rest the timer ticks every `latency` from the last packet, and a
// short answer waits for the next tick.
//
// Program to logger: what the program writes crosses the line byte by byte
// after what it wrote before; a write reaches the logger as one piece when
// its last byte has crossed, never earlier than its wire time.
//
// Without a baud rate the bytes take no time on the line; without a latency
// timer every byte is handed on as it comes off the line.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/logger.h"

namespace kova::sim {

struct WireStats {
  uint64_t bytes_to_host = 0;
  uint64_t bytes_to_logger = 0;
  uint64_t packets = 0;  // packets with data handed to the program
  // Exchanges: the program wrote within a second of a packet (its reaction)
  // and the logger's answer then reached the converter. An exchange is late
  // when the answer left on a later tick than it would have if the program
  // had written the moment the packet came; missed_ticks adds those ticks up.
  uint64_t exchanges = 0;
  uint64_t late_exchanges = 0;
  uint64_t missed_ticks = 0;
};

class Wire {
 public:
  static constexpr size_t kPacket = 62;  // data bytes of one converter packet

  explicit Wire(WireModel model);

  bool Paced() const { return model_.baud > 0 || model_.latency.count() > 0; }
  // The time `bytes` take on the line (zero without a baud rate).
  std::chrono::nanoseconds ByteTime(uint64_t bytes) const;

  // Logger to program: `bytes` go onto the line at `at`, after what is on it.
  // `at` may lie a little in the past (the caller woke late): bytes that were
  // ready then take the line from then, so a late wake-up leaves no gap.
  void Send(std::string_view bytes, TimePoint at);
  // Moves everything along up to `now`; returns the bytes the program can read
  // now (whole packets), in order.
  std::string Deliver(TimePoint now);
  // When Deliver next has bytes for the program; nothing while all is delivered.
  std::optional<TimePoint> NextDelivery() const;
  // Bytes sent and not yet handed to the program.
  size_t Backlog() const { return line_.size() - landed_ + converter_.size() + ready_.size(); }
  // Bytes still on the line at the last Send or Deliver.
  size_t OnLine() const { return line_.size() - landed_; }
  // When fewer than `n` bytes were or will be on the line (in the past when
  // that is already so). Bytes sent as of then continue the line without a gap.
  TimePoint OnLineBelow(size_t n) const;

  // Program to logger: the program wrote `bytes` at `now`.
  void Receive(std::string_view bytes, TimePoint now);
  struct Piece {
    std::string bytes;
    TimePoint due;  // when its last byte reached the logger
  };
  // The writes that have reached the logger by `now`, in order.
  std::vector<Piece> Arrived(TimePoint now);
  std::optional<TimePoint> NextArrival() const;

  // The line was lost: whatever is in flight either way is dropped.
  void Reset();
  const WireStats& stats() const { return stats_; }

 private:
  TimePoint LandingOf(size_t i) const;  // when byte i of line_ comes off the line
  TimePoint TickAfter(TimePoint t) const;
  void Advance(TimePoint now);
  void Land(TimePoint t);
  void Flush(TimePoint t);

  WireModel model_;
  // Logger to program.
  std::string line_;         // on the line; bytes before landed_ are off it
  size_t landed_ = 0;
  TimePoint line_start_{};   // when the line's current busy spell began
  uint64_t line_before_ = 0; // bytes of that spell already dropped from line_
  std::string converter_;
  std::optional<TimePoint> next_tick_;
  std::string ready_;        // packets the program has not been given
  // Program to logger.
  std::deque<Piece> inbound_;
  TimePoint inbound_free_{};
  // Exchanges.
  std::optional<TimePoint> last_packet_;
  bool awaiting_reaction_ = false;
  std::optional<std::chrono::nanoseconds> reaction_;
  WireStats stats_;
};

}  // namespace kova::sim
