/*
 * Simulates a serial data logger. Receive takes the host's bytes, Feed splits them into commands
 * that carry no terminators using a per-letter ArgRule, and Execute changes Settings and queues a
 * reply. Each reply becomes a queue of Items (bytes, delays, a wait for ACK, a hang-up), reshaped
 * by matching Faults in QueueReply. Pump sends these within a byte budget, adding idle CRs and
 * half-duplex deafness. The bytes 3,6,3,6,3 switch to a loader mode that checks Intel HEX records
 * line by line. Callers call Receive on each read and Tick when NextDeadline falls due; after a
 * hang-up both do nothing until ResetLine.
 */
#include "sim/logger.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <utility>

namespace kova::sim {
namespace {

constexpr char kEnq = 5;
constexpr char kAck = 6;
// Feed tracks progress through this sequence in seq_pos_; five matching bytes enter the loader.
constexpr char kLoaderEntry[5] = {3, 6, 3, 6, 3};
constexpr int kFastStreamBatch = 512;  // lines per Tick in fast mode

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
// Expects a byte that has passed IsHex; loader lines hold only checked hex digits after their ':'.
int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}
// Text the operator typed, accepted as an argument of variable length.
bool IsText(char c) { return static_cast<unsigned char>(c) > ' ' && c != '#' && c != 0x7F; }
bool IsSigned(char c) { return IsDigit(c) || c == '-' || c == '+'; }
// AnyByte and IsE serve as ArgRule::accept: AnyByte never ends an argument early, and IsE lets "t"
// take only an 'e'.
bool AnyByte(char) { return true; }
bool IsE(char c) { return c == 'e'; }

// How a command's argument ends. Commands arrive without terminators: a
// fixed-length argument ends at its length; a variable one at a byte it cannot
// hold, at its maximum, at the end of a read once it has its usual length, or
// after a quiet time. "Kw" ends at CR.
struct ArgRule {
  int prefix;  // letters that name the command
  // The length that completes the argument at the end of a read (counting digits only when
  // count_digits is set).
  int usual;
  // The length that completes the argument at once; 0 makes the command complete on its letters
  // alone.
  int max;
  // A byte that fails this ends the argument before it and then starts the next command.
  bool (*accept)(char);
  // Set for Kw only: the text ends at CR, which is dropped, or at max.
  bool until_cr = false;
  bool count_digits = false;  // the usual length counts digits only (signed forms)
};

// kNeedMore: a two-letter command has only its first letter so far. kInvalid: its second letter
// names no variant. kUnknown: the first letter names no command.
enum class RuleResult { kRule, kNeedMore, kInvalid, kUnknown };

// p must hold at least one byte. For "L", "L-5" has one digit and still waits at a read boundary,
// "L-05" completes there, and a sixth byte completes it at once.
RuleResult RuleFor(std::string_view p, ArgRule& rule) {
  const char c = p[0];
  switch (c) {
    case '#':
    case 'e':
    case 'E':
    case 'f':
    case 'm':
    case 'n':
    case 'o':
    case 'p':
    case 'W':
    case 'Z':
    case 'G':
    case 'D':
    case 'C':
    case 'x':
      rule = {1, 0, 0, AnyByte};
      return RuleResult::kRule;
    case 'b':
    case 'i':
    case 'j':
    case 'k':
    case 'q':
    case 'z':
    case 'v':
      rule = {1, 1, 1, AnyByte};
      return RuleResult::kRule;
    case 'd':
      rule = {1, 2, 2, IsDigit};
      return RuleResult::kRule;
    case 'h':
      rule = {1, 3, 3, AnyByte};
      return RuleResult::kRule;
    case 'l':
      rule = {1, 11, 11, AnyByte};
      return RuleResult::kRule;
    case 'L':
      rule = {1, 2, 6, IsSigned, false, true};
      return RuleResult::kRule;
    case 'N':
    case 'w':
      rule = {1, 2, 2, AnyByte};
      return RuleResult::kRule;
    case 'r':
      rule = {1, 2, 6, IsDigit};
      return RuleResult::kRule;
    case 's':
      rule = {1, 19, 19, AnyByte};
      return RuleResult::kRule;
    case 't':
      // "t" alone completes at a read boundary and "te" completes at once; "tX" runs "t", and X
      // starts afresh.
      rule = {1, 0, 1, IsE};
      return RuleResult::kRule;
    case 'Y':
      rule = {1, 3, 3, AnyByte};
      return RuleResult::kRule;
    case 'F':
      if (p.size() < 2) return RuleResult::kNeedMore;
      if (p[1] != 'X' && p[1] != 'Y' && p[1] != 'Z') return RuleResult::kInvalid;
      // After X, Y or Z come 3 to 16 printable bytes; a blank, a control byte or '#' ends the text
      // early.
      rule = {2, 3, 16, IsText};
      return RuleResult::kRule;
    case 'K':
      if (p.size() < 2) return RuleResult::kNeedMore;
      if (p[1] == 'r') {
        rule = {2, 0, 0, AnyByte};
        return RuleResult::kRule;
      }
      if (p[1] == 'w') {
        rule = {2, 0, 64, AnyByte, true};
        return RuleResult::kRule;
      }
      return RuleResult::kInvalid;
    case 'O':
      if (p.size() < 2) return RuleResult::kNeedMore;
      if (p[1] == 'x' || p[1] == 'Y' || p[1] == 'Z') {
        rule = {2, 2, 6, IsSigned, false, true};
        return RuleResult::kRule;
      }
      if (p[1] == 'y' || p[1] == 'z' || p[1] == 'X') {
        rule = {2, 2, 2, AnyByte};
        return RuleResult::kRule;
      }
      return RuleResult::kInvalid;
    default:
      return RuleResult::kUnknown;
  }
}

// With count_digits a sign does not count: "+5" has only 1 of the 2 digits that L and Ox, OY, OZ
// need.
bool UsualMet(const ArgRule& r, std::string_view arg) {
  if (!r.count_digits) return static_cast<int>(arg.size()) >= r.usual;
  return std::count_if(arg.begin(), arg.end(), IsDigit) >= r.usual;
}

// An optional sign and decimal digits, nothing else.
std::optional<int> ParseSigned(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  // Nine bytes at most keeps the value within int; a lone "+" or an empty text gives nullopt.
  if (s.empty() || s.size() > 9) return std::nullopt;
  int v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<int> ParseDigits(std::string_view s) {
  // Digits only, no sign, and through ParseSigned at most nine of them.
  if (s.empty() || !std::all_of(s.begin(), s.end(), IsDigit)) return std::nullopt;
  return ParseSigned(s);
}

// Text placed into a reply line: no control bytes and none of the characters
// the program treats specially inside a reply ('#' ends it, '!' and '?' are dropped).
std::string Sanitize(std::string_view s) {
  // Example: "a#b\r" becomes "a_b_".
  std::string r(s);
  for (char& c : r) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '#' || c == '!' || c == '?') c = '_';
  }
  return r;
}

