// The KOVA logger as the program relies on it: command parsing, settings,
// status reply, record dumps, online streaming, monitor values, firmware
// loader, ENQ/ACK and injected faults. No I/O: the caller feeds received
// bytes and collects the bytes to send (see PtyLogger for a pseudo-terminal).
//
// Reply framing: every answer is a set of text lines, each ended by CR LF,
// closed by the prompt '#'. Replies never contain '!', '?' (the program drops
// them from lines) and no line but the model line starts with 'T'.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "sim/records.h"

namespace kova::sim {

using SteadyClock = std::chrono::steady_clock;
using TimePoint = SteadyClock::time_point;

// The line between the logger and the program as PtyLogger serves it (see
// sim/wire.h). Zero values leave that part of the model out: all zero is an
// unpaced line.
struct WireModel {
  long baud = 0;                         // bit/s, 8N1: baud / 10 bytes per second each way
  std::chrono::milliseconds latency{0};  // the converter's latency timer
};

// A fault injected into the logger's replies.
struct Fault {
  enum class Kind {
    kNoPrompt,   // the closing '#' is left out
    kGarbage,    // a line of `arg` garbage bytes (no '#', LF, CR, ENQ, ACK) goes before the reply
    kImpostor,   // the reply is one line of `arg` garbage bytes and the prompt: a device that is no logger
    kEnqInLine,  // an ENQ byte in the middle of every arg-th line of the reply (arg 0 or 1: every line)
    kLongLine,   // a line of `arg` characters ("@G " then digits 0-9 repeating) goes before the reply
    kStall,      // after `at` bytes of the reply, nothing is sent for `arg` ms (negative: never again)
    kHangUp,     // after `at` bytes of the reply the line is hung up; the rest is lost
    kCorrupt,    // the byte at offset `at` of the reply's lines becomes the byte `arg` (a '#' cuts a dump short)
  };
  Kind kind = Kind::kNoPrompt;
  std::string commands;  // first letters of the commands whose replies it hits; empty: every reply
  long arg = 0;
  long at = 0;
  int times = -1;  // how many replies it hits; negative: all
};

// Parses the emulator's command-line fault form "name[=arg][@at][:CMDS]":
//   no-prompt, garbage[=N], impostor[=N], enq-in-line[=N], long-line[=N], stall[=MS|forever][@BYTES], hang-up[=BYTES]
// Stall and hang-up hit the downloads "G", "D", "C" unless CMDS is given.
std::optional<Fault> ParseFault(std::string_view text);

// Every value the status reply reports; the setting commands write them.
struct Settings {
  // "@A" line 'h': Ox (signed), Oy (switch), Oz (switch).
  int hazard = 5;
  int gravity = 0;
  int endless = 0;
  // "@A" line 'g': OX (switch), OY (signed), OZ (signed).
  int rate_100hz = 0;
  int display = 0;
  int df = 0;
  // "@F": FX, FY, FZ.
  int fx = 0, fy = 0, fz = 0;
  int buzzer = 0;                       // "@B": z0/z1; 0 shows as buzzer on
  int detection = 10;                   // "@D", "@d": d, 0..99
  char sampling = '7';                  // "@I": i
  char interval = 'J';                  // "@R": j
  int wait_flag = 0;                    // "@W": k0/k1
  int wait_value = 5;                   // "@w": w, 0..99
  int level = 5;                        // "@L": L (signed)
  std::string id_text = "KOVA0001";     // "@K": Kw (and Kr reads it)
  int device_id = 1;                    // "@M": Y, 0..255
  int rec_quantity = 3200;              // "@r": r
  int run = 0;                          // "@s": f -> 0 (Sleep), o and s -> 1
  std::string scale = "10";             // "@T" (and "@g"): two digits
  std::string info = "KOVA-LOG V1.23";  // "@G"
  std::string info2 = "ACC 3-axis";     // "@g"
  std::string count_note = "rec";       // "@C": the text after the count
  std::optional<long> reported_count;   // "@C": report this instead of the record count
  std::optional<int> reported_year;     // "@Y": report this instead of the first record's year
  std::string reservation;              // l: "mm/dd hh:mm"
  std::string b_mode = "0";             // b0/b1
  std::string q_mode = "1";             // q1..q9
  int temp_centi = 2345;                // current temperature for "n"