// Sign and two digits: "+05", " 00", "-12"; values beyond two digits are clamped.
std::string SignTwo(int v) {
  // Example: 5 gives "+05", 0 gives " 00", and -123 gives "-99".
  v = std::clamp(v, -99, 99);
  const int a = v < 0 ? -v : v;
  std::string s(1, v < 0 ? '-' : (v > 0 ? '+' : ' '));
  s += static_cast<char>('0' + a / 10);
  s += static_cast<char>('0' + a % 10);
  return s;
}

// The three values of "@A" and "@F" from the first space s: tag at s, values
// of sign and two digits with the sign at s+2, s+8, s+14 and the digits at
// s+5, s+11, s+17.
std::string Triple(char tag, int a, int b, int c) {
  // Example: Triple('h', 5, 0, -12) gives "h:+1=05  2=00 -3=12"; a zero's blank sign doubles the
  // gap before it.
  std::string r{tag, ':'};
  const int v[3] = {a, b, c};
  for (int k = 0; k < 3; ++k) {
    if (k > 0) r += ' ';
    const std::string st = SignTwo(v[k]);
    r += st[0];
    r += static_cast<char>('1' + k);
    r += '=';
    r += st.substr(1);
  }
  return r;
}

std::string Digits(int v, int width) {
  char buf[16];
  // Zero-padded to width: Digits(7, 3) gives "007", and a value wider than width keeps all its
  // digits.
  std::snprintf(buf, sizeof buf, "%0*d", width, v);
  return buf;
}

std::string GarbageBytes(long n) {
  static constexpr unsigned char kNoise[] = {0x00, 0x01, 0x02, 0x1B, 0x7F, 0x80, 0x8F,
                                             0x9F, 0xA5, 0xC0, 0xE0, 0xFE, 0xFF};
  std::string s;
  // n bytes cycling through kNoise; an n of 0 or less gives an empty string.
  for (long i = 0; i < n; ++i) s += static_cast<char>(kNoise[static_cast<size_t>(i) % sizeof kNoise]);
  return s;
}

std::string LongLine(long n) {
  std::string s = "@G ";
  // A status-like line of exactly n bytes: LongLine(6) gives "@G 012". An n below 3 cuts into the
  // "@G " prefix, and a negative n gives an empty line.
  for (long i = 0; static_cast<long>(s.size()) < n; ++i) s += static_cast<char>('0' + i % 10);
  s.resize(static_cast<size_t>(std::max(n, 0L)));
  return s;
}

}  // namespace

// Reads NAME[=ARG][@AT][:CMDS]. The ':' part is split off first, then '@', then '=', so CMDS may
// hold any byte. Example: "stall=500@100" stalls replies to G, D and C for 500 ms at byte 100, and
// "garbage" puts 16 noise bytes before the reply to any command letter.
std::optional<Fault> ParseFault(std::string_view text) {
  Fault f;
  std::string_view name = text, arg, at, cmds;
  bool has_cmds = false;
  if (auto p = name.find(':'); p != std::string_view::npos) {
    cmds = name.substr(p + 1);
    name = name.substr(0, p);
    has_cmds = true;
  }
  if (auto p = name.find('@'); p != std::string_view::npos) {
    at = name.substr(p + 1);
    name = name.substr(0, p);
  }
  if (auto p = name.find('='); p != std::string_view::npos) {
    arg = name.substr(p + 1);
    name = name.substr(0, p);
  }
  // An empty text gives the kind's default and "forever" gives -1; any other text must be a whole
  // number, and a sign is allowed.
  auto number = [](std::string_view s, long fallback) -> std::optional<long> {
    if (s.empty()) return fallback;
    if (s == "forever") return -1;
    long v = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
    return v;
  };
  std::optional<long> a, b = number(at, 0);
  if (name == "no-prompt") {
    f.kind = Fault::Kind::kNoPrompt;
    a = number(arg, 0);
  } else if (name == "garbage") {
    f.kind = Fault::Kind::kGarbage;
    a = number(arg, 16);
  } else if (name == "impostor") {
    f.kind = Fault::Kind::kImpostor;
    a = number(arg, 24);
  } else if (name == "enq-in-line") {
    f.kind = Fault::Kind::kEnqInLine;
    a = number(arg, 1);
  } else if (name == "long-line") {
    f.kind = Fault::Kind::kLongLine;
    a = number(arg, 200);
  } else if (name == "stall") {
    f.kind = Fault::Kind::kStall;
    // A -1 stall never ends, because PumpQueue turns a negative delay into an unending wait.
    a = number(arg, -1);
    if (!has_cmds) cmds = "GDC";
  } else if (name == "hang-up") {
    f.kind = Fault::Kind::kHangUp;
    a = number(arg, 1000);
    // For hang-up ARG is itself the byte offset, and any @AT is overwritten.
    b = a;
    if (!has_cmds) cmds = "GDC";
  } else {
    return std::nullopt;
  }
  if (!a || !b) return std::nullopt;
  f.arg = *a;
  f.at = *b;
  f.commands = std::string(cmds);
  return f;
}

// The clock stands at options.clock until the first contact or an 's' command starts it running.
Logger::Logger(Options options) : options_(std::move(options)), clock_base_(options_.clock) {}

// Drops the line in progress (queued output, partial input, loader input, hang-up, half-duplex
// timing) but keeps Settings, the clock, the logs and the counters.
void Logger::ResetLine() {
  queue_.clear();
  partial_.clear();
  streaming_ = false;
  seq_pos_ = 0;
  enq_outstanding_ = 0;
  mode_ = Mode::kNormal;
  loader_partial_.clear();
  loader_junk_ = loader_q_ = loader_verdict_pending_ = false;
  hung_up_ = false;
  trickle_from_.reset();
  talking_ = false;
  line_free_ = {};
  deaf_until_.reset();
}

// Sampling letters A to F select the millisecond form of dump records, passed to RecordLine as its
// flag.
bool Logger::MillisecondMode() const { return settings().sampling >= 'A' && settings().sampling <= 'F'; }

CivilTime Logger::ClockAt(TimePoint now) const {
  // Before any contact the clock stays at its base; after it, the clock reads the base plus the
  // milliseconds since clock_set_at_.
  if (!clock_set_at_) return clock_base_;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - *clock_set_at_).count();
  return FromMillis(ToMillis(clock_base_) + ms);
}

std::string Logger::ClockLine(TimePoint now) const { return Sanitize(FormatClock(ClockAt(now), options_.clock_form)); }

// ---------------------------------------------------------------- input

void Logger::Receive(std::string_view in, TimePoint now, Output& out, size_t budget) {
  // Every byte is kept in received_, even bytes that a hung-up or deaf logger ignores.
  received_.append(in);
  if (hung_up_) return;
  if (!clock_set_at_) clock_set_at_ = now;  // the clock runs from the first contact
  in = Heard(in, now);
  if (!in.empty()) {
    last_rx_ = now;
    for (char c : in) Feed(c, now);
    // End of this read: a variable argument that has its usual length is complete.
    if (mode_ == Mode::kNormal && !partial_.empty()) TryComplete(true, now);
    // A loader line that reached its declared length just as the read ended is complete and judged
    // by its content; a byte beyond that length would already have marked it too long.
    if (loader_verdict_pending_) FinishLoaderLine(false);
    // Junk after a bad loader byte is skipped only up to the end of this read.
    loader_junk_ = false;
  }
  // Pump runs even when every byte was dropped, so queued replies keep moving.
  Pump(now, out, budget);
}

// What a half-duplex logger hears of a read: nothing while it sends a reply
// or turns the line round after one, but an ACK it awaits.
std::string_view Logger::Heard(std::string_view in, TimePoint now) {
  if (!options_.half_duplex) return in;
  if (deaf_until_ && now >= *deaf_until_) deaf_until_.reset();
  if (!talking_ && !deaf_until_) return in;
  heard_.clear();
  // A local count lets only as many ACKs through as there are ENQs outstanding; Feed then lowers
  // enq_outstanding_. heard_ backs the returned view until the next call.
  long awaited = enq_outstanding_;
  for (char c : in) {
    if (c == kAck && awaited > 0) {
      --awaited;
      heard_ += c;
    } else {
      dropped_ += c;
    }
  }
  return heard_;
}

void Logger::Tick(TimePoint now, Output& out, size_t budget) {
  if (hung_up_) return;
  if (deaf_until_ && now >= *deaf_until_) deaf_until_.reset();
  // A command that sees no byte for command_timeout runs with what it has if its letters name one,
  // so a bare "i" gets NG; a lone "F", "K" or "O" is only logged with '?'.
  if (!partial_.empty() && now - last_rx_ >= options_.command_timeout) {
    ArgRule rule;
    const std::string cmd = std::exchange(partial_, {});
    if (RuleFor(cmd, rule) == RuleResult::kRule) {
      Execute(cmd, now);
    } else {
      commands_.push_back("?" + cmd);
    }
  }
  // A loader line cut short by silence is answered bad as "short"; a line awaiting its verdict is
  // left for the next read.
  if (mode_ == Mode::kLoader && !loader_partial_.empty() && !loader_verdict_pending_ &&
      now - last_rx_ >= options_.loader_line_timeout) {
    LoaderLine line;
    line.text = std::exchange(loader_partial_, {});
    line.error = "short";
    loader_lines_.push_back(line);
    LoaderAnswer(false, loader_lines_.size() - 1);
  }
  Pump(now, out, budget);
}

// TimePoint::min() means due now. An unending stall (until == max) and an ENQ awaited without
// enq_timeout give no deadline, so only Receive can move them on.
std::optional<TimePoint> Logger::NextDeadline() const {
  if (hung_up_) return std::nullopt;
  std::optional<TimePoint> best;
  auto consider = [&](TimePoint t) {
    if (!best || t < *best) best = t;
  };
  if (!partial_.empty()) consider(last_rx_ + options_.command_timeout);
  if (mode_ == Mode::kLoader && !loader_partial_.empty()) consider(last_rx_ + options_.loader_line_timeout);
  if (!queue_.empty()) {
    const Item& it = queue_.front();
    switch (it.kind) {
      case Item::Kind::kBytes:
      case Item::Kind::kHangUp:
        consider(TimePoint::min());
        break;
      case Item::Kind::kDelay:
        if (!it.until) {
          consider(TimePoint::min());
        } else if (*it.until != TimePoint::max()) {
          consider(*it.until);
        }
        break;
      case Item::Kind::kWaitAck:
        if (enq_outstanding_ <= 0 || (!it.until && options_.enq_timeout)) {
          consider(TimePoint::min());
        } else if (it.until) {
          consider(*it.until);
        }
        break;
    }
  } else if (streaming_) {
    if (options_.fast_stream) {
      consider(stream_held_ ? stream_start_ : TimePoint::min());
    } else {
      // Paced stream: the deadline is the time of line stream_sent_ + 1, one stream_period per
      // line counted from stream_start_.
      consider(stream_start_ +
               std::chrono::duration_cast<SteadyClock::duration>(options_.stream_period * (stream_sent_ + 1)));
    }
  }
  if (options_.trickle_period.count() > 0 && Idle()) {
    // Trickle: due one period after the last output, or at once if that time was never stamped.
    consider(trickle_from_ ? *trickle_from_ + options_.trickle_period : TimePoint::min());
  }
  if (deaf_until_ && !talking_) consider(*deaf_until_);  // the logger listens again
  return best;
}

void Logger::Feed(char c, TimePoint now) {
  if (mode_ != Mode::kNormal) {
    LoaderByte(c, now);
    return;
  }
  // The loader entry 3, 6, 3, 6, 3 may come at any time; a 6 elsewhere is an ACK.
  if (c == 3 || (c == kAck && (seq_pos_ == 1 || seq_pos_ == 3))) {
    // A wrong byte restarts the match, at position 1 when that byte is a 3: 3,6,3,3 leaves
    // seq_pos_ at 1.
    seq_pos_ = c == kLoaderEntry[seq_pos_] ? seq_pos_ + 1 : (c == 3 ? 1 : 0);
    if (seq_pos_ == 5) {
      seq_pos_ = 0;
      partial_.clear();
      streaming_ = false;
      mode_ = Mode::kLoader;
      loader_lines_.clear();
      loader_lines_begun_ = loader_answers_begun_ = loader_overlaps_ = 0;
      loader_partial_.clear();
      loader_junk_ = loader_q_ = loader_verdict_pending_ = false;
      loader_base_ = 0;
      loader_next_ = 0;
      commands_.push_back("<loader>");
      // Until loader_ready_at_, LoaderByte logs each byte as "?early" and drops it.
      loader_ready_at_ = now + options_.loader_ready;
    }
    return;
  }
  // Any other byte breaks a partial entry sequence.
  seq_pos_ = 0;
  if (c == kAck) {
    ++acks_received_;
    // Surplus ACKs are counted but never drive enq_outstanding_ below zero.
    if (enq_outstanding_ > 0) --enq_outstanding_;
    return;
  }
  if (streaming_) {
    // While streaming only a blank is heard, and it stops the stream; every other byte is dropped.
    if (c == ' ') Execute(" ", now);
    return;
  }
  FeedCommand(c, now);
}