  // "@Y": report this text (sanitised) instead of a year, e.g. "----" or "20X4".
  std::optional<std::string> reported_year_text;
};

struct Options {
  std::string model = "TKS-300";
  std::string firmware = "1.23";
  RecordPlan records;
  Settings settings;
  std::vector<Fault> faults;
  // The clock before the first "s": the logger's clock runs from it.
  CivilTime clock{2010, 1, 1, 0, 0, 0, 0};
  WireModel wire;
  // Online streaming.
  std::chrono::microseconds stream_period{5000};
  bool fast_stream = false;         // stream as fast as the line takes
  bool lower_case_samples = false;  // sample lines in lower-case hex
  // ENQ: send byte 5 before the prompt of a reply and hold the prompt until
  // the host answers 6. enq_commands limits it to replies of those letters.
  bool enq_before_prompt = false;
  std::string enq_commands;
  std::optional<std::chrono::milliseconds> enq_timeout{std::chrono::milliseconds(1000)};  // none: wait forever
  // A command whose argument stops short (or "Kw" without CR) ends after this quiet time.
  std::chrono::milliseconds command_timeout{100};
  // Firmware loader.
  std::string loader_good = "*";                       // answer to a good line
  std::string loader_bad = "!";                        // answer to a bad line
  std::set<long> loader_reject_lines;                  // answer these lines (0-based, in order received) as bad
  std::chrono::milliseconds loader_line_timeout{200};  // an unfinished line is bad after this quiet time
  struct Piece {
    std::chrono::milliseconds delay;
    std::string bytes;
  };
  std::vector<Piece> loader_finish{{std::chrono::milliseconds(200), "M"}};  // after "qs"
  // The loader's timing and the shape of its answers. Line indexes count from 0
  // in the order received, as in LoaderLines().
  size_t loader_answer_split = 0;                         // n > 0: an answer's first n bytes, then the rest
  std::chrono::milliseconds loader_answer_split_gap{20};  // after the gap
  bool loader_answer_bytewise = false;                    // every byte on its own, the gap apart
  std::chrono::milliseconds loader_ready{0};              // after the entry bytes: deaf until then (the loader starts)
  std::chrono::milliseconds loader_prompt_delay{0};       // from 'e' to its '#' (erasing the flash)
  std::string loader_prompt_tail;                         // sent right after that '#'
  std::chrono::milliseconds loader_answer_delay{0};       // before each line's answer
  std::set<long> loader_slow_lines;                       // these lines are answered after
  std::chrono::milliseconds loader_slow_delay{0};         //   this delay instead
  std::optional<long> loader_silent_from;                 // from this line on no line is answered

  // ---- Reply timing and idle noise.
  // The reply to a command whose first letter is the key starts only after the
  // delay ("x": the first sample is that much later). Bytes received meanwhile
  // are taken as usual and answered in order afterwards.
  std::map<char, std::chrono::milliseconds> reply_delay;
  // Non-zero: a single CR every period while nothing else is due to go out (in
  // every mode, also while an answer is held back by a delay above or withheld
  // by loader_silent_from), never inside a reply that has begun or a stream.
  std::chrono::milliseconds trickle_period{0};

  // A half-duplex logger: bytes that arrive while it sends a reply (from the
  // reply's first byte until its last is off the line, at wire.baud when set)
  // and for this long after are dropped, as if never sent. The stream and the
  // idle CRs are no reply; an ACK awaited after an ENQ is always heard.
  std::optional<std::chrono::milliseconds> half_duplex;

  // ---- Forms of the dumps and the stream that the logger may send
  // Lines sent before and after the records of "G", "D", "C" (sanitised),
  // e.g. {"No data"} or {"DATA DUMP"} / {"END"}.
  std::vector<std::string> dump_header;
  std::vector<std::string> dump_trailer;
  // A dump that falls silent: after this many records nothing more of it is
  // sent (no trailer, no prompt); a dump of no more records is whole.
  std::optional<long> dump_silent_after;
  // The form of the clock line of "t" and "te" (see FormatClock for the
  // pattern's codes), e.g. "%Y-%m-%dT%H:%M:%S" or "TIME %H:%M:%S DATE %d/%m/%y".
  std::string clock_form{kClockPattern};
  // Every N-th sample line of the stream (N, 2N, ...) carries one extra digit
  // before its CR (9 bytes), shifting the 8-byte framing; 0: off.
  long stream_stray_every = 0;
};

// One Intel HEX line the loader received, with its verdict.
struct LoaderLine {
  std::string text;
  bool ok = false;
  std::string error;  // empty when ok: "start", "hex", "length", "short", "checksum", "type", "order", "rejected"
  int type = -1;
  uint32_t address = 0;  // full address of a data record
};

class Logger {
 public:
  enum class Mode { kNormal, kLoader, kLoaderFinishing };

  struct Output {
    std::string bytes;     // to send now, in order
    bool hang_up = false;  // hang the line up after sending `bytes`
  };

  static constexpr size_t kNoLimit = static_cast<size_t>(-1);

  explicit Logger(Options options = {});

  // Bytes from the host. Replies (as far as due) are appended to `out`, at most
  // `budget` bytes; the rest follows from Tick.
  void Receive(std::string_view in, TimePoint now, Output& out, size_t budget = kNoLimit);
  // Time-driven output: streaming lines, delayed pieces, timeouts.
  void Tick(TimePoint now, Output& out, size_t budget = kNoLimit);
  // When Tick has something to do next; `now`-like (in the past) while output
  // is ready, nothing while the logger only waits for the host.
  std::optional<TimePoint> NextDeadline() const;
  // The line was lost (hang-up): pending output, partial input and streaming
  // are dropped and the logger starts afresh in normal mode. Settings stay.
  void ResetLine();