void Logger::FeedCommand(char c, TimePoint now) {
  if (partial_.empty()) {
    // CR, LF and NUL between commands are ignored, and a blank is a command of its own.
    if (c == '\r' || c == '\n' || c == '\0') return;
    if (c == ' ') {
      Execute(" ", now);
      return;
    }
    ArgRule rule;
    if (RuleFor(std::string_view(&c, 1), rule) == RuleResult::kUnknown) {
      // An unknown first letter is logged and not buffered, so the next byte starts afresh.
      commands_.push_back(std::string("?") + c);
      return;
    }
  }
  partial_ += c;
  TryComplete(false, now);
}

// Returns true when partial_ was used up by running a command or by starting over. at_boundary is
// true only at the end of a read, where an argument of its usual length completes.
bool Logger::TryComplete(bool at_boundary, TimePoint now) {
  ArgRule rule;
  switch (RuleFor(partial_, rule)) {
    case RuleResult::kNeedMore:
      return false;
    case RuleResult::kInvalid:
    case RuleResult::kUnknown: {
      // The first letter names nothing; the bytes after it start afresh.
      const std::string rest = partial_.substr(1);
      commands_.push_back("?" + partial_.substr(0, 1));
      partial_.clear();
      for (char ch : rest) FeedCommand(ch, now);
      return true;
    }
    case RuleResult::kRule:
      break;
  }
  const std::string_view arg = std::string_view(partial_).substr(static_cast<size_t>(rule.prefix));
  if (rule.until_cr) {
    // Kw: a CR ends the text and is not kept; at 64 bytes the text ends without one.
    if (!arg.empty() && arg.back() == '\r') {
      partial_.pop_back();
    } else if (static_cast<int>(arg.size()) < rule.max) {
      return false;
    }
    Execute(std::exchange(partial_, {}), now);
    return true;
  }
  // Only the newest byte can fail accept, because each earlier byte passed when it came. Example:
  // "d1x" runs "d1", and 'x' then starts a stream.
  if (!arg.empty() && !rule.accept(arg.back())) {
    const char tail = arg.back();
    partial_.pop_back();
    Execute(std::exchange(partial_, {}), now);
    FeedCommand(tail, now);
    return true;
  }
  // At max the command runs at once; at a read boundary it runs once it has its usual length.
  if (static_cast<int>(arg.size()) >= rule.max || (at_boundary && UsualMet(rule, arg))) {
    Execute(std::exchange(partial_, {}), now);
    return true;
  }
  return false;
}

// ---------------------------------------------------------------- commands

std::vector<std::string> Logger::StatusLines() const {
  // The reply to 'p', one line per setting. Example: detection 7 gives "@D=0.7" and "@d=07", and
  // scale "5" pads to "50", giving "@T=FS:50" and "@g=5 ...".
  const Settings& s = settings();
  // A reported count or year overrides the real one when set; otherwise the year comes from record
  // 0.
  const long count = s.reported_count.value_or(options_.records.count);
  const int year = s.reported_year.value_or(RecordFieldsAt(options_.records, 0).time.year);
  const std::string det = Digits(std::clamp(s.detection, 0, 99), 2);
  const std::string scale = (s.scale + "00").substr(0, 2);
  return {
      Sanitize(options_.model) + " Ver " + Sanitize(options_.firmware),
      "@A " + Triple('h', s.hazard, s.gravity, s.endless),
      "@A " + Triple('g', s.rate_100hz, s.display, s.df),
      "@B=bzr " + Digits(s.buzzer, 1),
      "@C=" + std::to_string(count) + " " + Sanitize(s.count_note),
      "@D=" + det.substr(0, 1) + "." + det.substr(1, 1),
      "@d=" + det,
      "@F " + Triple('f', s.fx, s.fy, s.fz),
      "@G " + Sanitize(s.info),
      "@g=" + scale.substr(0, 1) + " " + Sanitize(s.info2),
      std::string("@I=") + Sanitize(std::string(1, s.sampling)),
      "@K " + Sanitize(s.id_text),
      "@L=lv:" + SignTwo(s.level),
      "@M= 0" + Digits(std::clamp(s.device_id, 0, 255), 3),
      std::string("@R=") + Sanitize(std::string(1, s.interval)),
      "@r= " + std::to_string(s.rec_quantity),
      "@s=run " + Digits(s.run, 1),
      "@T=FS:" + scale,
      "@W=wat " + Digits(s.wait_flag, 1),
      "@w= " + Digits(std::clamp(s.wait_value, 0, 99), 2),
      "@Y=" + (s.reported_year_text ? Sanitize(*s.reported_year_text) : std::to_string(year)),
  };
}

std::vector<std::string> Logger::InfoLines() const {
  const Settings& s = settings();
  return {
      "KOVA data logger",
      "model " + Sanitize(options_.model),
      "firmware V" + Sanitize(options_.firmware),
      "ID " + Digits(std::clamp(s.device_id, 0, 255), 3),
      "records " + std::to_string(options_.records.count),
      "mode b" + Sanitize(s.b_mode) + " q" + Sanitize(s.q_mode),
  };
}

// cmd holds the letters and argument as completed by TryComplete or Tick; arg is everything after
// the first letter, and empty for a one-byte command. Cases answer through QueueReply with OK, NG,
// data or just the prompt, while 'x' starts the stream instead.
void Logger::Execute(const std::string& cmd, TimePoint now) {
  commands_.push_back(cmd);
  Settings& s = settings();
  const char letter = cmd[0];
  const std::string_view arg = std::string_view(cmd).substr(cmd.size() > 1 ? 1 : cmd.size());
  Reply ok{{"OK"}};
  Reply ng{{"NG"}};
  auto set_signed = [&](std::string_view a, int& target) {
    if (auto v = ParseSigned(a)) {
      target = *v;
      return ok;
    }
    return ng;
  };
  auto set_switch = [&](std::string_view a, int& target) {
    // Needs exactly two digits; any nonzero value stores 1.
    if (auto v = ParseDigits(a); v && a.size() == 2) {
      target = *v != 0 ? 1 : 0;
      return ok;
    }
    return ng;
  };
  switch (letter) {
    case '#':
      QueueReply(letter, Reply{});
      break;
    case ' ':
      streaming_ = false;
      QueueReply(letter, Reply{});
      break;
    case 'b':
      s.b_mode = std::string(arg);
      QueueReply(letter, ok);
      break;
    case 'C':
    case 'D':
    case 'G': {
      Reply r;
      const bool ms = MillisecondMode();
      const long count = options_.records.count;
      const std::optional<long>& silent = options_.dump_silent_after;
      // Example: 100 records with silent-after 10 send the header and 10 records, then no trailer
      // and no prompt; a K of count or more sends the whole dump.
      const bool cut = silent && *silent < count;  // the dump falls silent after record K
      const long records = cut ? std::max(0L, *silent) : count;
      r.lines.reserve(static_cast<size_t>(std::max(0L, records)) + options_.dump_header.size() +
                      options_.dump_trailer.size());
      for (const std::string& line : options_.dump_header) r.lines.push_back(Sanitize(line));
      for (long i = 0; i < records; ++i) r.lines.push_back(RecordLine(options_.records, i, ms));
      if (!cut) {
        for (const std::string& line : options_.dump_trailer) r.lines.push_back(Sanitize(line));
      }
      r.prompt = !cut;
      QueueReply(letter, std::move(r));
      break;
    }
    case 'd':
      if (auto v = ParseDigits(arg)) {
        s.detection = *v % 100;
        QueueReply(letter, ok);
      } else {
        QueueReply(letter, ng);
      }
      break;
    case 'e':
      QueueReply(letter, ok);
      break;
    case 'E':
      QueueReply(letter, Reply{{"GPS none"}});
      break;
    case 'f':
      s.run = 0;
      QueueReply(letter, ok);
      break;
    case 'F': {
      // RuleFor admits F only with X, Y or Z second, so cmd[1] is one of them; arg.substr(1) drops
      // that letter.
      int& target = cmd[1] == 'X' ? s.fx : (cmd[1] == 'Y' ? s.fy : s.fz);
      QueueReply(letter, set_signed(arg.substr(1), target));
      break;
    }
    case 'h':
    case 'N':
    case 'W':
    case 'Z':
      QueueReply(letter, ok);
      break;
    case 'i':
    case 'j':
      // A bare "i" or "j" completed by the command timeout has no argument and gets NG.
      if (arg.size() == 1) {
        (letter == 'i' ? s.sampling : s.interval) = arg[0];
        QueueReply(letter, ok);
      } else {
        QueueReply(letter, ng);
      }
      break;
    case 'k':
      if (arg.size() == 1) {
        // '0' clears the flag; every other byte sets it.
        s.wait_flag = arg[0] == '0' ? 0 : 1;
        QueueReply(letter, ok);
      } else {
        QueueReply(letter, ng);
      }
      break;
    case 'K':
      if (cmd[1] == 'r') {
        QueueReply(letter, Reply{{"@K " + Sanitize(s.id_text)}});
      } else {
        // Kw: the text after the 'w', with its CR already removed.
        s.id_text = std::string(arg.substr(1));
        QueueReply(letter, ok);
      }
      break;
    case 'l':
      if (arg.size() == 11) {
        s.reservation = std::string(arg);
        QueueReply(letter, ok);
      } else {
        QueueReply(letter, ng);
      }
      break;
    case 'L':
      QueueReply(letter, set_signed(arg, s.level));
      break;
    case 'm':
      QueueReply(letter, Reply{InfoLines()});
      break;
    case 'n':
      // Each poll advances n_polls_, so successive 'n' replies step through CurrentValuesAt.
      QueueReply(letter, Reply{{CurrentValuesLine(CurrentValuesAt(n_polls_++, s.temp_centi))}});
      break;
    case 'o':
      s.run = 1;
      QueueReply(letter, ok);
      break;
    case 'O': {
      const std::string_view a = arg.substr(1);
      // The second letter picks the setting; X falls to the default case and sets rate_100hz.
      switch (cmd[1]) {
        case 'x':
          QueueReply(letter, set_signed(a, s.hazard));
          break;
        case 'Y':
          QueueReply(letter, set_signed(a, s.display));
          break;
        case 'Z':
          QueueReply(letter, set_signed(a, s.df));
          break;
        case 'y':
          QueueReply(letter, set_switch(a, s.gravity));
          break;
        case 'z':
          QueueReply(letter, set_switch(a, s.endless));
          break;
        default:
          QueueReply(letter, set_switch(a, s.rate_100hz));
          break;
      }
      break;
    }
    case 'p':
      QueueReply(letter, Reply{StatusLines()});
      break;
    case 'q':
      s.q_mode = std::string(arg);
      QueueReply(letter, ok);
      break;
    case 'r':
      // "r" carries n / 1000 and then the hundreds digit of n.
      if (auto v = ParseDigits(arg); v && arg.size() >= 2) {
        // Example: "r23" gives 2 * 1000 + 3 * 100 = 2300, and "r105" gives 10500.
        s.rec_quantity = *v / 10 * 1000 + *v % 10 * 100;
        QueueReply(letter, ok);
      } else {
        QueueReply(letter, ng);
      }
      break;
    case 's': {
      CivilTime t;
      if (ParseClock(arg, t)) {
        // ClockAt counts from this moment on; a time that does not parse leaves the clock as it
        // was.
        clock_base_ = t;
        clock_set_at_ = now;
        s.run = 1;
        QueueReply(letter, ok);
      } else {
        QueueReply(letter, ng);
      }
      break;
    }
    case 't': {
      Reply r{{ClockLine(now)}};
      // "te" adds a line "e"; otherwise a stored reservation follows the clock line.
      if (arg == "e") {
        r.lines.push_back("e");
      } else if (!s.reservation.empty()) {
        r.lines.push_back("rsv " + Sanitize(s.reservation));
      }
      QueueReply(letter, std::move(r));
      break;
    }
    case 'v':
      QueueReply(letter, Reply{{"ver " + Sanitize(options_.firmware)}});
      break;
    case 'w':
      if (auto v = ParseDigits(arg); v && arg.size() == 2) {
        s.wait_value = *v;
        QueueReply(letter, ok);
      } else {
        QueueReply(letter, ng);
      }
      break;
    case 'x':
      // A second 'x' while streaming is ignored. A reply delay for 'x' moves stream_start_ later
      // and marks the stream held, and NextDeadline waits on that.
      if (!streaming_) {
        streaming_ = true;
        stream_start_ = now;
        const auto d = options_.reply_delay.find('x');
        stream_held_ = d != options_.reply_delay.end() && d->second.count() > 0;
        if (stream_held_) stream_start_ += d->second;
        stream_sent_ = 0;
      }
      break;
    case 'Y':
      if (auto v = ParseDigits(arg); v && arg.size() == 3 && *v <= 255) {
        s.device_id = *v;
        QueueReply(letter, ok);
      } else {
        QueueReply(letter, ng);
      }
      break;
    case 'z':
      if (arg.size() == 1) {
        s.buzzer = arg[0] == '0' ? 0 : 1;
        QueueReply(letter, ok);
      } else {
        QueueReply(letter, ng);
      }
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------- output

void Logger::QueueBytes(std::string bytes) {
  Item it;
  it.bytes = std::move(bytes);
  queue_.push_back(std::move(it));
}

void Logger::QueueDelay(std::chrono::milliseconds delay, bool idle) {
  // Zero and negative delays are dropped here, unlike a stall's -1. idle marks a wait before a
  // reply has begun: it counts as Idle for the trickle, and not as inside the reply for
  // half-duplex.
  if (delay.count() <= 0) return;
  Item it;
  it.kind = Item::Kind::kDelay;
  it.delay = delay;
  it.idle = idle;
  queue_.push_back(std::move(it));
}

void Logger::QueueReply(char letter, Reply reply) {
  // Builds the reply in stages: pick the matching faults, reshape the lines, join them with CR LF
  // and apply corruption, then place the delay, ENQ, prompt and stall or hang-up items.
  std::vector<const Fault*> hits;
  // fault_uses_ is sized on first use to hold one use counter per fault.
  if (fault_uses_.size() != options_.faults.size()) fault_uses_.resize(options_.faults.size(), 0);
  for (size_t i = 0; i < options_.faults.size(); ++i) {
    const Fault& f = options_.faults[i];
    // A fault with empty commands matches every letter. times below 0 means unlimited, and each
    // hit uses one time, whatever the fault's kind.
    if (!f.commands.empty() && f.commands.find(letter) == std::string::npos) continue;
    if (f.times >= 0 && fault_uses_[i] >= f.times) continue;
    ++fault_uses_[i];
    hits.push_back(&f);
  }
  for (const Fault* f : hits) {
    switch (f->kind) {
      case Fault::Kind::kGarbage:
        // Faults act in their order, so an impostor after a garbage or long-line fault discards
        // those lines too.
        reply.lines.insert(reply.lines.begin(), GarbageBytes(f->arg));
        break;
      case Fault::Kind::kImpostor:
        reply.lines = {GarbageBytes(f->arg)};
        break;
      case Fault::Kind::kLongLine:
        reply.lines.insert(reply.lines.begin(), LongLine(f->arg));
        break;
      case Fault::Kind::kNoPrompt:
        reply.prompt = false;
        break;
      default:
        break;
    }
  }
  for (const Fault* f : hits) {
    if (f->kind != Fault::Kind::kEnqInLine) continue;
    const long every = std::max(1L, f->arg);
    for (size_t i = 0; i < reply.lines.size(); i += static_cast<size_t>(every)) {
      std::string& line = reply.lines[i];
      if (line.size() >= 2) line.insert(line.size() / 2, 1, kEnq);
    }
  }

  size_t total = 0;
  for (const auto& l : reply.lines) total += l.size() + 2;
  std::string text;
  text.reserve(total);
  for (const auto& l : reply.lines) {
    text += l;
    text += "\r\n";
  }
  for (const Fault* f : hits) {
    // The offset counts from the first byte of the joined lines, which hold neither ENQ nor
    // prompt; an offset past their end changes nothing.
    if (f->kind == Fault::Kind::kCorrupt && f->at >= 0 && static_cast<size_t>(f->at) < text.size()) {
      text[static_cast<size_t>(f->at)] = static_cast<char>(f->arg);
    }
  }
  std::vector<Item> items;
  auto bytes_item = [](std::string b) {
    Item it;
    it.bytes = std::move(b);
    return it;
  };
  // The reply delay goes first and is marked idle, so the logger still counts as idle while it
  // runs.
  if (const auto d = options_.reply_delay.find(letter); d != options_.reply_delay.end() && d->second.count() > 0) {
    Item wait;
    wait.kind = Item::Kind::kDelay;
    wait.delay = d->second;
    wait.idle = true;
    items.push_back(std::move(wait));
  }
  items.push_back(bytes_item(std::move(text)));
  if (reply.prompt) {
    // With enq_before_prompt the '#' waits for an ACK to the ENQ; an empty enq_commands means
    // every command.
    const bool enq = options_.enq_before_prompt &&
                     (options_.enq_commands.empty() || options_.enq_commands.find(letter) != std::string::npos);
    if (enq) {
      items.push_back(bytes_item(std::string(1, kEnq)));
      Item wait;
      wait.kind = Item::Kind::kWaitAck;
      items.push_back(wait);
    }
    items.push_back(bytes_item("#"));
  }

  // A stall or a hang-up at a byte offset of the reply.
  for (const Fault* f : hits) {
    if (f->kind != Fault::Kind::kStall && f->kind != Fault::Kind::kHangUp) continue;
    // Example: for a reply "OK\r\n" then "#", an AT of 2 splits off "OK" and puts the stall before
    // "\r\n", an AT of 4 puts it before '#', and an AT past all the bytes puts it last. Items that
    // are not bytes, such as the reply delay, count nothing.
    size_t remaining = static_cast<size_t>(std::max(0L, f->at));
    size_t pos = 0;
    for (; pos < items.size(); ++pos) {
      if (items[pos].kind != Item::Kind::kBytes) continue;
      if (remaining < items[pos].bytes.size()) break;
      remaining -= items[pos].bytes.size();
    }
    if (pos < items.size() && remaining > 0) {
      Item tail = bytes_item(items[pos].bytes.substr(remaining));
      items[pos].bytes.resize(remaining);
      items.insert(items.begin() + static_cast<long>(pos) + 1, std::move(tail));
      ++pos;
    }
    Item cut;
    if (f->kind == Fault::Kind::kStall) {
      cut.kind = Item::Kind::kDelay;
      cut.delay = std::chrono::milliseconds(f->arg);
      items.insert(items.begin() + static_cast<long>(pos), std::move(cut));
    } else {
      cut.kind = Item::Kind::kHangUp;
      // A hang-up drops everything from the offset on and ends the reply there.
      items.erase(items.begin() + static_cast<long>(pos), items.end());
      items.push_back(std::move(cut));
    }
  }
  for (auto& it : items) {
    // Empty byte items, such as an empty reply text, are never queued.
    if (it.kind == Item::Kind::kBytes && it.bytes.empty()) continue;
    queue_.push_back(std::move(it));
  }
}

void Logger::Emit(std::string_view bytes, Output& out) {
  // Each ENQ that goes out, from a prompt or an enq-in-line fault, raises enq_outstanding_, which
  // an ACK or a timeout lowers again.
  out.bytes.append(bytes);
  bytes_sent_ += bytes.size();
  for (char c : bytes) {
    if (c == kEnq) {
      ++enqs_sent_;
      ++enq_outstanding_;
    }
  }
}

// A reply that has begun goes on: bytes of it are left, or it pauses inside
// (a split answer's gap, a stall).
bool Logger::InsideReply() const {
  if (queue_.empty()) return false;
  const Item& it = queue_.front();
  return it.kind == Item::Kind::kBytes || (it.kind == Item::Kind::kDelay && !it.idle);
}

// Nothing is due to go out but (perhaps) an answer that has not begun.
bool Logger::Idle() const {
  if (queue_.empty()) return !streaming_;
  const Item& it = queue_.front();
  return it.kind == Item::Kind::kDelay && it.idle;
}

void Logger::Pump(TimePoint now, Output& out, size_t budget) {
  // budget caps the bytes this call sends, stream lines included.
  const uint64_t before = bytes_sent_;
  PumpQueue(now, out, budget);
  if (options_.trickle_period.count() > 0) {
    const size_t sent = static_cast<size_t>(bytes_sent_ - before);
    // The period restarts whenever real output goes out, so a CR follows only a full period of
    // silence; sent < budget leaves room for it.
    if (!trickle_from_ || sent > 0) trickle_from_ = now;
    if (!hung_up_ && Idle() && now >= *trickle_from_ + options_.trickle_period && sent < budget) {
      Emit("\r", out);
      ++trickle_sent_;
      trickle_from_ = now;
    }
  }
  if (!options_.half_duplex) return;
  // The bytes take the line one after the other (at once on an unpaced line);
  // a reply that has ended leaves the logger deaf a while after its last byte.
  if (const long baud = options_.wire.baud; baud > 0 && bytes_sent_ > before) {
    // Ten bits per byte on the wire: at 9600 baud, 12 bytes take 120 bits, or 12.5 ms, and
    // line_free_ moves that far past the later of now and its last value.
    const auto bits = static_cast<int64_t>(bytes_sent_ - before) * 10;
    line_free_ = std::max(line_free_, now) +
                 std::chrono::duration_cast<SteadyClock::duration>(std::chrono::nanoseconds(bits * 1'000'000'000 / baud));
  }
  if (talking_ && !InsideReply()) {
    talking_ = false;
    // The reply has ended: the logger stays deaf until its last byte has left the line, plus the
    // turn-round time.
    deaf_until_ = std::max(now, line_free_) + *options_.half_duplex;
  }
}

void Logger::PumpQueue(TimePoint now, Output& out, size_t budget) {
  // Works through the queue in order and stops at the first item not yet done: bytes beyond the
  // budget stay at their offset, a delay waits for its end, and a wait for ACK waits for its ACK.
  size_t sent = 0;
  while (!queue_.empty()) {
    Item& it = queue_.front();
    switch (it.kind) {
      case Item::Kind::kBytes: {
        // An answer counts as begun once its first byte goes out; LoaderByte compares this count
        // with the lines begun to count overlaps.
        if (it.answer && it.offset == 0 && budget > sent) ++loader_answers_begun_;
        const size_t n = std::min(it.bytes.size() - it.offset, budget - sent);
        Emit(std::string_view(it.bytes).substr(it.offset, n), out);
        if (n > 0 && options_.half_duplex) talking_ = true;
        it.offset += n;
        sent += n;
        if (it.offset < it.bytes.size()) return;
        break;
      }
      case Item::Kind::kDelay:
        // A delay starts when it reaches the front of the queue, not when it is queued; a negative
        // delay never ends.
        if (!it.until) it.until = it.delay.count() < 0 ? TimePoint::max() : now + it.delay;
        if (now < *it.until) return;
        break;
      case Item::Kind::kWaitAck:
        if (enq_outstanding_ > 0) {
          // Without enq_timeout the wait lasts until an ACK comes; with it, expiry counts a
          // timeout and forgets the ENQ.
          if (!it.until && options_.enq_timeout) it.until = now + *options_.enq_timeout;
          if (!it.until || now < *it.until) return;
          ++enq_timeouts_;
          enq_outstanding_ = 0;
        }
        break;
      case Item::Kind::kHangUp:
        // A hang-up ends all output; Receive and Tick do nothing more until ResetLine.
        out.hang_up = true;
        hung_up_ = true;
        queue_.clear();
        streaming_ = false;
        return;
    }
    queue_.pop_front();
  }
  // The stream sends only when the queue is empty and any held start has passed.
  if (!streaming_ || now < stream_start_) return;
  long due;
  if (options_.fast_stream) {
    due = stream_sent_ + kFastStreamBatch;
  } else {
    const auto period = std::chrono::duration_cast<SteadyClock::duration>(options_.stream_period);
    // Paced: due is the number of whole periods since the start, so lines catch up after a late
    // call; a zero period falls back to batches.
    due = period.count() > 0 ? static_cast<long>((now - stream_start_) / period) : stream_sent_ + kFastStreamBatch;
  }
  while (stream_sent_ < due) {
    std::string line = SampleLine(stream_sent_, options_.lower_case_samples);
    const long every = options_.stream_stray_every;
    // Example: with stream_stray_every 3, the 3rd, 6th and later such lines get a '0' before their
    // last byte.
    if (every > 0 && (stream_sent_ + 1) % every == 0) line.insert(line.size() - 1, 1, '0');
    // A line that does not fit the budget waits, whole, for the next call.
    if (budget - sent < line.size()) break;
    ++stream_sent_;
    Emit(line, out);
    sent += line.size();
  }
}

// ---------------------------------------------------------------- loader

void Logger::LoaderAnswer(bool ok, size_t index) {
  // Queues the answer to loader line index: an idle wait (the slow delay for listed lines), then
  // the answer, split if asked. Lines from loader_silent_from on get nothing.
  const long i = static_cast<long>(index);
  if (options_.loader_silent_from && i >= *options_.loader_silent_from) return;
  QueueDelay(options_.loader_slow_lines.count(i) != 0 ? options_.loader_slow_delay : options_.loader_answer_delay,
             true);
  const std::string& answer = ok ? options_.loader_good : options_.loader_bad;
  const bool bytewise = options_.loader_answer_bytewise;
  const size_t split = bytewise ? 1 : options_.loader_answer_split;
  // Example: answer "OK!" with split 1 sends "O" and then, after the gap, "K!"; bytewise sends
  // "O", "K" and "!" with a gap before each after the first. Only the first piece is marked as the
  // answer.
  QueueBytes(split == 0 || split >= answer.size() ? answer : answer.substr(0, split));
  queue_.back().answer = true;
  for (size_t at = split; split > 0 && at < answer.size();) {
    const size_t n = bytewise ? 1 : answer.size() - at;
    // The gap is not idle: the answer has begun, so half-duplex stays deaf through it.
    QueueDelay(options_.loader_answer_split_gap, false);
    QueueBytes(answer.substr(at, n));
    at += n;
  }
}

void Logger::LoaderByte(char c, TimePoint now) {
  // A loader still starting hears nothing.
  if (mode_ == Mode::kLoader && now < loader_ready_at_) {
    commands_.push_back(std::string("?early ") + c);
    return;
  }
  if (mode_ == Mode::kLoaderFinishing) {
    // The host confirms the new firmware with 'm'; it answers as it always does.
    if (c == 'm') {
      mode_ = Mode::kNormal;
      Execute("m", now);
    }
    return;
  }
  // The line has its declared length: a ':' next confirms that length, and any other byte makes
  // the line too long.
  if (loader_verdict_pending_) {
    if (c != ':') {
      // More characters than the byte count allows: the line is bad.
      FinishLoaderLine(true);
      loader_junk_ = true;
      return;
    }
    FinishLoaderLine(false);
  }
  if (loader_partial_.empty()) {
    if (c == ':') {
      // Every line before this one has been answered, unless the loader was
      // told to stay silent.
      const long silent = options_.loader_silent_from ? std::max(0L, loader_lines_begun_ - *options_.loader_silent_from) : 0;
      // An overlap is a line begun before the answer to the line before it has started. Example:
      // silent from 5, with 7 lines begun, expects only 5 answers.
      if (loader_lines_begun_ - silent > loader_answers_begun_) ++loader_overlaps_;
      ++loader_lines_begun_;
      loader_partial_ = ":";
      loader_junk_ = loader_q_ = false;
      return;
    }
    // Junk, CR and LF between lines are skipped.
    if (loader_junk_ || c == '\r' || c == '\n') return;
    if (c == 'e') {
      // The flash is erased: an upload starts afresh from its first line.
      loader_lines_.clear();
      loader_base_ = 0;
      loader_next_ = 0;
      loader_lines_begun_ = loader_answers_begun_ = loader_overlaps_ = 0;
      QueueDelay(options_.loader_prompt_delay, true);
      // The '#' prompt after the erase, followed at once by loader_prompt_tail.
      QueueBytes("#" + options_.loader_prompt_tail);
      return;
    }
    if (c == 'q') {
      loader_q_ = true;
      return;
    }
    // 'q' then 's' ends the upload; the finish pieces go out after their delays, and from then on
    // only 'm' is heard.
    if (c == 's' && loader_q_) {
      loader_q_ = false;
      commands_.push_back("qs");
      mode_ = Mode::kLoaderFinishing;
      for (const auto& piece : options_.loader_finish) {
        Item delay;
        delay.kind = Item::Kind::kDelay;
        delay.delay = piece.delay;
        delay.idle = true;
        queue_.push_back(std::move(delay));
        QueueBytes(piece.bytes);
      }
      return;
    }
    // Bytes that start no line: one bad answer for the run.
    loader_q_ = false;
    LoaderLine line;
    line.text = std::string(1, c);
    line.error = "start";
    loader_lines_.push_back(line);
    LoaderAnswer(false, loader_lines_.size() - 1);
    loader_junk_ = true;
    return;
  }
  // A ':' or a non-hex byte inside a line makes it bad. A ':' also starts the next line at once,
  // while any other byte turns the rest of the read into junk.
  if (c == ':' || !IsHex(c)) {
    LoaderLine line;
    line.text = loader_partial_ + c;
    line.error = "hex";
    loader_lines_.push_back(line);
    LoaderAnswer(false, loader_lines_.size() - 1);
    loader_partial_.clear();
    if (c == ':') {
      loader_partial_ = ":";
    } else {
      loader_junk_ = true;
    }
    return;
  }
  loader_partial_ += c;
  if (loader_partial_.size() >= 3) {
    // Expected length: ':', the count, 4 address digits, the type and the checksum make 11
    // characters, plus 2 per data byte; a count of 0x10 gives 43.
    const size_t len = 11 + 2 * static_cast<size_t>(HexValue(loader_partial_[1]) * 16 + HexValue(loader_partial_[2]));
    // The verdict waits for the next byte or the end of the read, so an overlong line is still
    // caught.
    if (loader_partial_.size() == len) loader_verdict_pending_ = true;
  }
}

// Judges a finished line as an Intel HEX record and queues its answer. With too_long only the
// declared length was kept. Otherwise the byte sum including the checksum must be 0 mod 256, the
// type must be 0 to 5 with its fixed count, and data must not go below the end of the previous
// data.
void Logger::FinishLoaderLine(bool too_long) {
  LoaderLine line;
  line.text = std::exchange(loader_partial_, {});
  loader_verdict_pending_ = false;
  const size_t index = loader_lines_.size();
  std::vector<int> b;
  // Pairs of hex digits after the ':' become bytes: count, address high, address low, type, data,
  // then checksum.
  for (size_t i = 1; i + 1 < line.text.size(); i += 2) {
    b.push_back(HexValue(line.text[i]) * 16 + HexValue(line.text[i + 1]));
  }
  const int count = b.empty() ? 0 : b[0];
  int sum = 0;
  for (int v : b) sum += v;
  line.type = b.size() > 3 ? b[3] : -1;
  const int addr = b.size() > 2 ? b[1] * 256 + b[2] : 0;
  auto data_value = [&]() {
    uint32_t v = 0;
    // Only reached for types 2 and 4, whose count has been checked to be 2, so b holds those
    // bytes.
    for (int k = 0; k < count; ++k) v = v * 256 + static_cast<uint32_t>(b[4 + static_cast<size_t>(k)]);
    return v;
  };
  if (too_long) {
    line.error = "length";
  } else if ((sum & 0xFF) != 0) {
    line.error = "checksum";
  } else {
    // Fixed data counts for types 1 to 5; index 0 is unused, as type 0 takes any count.
    static constexpr int kCountOfType[] = {-1, 0, 2, 4, 2, 4};
    if (line.type < 0 || line.type > 5 || (line.type > 0 && count != kCountOfType[line.type])) {
      line.error = "type";
    } else if (line.type == 0) {
      line.address = loader_base_ + static_cast<uint32_t>(addr);
      // Example: after a type 4 line with data 0001 the base is 0x10000; address 0x0100 with 16
      // bytes lands at 0x10100 and moves loader_next_ to 0x10110, so a later address below that is
      // "order".
      if (line.address < loader_next_) {
        line.error = "order";
      } else {
        loader_next_ = static_cast<uint64_t>(line.address) + static_cast<uint64_t>(count);
      }
    } else if (line.type == 4) {
      loader_base_ = data_value() << 16;
    } else if (line.type == 2) {
      // A segment base is the value times 16.
      loader_base_ = data_value() * 16;
    }
  }
  // index counts every line since the erase, bad lines too, so a rejected number matches the
  // line's position in loader_lines_.
  if (line.error.empty() && options_.loader_reject_lines.count(static_cast<long>(index)) != 0) {
    line.error = "rejected";
  }
  line.ok = line.error.empty();
  loader_lines_.push_back(line);
  LoaderAnswer(line.ok, index);
}

}  // namespace kova::sim