  Options& options() { return options_; }
  const Options& options() const { return options_; }
  Settings& settings() { return options_.settings; }
  const Settings& settings() const { return options_.settings; }

  // The status reply lines (without CR LF), as "p" sends them.
  std::vector<std::string> StatusLines() const;
  // The logger's clock at `now`.
  CivilTime ClockAt(TimePoint now) const;
  bool MillisecondMode() const;

  // What was received: every byte in order, and the commands as parsed
  // ("Ox-05", "Kwabc", "s2024/05/01 12:00:00"; loader lines are in LoaderLines).
  const std::string& ReceivedLog() const { return received_; }
  const std::vector<std::string>& Commands() const { return commands_; }
  const std::vector<LoaderLine>& LoaderLines() const { return loader_lines_; }
  Mode mode() const { return mode_; }
  bool Streaming() const { return streaming_; }
  long StreamedLines() const { return stream_sent_; }
  long NPolls() const { return n_polls_; }
  long EnqsSent() const { return enqs_sent_; }
  long AcksReceived() const { return acks_received_; }
  long EnqTimeouts() const { return enq_timeouts_; }
  uint64_t BytesSent() const { return bytes_sent_; }
  // Loader lines that began to arrive before any byte of the answer to the
  // line before had gone out (a host that keeps more than one line in flight).
  long LoaderOverlaps() const { return loader_overlaps_; }
  long TrickleBytesSent() const { return trickle_sent_; }
  // The bytes a half-duplex logger did not hear (they are in ReceivedLog too).
  const std::string& DroppedLog() const { return dropped_; }

 private:
  struct Item {
    enum class Kind { kBytes, kDelay, kWaitAck, kHangUp } kind = Kind::kBytes;
    std::string bytes;
    size_t offset = 0;
    std::chrono::milliseconds delay{0};  // negative: forever
    std::optional<TimePoint> until;
    bool idle = false;  // a delay before an answer, not inside one: the trickle may go on
    bool answer = false;  // the first bytes of a loader line's answer
  };
  struct Reply {
    std::vector<std::string> lines;
    bool prompt = true;
  };

  void Feed(char c, TimePoint now);
  void FeedCommand(char c, TimePoint now);
  bool TryComplete(bool at_boundary, TimePoint now);
  void Execute(const std::string& cmd, TimePoint now);
  void QueueReply(char letter, Reply reply);
  void QueueBytes(std::string bytes);
  void Pump(TimePoint now, Output& out, size_t budget);
  void PumpQueue(TimePoint now, Output& out, size_t budget);
  bool Idle() const;
  bool InsideReply() const;
  std::string_view Heard(std::string_view in, TimePoint now);
  void QueueDelay(std::chrono::milliseconds delay, bool idle);
  void Emit(std::string_view bytes, Output& out);
  void LoaderByte(char c, TimePoint now);
  void FinishLoaderLine(bool too_long);
  void LoaderAnswer(bool ok, size_t index);
  std::vector<std::string> InfoLines() const;
  std::string ClockLine(TimePoint now) const;

  Options options_;
  Mode mode_ = Mode::kNormal;
  std::string received_;
  std::vector<std::string> commands_;
  std::deque<Item> queue_;
  std::vector<int> fault_uses_;

  // Command assembly.
  std::string partial_;
  TimePoint last_rx_{};
  int seq_pos_ = 0;  // progress through the loader entry bytes 3, 6, 3, 6, 3

  // Clock: the time set and the steady time at which it was set.
  CivilTime clock_base_;
  std::optional<TimePoint> clock_set_at_;

  // Streaming.
  bool streaming_ = false;
  TimePoint stream_start_{};
  bool stream_held_ = false;  // the stream starts later than "x" came (reply_delay)
  long stream_sent_ = 0;
  long n_polls_ = 0;

  // ENQ/ACK.
  long enqs_sent_ = 0;
  long acks_received_ = 0;
  long enq_outstanding_ = 0;
  long enq_timeouts_ = 0;

  // Loader.
  std::vector<LoaderLine> loader_lines_;
  std::string loader_partial_;
  TimePoint loader_ready_at_{};  // the loader listens from then on
  bool loader_junk_ = false;
  bool loader_q_ = false;
  bool loader_verdict_pending_ = false;
  uint32_t loader_base_ = 0;
  uint64_t loader_next_ = 0;

  long loader_lines_begun_ = 0;
  long loader_answers_begun_ = 0;
  long loader_overlaps_ = 0;
  uint64_t bytes_sent_ = 0;
  bool hung_up_ = false;

  // Idle noise: the last byte out (or the first contact) and the count of CRs.
  std::optional<TimePoint> trickle_from_;
  long trickle_sent_ = 0;

  // Half duplex: a reply is going out; the line is free from line_free_ on;
  // what arrives before deaf_until_ is dropped (into dropped_).
  bool talking_ = false;
  TimePoint line_free_{};
  std::optional<TimePoint> deaf_until_;
  std::string dropped_;
  std::string heard_;
};

}  // namespace kova::sim
