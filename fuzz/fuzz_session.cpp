// A LoggerSession against the emulated logger on the in-memory line, in a
// program of Qt Core alone: a fresh session and logger per input, linked by
// the first tick's automatic connect, then the exchange of one of the
// session's commands (and perhaps a second), answered by a logger whose
// recorded data, settings, faults and answer shapes the input chooses, with
// bytes of the input's own mixed into what the logger sends.
//
// Input: a header of kHeaderSize bytes (missing bytes read as 0, which is
// the plain case everywhere), then raw bytes delivered as if the logger sent
// them.
//   0  command (low 4 bits, see RunCommand) and its variant (high 4 bits)
//   1  the command's argument: capture seconds (kSeconds, 0xFC and above
//      kLongSeconds), monitor ticks, image lines (255: the whole image, else
//      that many and the end record), start mode
//   2  Stop(): 0 never, 1-254 after that many rounds of the exchange, 255
//      when it first comes to rest
//   3  the first part of the raw bytes goes in after this many rounds of
//      the exchange (255: when it first comes to rest)
//   4  the share of the raw bytes (n/256, from the end) that is the second
//      part
//   5  the second part goes in this many rounds after the first (255: when
//      the exchange next comes to rest)
//   6  ticks of the supervision allowed once the exchange rests (low 3
//      bits); bit 3: "Hello" instead of the first tick's automatic connect;
//      bit 4: messages and questions wait for the line to rest before they
//      are answered, as a box open in the window lets the events run (the
//      capture's input box always does)
//   7-8 record count: 0xFFF0 and above one of kTableCounts (around the
//      table's size), else bit 15 one of kCounts, bits 13 and 14 both the
//      low 13 bits, otherwise the low 8 bits (most inputs stay quick)
//   9  record plan: step (bits 0-2), start (3-4), hundredths (5), fifth
//      value (6), year counter base 3 (7)
//  10  a repeated record time at count*n/256 (0: none)
//  11  a record back in time at count*n/256 (0: none)
//  12  suffix (bits 0-2), back step (3-5), bad hundredths at the repeated
//      record (6), a temperature sawtooth over the whole range (7)
//  13  settings: sampling (bits 0-1, millisecond modes), scale (2-3), the
//      announced count or year (4-6), an odd device ID and ID text (7)
//  14  dump header line (low 4 bits) and trailer line (high 4 bits)
//  15  stream: stray digit every n-th sample (bits 0-5), fast (6), lower-case
//      hex (7)
//  16  ENQ before the prompt (bit 0), only for the command's replies (1),
//      ENQ never given up (2); idle CR trickle (3-5); the command's reply
//      delayed (6-7)
//  17  loader: good answer (bits 0-2), bad answer (3-4), answers split after
//      n bytes (5-7)
//  18  loader: prompt tail (bits 0-1), finish (2-3), silent from a line
//      (4-5), slow erase and answers (6-7)
//  19  loader: this line (n-1) answered as bad (0: none)
//  20-23, 24-27  two faults: kind (low 3 bits, 0: none) with the replies it
//      hits (bits 3-4) and how often (5-6), its argument, its byte offset
//      (16 bits)
//  28  bit 7: a second command once the first exchange has come to rest
//      (low 4 bits, its variant in bits 4-6, the same argument); faults,
//      raw bytes and Stop() belong to the first. Like the window, this front
//      end refuses it while the logger is in its loader (but for "Update")
//      or a transfer runs.
//
// Time: the line runs on virtual time, and no timer of the program runs by
// itself (the event loop only delivers queued calls). When the line rests,
// time passes as the program would see it: the supervision tick runs while
// its timer runs (as often as the input allows), else the watchdog finds the
// silence longer than its limits. At the end the person's Stop() and the
// watchdog bring the session to rest.
//
// After each round and at the end the session's state is checked; a
// violation aborts. Where the input leaves the exchange alone (no fault, no
// raw bytes, no Stop in the middle, no idle noise), a download's listing is
// also compared with the emulator's own decoding of its records, and a
// capture must list every sample it asked for in the logger's shape.
// Errors (exceptions that ended a step) are allowed only when the input made
// the logger hang the line up: writing to a line that is gone fails, as on
// the real port.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/codec.h"
#include "base/globals.h"
#include "base/kept_recordings.h"
#include "link/watchdog.h"
#include "platform/registry.h"
#include "protocol/record_decoder.h"
#include "session/logger_session.h"
#include "sim/memory_link.h"
#include "sim/records.h"
#include "support/recorded_events.h"

namespace {

using kova::sim::Fault;
using kova::sim::MemoryLink;
using kova::sim::Options;
using std::chrono::milliseconds;

constexpr size_t kHeaderSize = 29;
// Rounds of the event loop for one input, all phases together: a 360-second
// capture takes 72,000, a full table's download a few hundred.
constexpr int kMaxRounds = 200000;
// With the idle trickle on, the line never rests: this many rounds without
// a byte of the logger's that is not the trickle count as rest.
constexpr int kQuietRounds = 64;
constexpr int kWatchdogFirings = 4;

[[noreturn]] void Violated(const char* what) {
  std::fprintf(stderr, "fuzz_session: %s\n", what);
  std::abort();
}
#define CHECK(cond)               \
  do {                            \
    if (!(cond)) Violated(#cond); \
  } while (0)

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t U8(size_t at) const { return at < size_ ? data_[at] : 0; }
  uint16_t U16(size_t at) const { return static_cast<uint16_t>(U8(at) | U8(at + 1) << 8); }
  std::string_view Rest() const {
    if (size_ <= kHeaderSize) return {};
    return {reinterpret_cast<const char*>(data_ + kHeaderSize), size_ - kHeaderSize};
  }

 private:
  const uint8_t* data_;
  size_t size_;
};

enum Command : int {
  kConnect,
  kVersion,
  kDownloadG,
  kDownloadGPlain,
  kDownloadD,
  kDownloadC,
  kCapture,
  kMonitor,
  kUpdate,
  kStartMode,
  kRequestTime,
  kBuzzer,
  kPacedStatus,
  kWaitFlag,
  kStartNow,
  kStandby,
};

// The letters of the replies each command's exchange awaits.
const char* ReplyLetters(int command) {
  static const char* const letters[] = {"mp", "p",       "G", "G",  "D",  "C",  "nx ", "n",
                                        "m",  "sfotlkp", "t", "zp", "Np", "kp", "st",  "ep"};
  return letters[command];
}

const std::array<long, 10> kCounts = {0, 1, 2, 3, 10, 99, 100, 101, 1000, 4096};
const std::array<long, 4> kTableCounts = {72019, 72020, 72021, 72100};
const std::array<milliseconds, 8> kSteps = {milliseconds(1000),   milliseconds(10),        milliseconds(5),
                                            milliseconds(60'000), milliseconds(3'600'000), milliseconds(86'400'000),
                                            milliseconds(1),      milliseconds(31'000)};
const std::array<kova::sim::CivilTime, 4> kStarts = {
    kova::sim::CivilTime{2010, 1, 1, 0, 0, 0, 0}, kova::sim::CivilTime{2019, 12, 31, 23, 59, 50, 0},
    kova::sim::CivilTime{2020, 2, 28, 23, 59, 59, 990}, kova::sim::CivilTime{2099, 11, 30, 23, 0, 0, 0}};
const std::array<const char*, 8> kSuffixes = {"", " ", "  ", "32  ", "X", "3", "0102", "  \x81"};
const std::array<milliseconds, 8> kBackSteps = {
    milliseconds(60'000),          milliseconds(1),  milliseconds(1000), milliseconds(86'400'000),
    milliseconds(3'456'000'000LL), milliseconds(10), milliseconds(500),  milliseconds(3'600'000)};
const std::array<char, 4> kSampling = {'7', 'A', 'C', 'F'};
const std::array<const char*, 4> kScales = {"10", "05", "20", "0"};
const std::array<const char*, 16> kDumpLines = {
    "",        "No data", "DATA DUMP", "END", "@C=5 rec", "TKS-300 Ver 1",    "T", "0123456789ABCDEF", "@Y=2011", "OK",
    "rec 000", "ERR",     "@W=wat 1",  "NG",  "@M= 0255", "0123456789ABCDEFG"};
const std::array<milliseconds, 8> kTrickles = {milliseconds(0),   milliseconds(50),   milliseconds(500),
                                               milliseconds(5),   milliseconds(1000), milliseconds(1),
                                               milliseconds(200), milliseconds(20)};
const std::array<milliseconds, 4> kReplyDelays = {milliseconds(0), milliseconds(50), milliseconds(2000),
                                                  milliseconds(40'000)};
const std::array<const char*, 8> kGoodAnswers = {"*", "*\r\n", "OK\r\n", "*\n", "", "\r\n*", "**", "M"};
const std::array<const char*, 4> kBadAnswers = {"!", "!\r\n", "!\n", "!*"};
const std::array<const char*, 4> kPromptTails = {"", "\r\n", "*", "#"};
const std::array<const char*, 4> kFinishes = {"M", "M\r\n", "\r\nM\r\n", ""};
const std::array<const char*, 12> kSeconds = {"5", "6", "7", "10", "5", "6", "8", "", "abc", "4", "0", "-3"};
const std::array<const char*, 4> kLongSeconds = {"30", "60", "360", "99999"};
const std::array<const char*, 4> kMonitorCommands = {"", "Z", "W", "v"};
const std::array<const char*, 6> kStartModes = {"今すぐ開始", "Sleep", "開始", "予約開始", "予約開始*", "Stop"};

struct Config {
  int command = 0;
  int variant = 0;
  int then = -1;  // the second command
  int thenVariant = 0;
  int argument = 0;
  int stopAt = 0;
  int firstAt = 0;
  int secondShare = 0;
  int secondAfter = 0;
  int ticks = 0;
  bool hello = false;
  bool boxesWait = false;
  bool hangUpFault = false;
  Options options;

  // Nothing but the logger's own answers reach the command's exchange.
  bool Clean(std::string_view raw) const {
    return raw.empty() && options.faults.empty() && (stopAt == 0 || stopAt == 255) && !hello &&
           options.trickle_period.count() == 0;
  }
};

Fault MakeFault(const Reader& in, size_t at, int command) {
  const uint8_t head = in.U8(at);
  const uint8_t arg = in.U8(at + 1);
  Fault f;
  f.at = in.U16(at + 2);
  switch (head & 7) {
    case 1:
      f.kind = Fault::Kind::kNoPrompt;
      break;
    case 2:
      f.kind = Fault::Kind::kGarbage;
      f.arg = arg;
      break;
    case 3:
      f.kind = Fault::Kind::kEnqInLine;
      f.arg = arg % 8;
      break;
    case 4:
      f.kind = Fault::Kind::kLongLine;
      f.arg = 2L * arg;
      break;
    case 5:
      f.kind = Fault::Kind::kStall;
      f.arg = arg == 0 ? -1 : 100L * arg;
      break;
    case 6:
      f.kind = Fault::Kind::kHangUp;
      break;
    default:
      f.kind = Fault::Kind::kCorrupt;
      f.arg = arg;
      break;
  }
  switch ((head >> 3) & 3) {
    case 0:
      f.commands = ReplyLetters(command);
      break;
    case 1:
      f.commands.clear();  // every reply, the connect's too
      break;
    case 2:
      f.commands = "mp";
      break;
    default:
      f.commands = std::string(1, "GDCpmntsz"[arg % 9]);
      break;
  }
  const int times = (head >> 5) & 3;
  f.times = times == 0 ? -1 : times;
  return f;
}

Config Parse(const Reader& in) {
  Config c;
  c.command = in.U8(0) & 0x0F;
  c.variant = in.U8(0) >> 4;
  c.argument = in.U8(1);
  c.stopAt = in.U8(2);
  c.firstAt = in.U8(3);
  c.secondShare = in.U8(4);
  c.secondAfter = in.U8(5);
  if (in.U8(28) & 0x80) {
    c.then = in.U8(28) & 0x0F;
    c.thenVariant = (in.U8(28) >> 4) & 7;
  }
  c.ticks = in.U8(6) & 7;
  c.hello = (in.U8(6) & 8) != 0;
  c.boxesWait = (in.U8(6) & 16) != 0;

  Options& o = c.options;
  kova::sim::RecordPlan& plan = o.records;
  const uint16_t count = in.U16(7);
  if (count >= 0xFFF0) {
    plan.count = kTableCounts[count % kTableCounts.size()];
  } else if (count & 0x8000) {
    plan.count = kCounts[count % kCounts.size()];
  } else {
    plan.count = (count & 0x6000) == 0x6000 ? count & 0x1FFF : count & 0xFF;
  }
  const uint8_t shape = in.U8(9);
  plan.step = kSteps[shape & 7];
  plan.start = kStarts[(shape >> 3) & 3];
  plan.hundredths = (shape & 0x20) != 0;
  plan.fifth = (shape & 0x40) != 0;
  plan.counter_base = (shape & 0x80) ? 3 : 0;
  const long repeatAt = plan.count * in.U8(10) / 256;
  if (in.U8(10) != 0) plan.repeat_at = {repeatAt};
  if (in.U8(11) != 0) plan.back_at = {plan.count * in.U8(11) / 256};
  const uint8_t odd = in.U8(12);
  plan.suffix = kSuffixes[odd & 7];
  plan.back_by = kBackSteps[(odd >> 3) & 7];
  if (odd & 0x40) plan.bad_hundredths_at = {repeatAt};
  if (odd & 0x80) {
    plan.temp_start = -200;
    plan.temp_step = 37;
  }

  kova::sim::Settings& s = o.settings;
  const uint8_t settings = in.U8(13);
  s.sampling = kSampling[settings & 3];
  s.scale = kScales[(settings >> 2) & 3];
  switch ((settings >> 4) & 7) {
    case 1:
      s.reported_count = plan.count + 1;
      break;
    case 2:
      s.reported_count = plan.count - 1;
      break;
    case 3:
      s.reported_count = 0;
      break;
    case 4:
      s.reported_count = 99999;
      break;
    case 5:
      s.reported_year_text = "----";
      break;
    case 6:
      s.reported_year_text = "20X4";
      break;
    case 7:
      s.reported_year = 1999;
      break;
    default:
      break;
  }
  if (settings & 0x80) {
    s.device_id = 255;
    s.id_text = "a/b:c*";
  }
  const uint8_t dump = in.U8(14);
  if ((dump & 15) != 0) o.dump_header = {kDumpLines[dump & 15]};
  if ((dump >> 4) != 0) o.dump_trailer = {kDumpLines[dump >> 4]};
  const uint8_t stream = in.U8(15);
  o.stream_stray_every = stream & 0x3F;
  o.fast_stream = (stream & 0x40) != 0;
  o.lower_case_samples = (stream & 0x80) != 0;
  const uint8_t line = in.U8(16);
  o.enq_before_prompt = (line & 1) != 0;
  if (line & 2) o.enq_commands = ReplyLetters(c.command);
  if (line & 4) o.enq_timeout.reset();
  o.trickle_period = kTrickles[(line >> 3) & 7];
  if (const milliseconds delay = kReplyDelays[line >> 6]; delay.count() > 0) {
    o.reply_delay[ReplyLetters(c.command)[0]] = delay;
  }
  const uint8_t answers = in.U8(17);
  o.loader_good = kGoodAnswers[answers & 7];
  o.loader_bad = kBadAnswers[(answers >> 3) & 3];
  o.loader_answer_split = answers >> 5;
  const uint8_t loader = in.U8(18);
  o.loader_prompt_tail = kPromptTails[loader & 3];
  const char* finish = kFinishes[(loader >> 2) & 3];
  o.loader_finish.clear();
  if (*finish != '\0') o.loader_finish.push_back({milliseconds(200), finish});
  switch ((loader >> 4) & 3) {
    case 1:
      o.loader_silent_from = 0;
      break;
    case 2:
      o.loader_silent_from = 1;
      break;
    case 3:
      o.loader_silent_from = 5;
      break;
    default:
      break;
  }
  if (loader & 0x40) o.loader_prompt_delay = milliseconds(8000);
  if (loader & 0x80) {
    o.loader_answer_delay = milliseconds(3);
    o.loader_slow_lines = {2};
    o.loader_slow_delay = milliseconds(5000);
  }
  if (in.U8(19) != 0) o.loader_reject_lines = {in.U8(19) - 1L};

  for (size_t at : {size_t{20}, size_t{24}}) {
    if ((in.U8(at) & 7) == 0) continue;
    o.faults.push_back(MakeFault(in, at, c.command));
    if (o.faults.back().kind == Fault::Kind::kHangUp) c.hangUpFault = true;
  }
  return c;
}

// The test image's lines, as the program would carry them.
const std::vector<std::string>& Image() {
  static const std::vector<std::string> lines = [] {
    QFile f(QStringLiteral(":/firmware/kova-test-image.hex"));
    if (!f.open(QIODevice::ReadOnly)) Violated("no test image among the resources");
    const QByteArray bytes = f.readAll();
    kova::TextLines text;
    text.SetTextBytes(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    return text.Lines();
  }();
  return lines;
}

const std::string& Marker() {
  static const std::string marker = kova::Cp932("//↓Irregular Record //");
  return marker;
}

size_t FileLines(const QString& path) {
  std::ifstream f(QFile::encodeName(path).toStdString(), std::ios::binary);
  if (!f) Violated("a kept recording cannot be read");
  size_t lines = 0;
  char buffer[65536];
  while (f.read(buffer, sizeof buffer) || f.gcount() > 0) {
    lines += static_cast<size_t>(std::count(buffer, buffer + f.gcount(), '\n'));
  }
  return lines;
}

struct Process {
  std::unique_ptr<QCoreApplication> app;
  QTemporaryDir kept;
  MemoryRegistry registry;

  Process() {
    static int argc = 1;
    static char arg0[] = "fuzz_session";
    static char* argv[] = {arg0, nullptr};
    app = std::make_unique<QCoreApplication>(argc, argv);
    kova::SetKeptRootForTests(kept.path());
    registry.SetKey(kSerialCommKey, {{"\\Device\\VCP0", "COM1"}});
    registry.SetKey(kLoggerKey, {{"FriendlyName", "USB Serial Port (COM1)"}});
    Registry = &registry;
    Image();
  }
};

Process& TheProcess() {
  static Process process;
  return process;
}

// The front end: records what the session tells, checks each listing and
// each kept recording when the session hands it over.
struct Front final : RecordedEvents {
  LoggerSession* session = nullptr;
  bool download = false;  // the command that runs is a download
  int lastCount = 0;      // the reply area's lines at its last change
  int otherLines = 0;     // lines it gained while a download ran: no records
  bool clearedInDownload = false;
  bool reservationAsked = false;
  // Runs while a box is open (the line's events are delivered meanwhile).
  std::function<void()> boxOpen;
  bool boxesWait = false;
  // The clean exchange's oracle: the records as the emulator decodes them
  // (a download), or the samples' shape (a capture).
  bool clean = false;
  const Options* logger = nullptr;

  void Watch(LoggerSession& s) {
    session = &s;
    s.ReplyArea.OnChanged = [this] {
      const int n = session->ReplyArea.Count();
      if (n == 0 && !session->DownloadActive()) {
        // A download begins with a clear reply area.
        otherLines = 0;
        clearedInDownload = false;
      }
      if (session->DownloadActive()) {
        if (n > lastCount) otherLines += n - lastCount;
        if (n < lastCount) clearedInDownload = true;
      }
      lastCount = n;
    };
  }

  void AskReservation() override { reservationAsked = true; }

  void Message(const QString& text, MsgIcon icon) override {
    RecordedEvents::Message(text, icon);
    if (boxesWait) boxOpen();
  }
  bool Question(const QString& text) override {
    if (boxesWait) boxOpen();
    return RecordedEvents::Question(text);
  }
  bool InputQuery(const QString& caption, const QString& prompt, QString& value) override {
    boxOpen();
    return RecordedEvents::InputQuery(caption, prompt, value);
  }

  void RecordingKept(const QString& path) override {
    if (path.isEmpty()) return;  // it could not be kept; the session says so
    const size_t lines = FileLines(path);
    const auto shown = static_cast<size_t>(session->ReplyArea.Count());
    if (!download) {
      // A capture: the listing as shown (a stray LF inside a sample line
      // breaks its line in the file).
      CHECK(lines >= shown);
      return;
    }
    if (clearedInDownload) return;
    // Every record received is kept, those past the table too: the header
    // lines, the other lines, each record once and perhaps its mark.
    const uint64_t received = session->ReceivedRecordLines;
    const uint64_t base = 2 + static_cast<uint64_t>(otherLines);
    CHECK(lines >= base + received);
    CHECK(lines <= base + 2 * received);
  }

  void DataSetReady() override {
    RecordedEvents::DataSetReady();
    const kova::TextLines& area = session->ReplyArea;
    if (!download) {
      // A capture: its two opening lines, the samples, the closing line.
      CHECK(area.Count() >= 3);
      const int total = session->Capture() != nullptr ? session->Capture()->LineTotal() : 0;
      CHECK(area.Count() <= 2 + total);
      if (clean && logger->stream_stray_every == 0) {
        CHECK(area.Count() == 2 + total);
        for (const Told& told : messages) CHECK(!told.text.contains(QStringLiteral("形の正しくない")));
      }
      return;
    }
    // A download's listing: the table's records, no more, each after its
    // mark where it has one, below the header and the other lines.
    const int listed = session->DataLineCount;
    CHECK(static_cast<uint64_t>(listed) ==
          std::min<uint64_t>(session->ReceivedRecordLines, static_cast<uint64_t>(kRecordLinesCapacity)));
    if (clearedInDownload) return;
    const int tail = area.Count() - 2 - otherLines;
    CHECK(tail >= listed && tail <= 2 * listed);
    int marks = 0;
    for (int i = area.Count() - tail; i < area.Count(); ++i) marks += area.Line(i) == Marker() ? 1 : 0;
    CHECK(marks == tail - listed);
    if (clean) CompareWithEmulator(area.Lines(), static_cast<size_t>(area.Count() - tail));
    otherLines = 0;
  }

  // The listing from `from` on is the emulator's decoding of the records it
  // sent, the table's first 72,020.
  void CompareWithEmulator(const std::vector<std::string>& lines, size_t from) const {
    const kova::sim::RecordPlan& plan = logger->records;
    const kova::sim::Settings& s = logger->settings;
    if (s.reported_year || s.reported_year_text) return;  // the year is the logger's to tell
    for (const auto* dump : {&logger->dump_header, &logger->dump_trailer}) {
      for (const std::string& line : *dump) {
        // A line of the dump that reads as a record, or a status line that
        // changes how the records are read (the year, the sampling mode).
        if (kova::IsRecordLine(line) || line.rfind("@Y", 0) == 0 || line.rfind("@I", 0) == 0) return;
      }
    }
    const bool ms = s.sampling >= 'A' && s.sampling <= 'F';
    const int year = kova::sim::RecordFieldsAt(plan, 0).time.year;
    kova::sim::RecordPlan listed = plan;
    listed.count = std::min<long>(plan.count, kRecordLinesCapacity);
    size_t at = from;
    for (const kova::sim::ExpectedRecord& r : kova::sim::ExpectedDataLines(listed, ms, year)) {
      if (r.irregular) {
        CHECK(at < lines.size() && lines[at] == Marker());
        ++at;
      }
      if (at >= lines.size() || lines[at] != r.line) {
        std::fprintf(stderr, "line %zu: \"%s\", the emulator decodes \"%s\"\n", at,
                     at < lines.size() ? lines[at].c_str() : "(none)", r.line.c_str());
        Violated("the listing differs from the emulator's decoding");
      }
      ++at;
    }
    CHECK(at == lines.size());
  }
};

class Run {
 public:
  Run(const Config& config, std::string_view raw) : c_(config) {
    auto link = std::make_unique<MemoryLink>(c_.options, MemoryLink::Time::kVirtual);
    link_ = link.get();
    session_ = std::make_unique<LoggerSession>(std::move(link), front_);
    session_->WatchdogTimer->stop();  // fired below as time passes
    front_.Watch(*session_);
    front_.inputAnswer = QString::fromUtf8(c_.argument >= 0xFC ? kLongSeconds[c_.argument - 0xFC]
                                                               : kSeconds[c_.argument % kSeconds.size()]);
    front_.boxesWait = c_.boxesWait;
    front_.boxOpen = [this] { Settle(); };
    front_.clean = c_.Clean(raw);
    front_.logger = &link_->logger().options();
    const size_t second = raw.size() * static_cast<size_t>(c_.secondShare) / 256;
    first_ = raw.substr(0, raw.size() - second);
    second_ = raw.substr(raw.size() - second);
  }

  ~Run() {
    session_.reset();
    QDir(kova::KeptRoot()).removeRecursively();
  }

  void Go() {
    if (c_.hello) {
      Step([this] { session_->Hello(); });
    } else {
      Step([this] { session_->Start(); });
    }
    if (c_.command != kConnect) {
      Settle();
      Command(c_.command, c_.variant);
    }
    Exchange(true);
    if (c_.then >= 0 && rounds_ < kMaxRounds && !session_->TransferRunning()) {
      if (!session_->LoaderHeld()) {
        Command(c_.then, c_.thenVariant);
        Exchange(false);
      } else if (c_.then == kUpdate) {
        Step([this] { session_->StartUpdate(); });  // "Update" again
        Exchange(false);
      }
    }
    Finish();
  }

 private:
  template <class F>
  void Step(F f) {
    session_->Guarded(f);
  }

  void Command(int command, int variant) {
    command_ = command;
    variant_ = variant;
    front_.download = command >= kDownloadG && command <= kDownloadC;
    front_.reservationAsked = false;
    Step([this] { RunCommand(); });
  }

  void RunCommand() {
    LoggerSession& s = *session_;
    switch (command_) {
      case kVersion:
        s.ReadVersion();
        break;
      case kDownloadG:
        s.StartDownload(kova::kDownloadG);
        break;
      case kDownloadGPlain:
        s.StartDownload(kova::kDownloadGPlain);
        break;
      case kDownloadD:
        s.StartDownload(kova::kDownloadD);
        break;
      case kDownloadC:
        s.StartDownload(kova::kDownloadC);
        break;
      case kCapture:
        s.StartOnlineCapture();
        break;
      case kMonitor:
        s.QueueMonitorCommand(kMonitorCommands[variant_ & 3]);
        s.ToggleMonitor();
        monitorTicks_ = 1 + c_.argument % 8;
        break;
      case kUpdate:
        StartUpdate();
        break;
      case kStartMode: {
        const QString mode = QString::fromUtf8(kStartModes[c_.argument % kStartModes.size()]);
        s.SelectStartMode(mode);
        if (front_.reservationAsked) {
          // The reservation dialog's confirmation: its time, then the mode again.
          s.ClockShort = "06/15 12:30";
          s.ReservationState = 1;
          s.SelectStartMode(mode);
        }
        break;
      }
      case kRequestTime:
        s.RequestTime();
        break;
      case kBuzzer:
        s.ToggleBuzzer();
        break;
      case kPacedStatus:
        s.PacedStatusRequest();
        break;
      case kWaitFlag:
        s.ToggleWaitFlag();
        break;
      case kStartNow:
        s.StartNow();
        break;
      case kStandby:
        s.Standby();
        break;
      default:
        break;
    }
  }

  // "Start", then "Update", with the whole image or its first lines and the
  // end record; variant bit 0: "Start" alone; bit 1: a line is spoiled.
  void StartUpdate() {
    LoggerSession& s = *session_;
    const std::vector<std::string>& image = Image();
    const size_t lines = c_.argument == 255 ? image.size() : std::min<size_t>(c_.argument, image.size() - 1);
    s.FirmwareImage.Clear();
    for (size_t i = 0; i < lines; ++i) s.FirmwareImage.Add(image[i]);
    if (lines < image.size()) s.FirmwareImage.Add(image.back());
    s.EnterLoader();
    if (variant_ & 1) return;
    if ((variant_ & 2) && s.ReplyArea.Count() > 1) {
      std::vector<std::string> shown = s.ReplyArea.Lines();
      shown[shown.size() / 2].back() ^= 1;
      s.ReplyArea.Clear();
      for (const std::string& line : shown) s.ReplyArea.Add(line);
    }
    s.StartUpdate();
  }

  bool Rests() {
    if (!link_->Pending()) return true;
    if (c_.options.trickle_period.count() <= 0) return false;
    const kova::sim::Logger& logger = link_->logger();
    const uint64_t mark =
        logger.BytesSent() - static_cast<uint64_t>(logger.TrickleBytesSent()) + logger.ReceivedLog().size() + injected_;
    if (mark != quietMark_) {
      quietMark_ = mark;
      quietRounds_ = 0;
      return false;
    }
    return ++quietRounds_ >= kQuietRounds;
  }

  void Round() {
    QCoreApplication::sendPostedEvents();
    ++rounds_;
    CheckRunning();
  }

  // Rounds until the line rests (or the input's rounds are spent).
  void Settle() {
    while (!Rests() && rounds_ < kMaxRounds) Round();
  }

  bool Busy() const {
    const LoggerSession& s = *session_;
    // Supervision stopped with nothing in flight is the watchdog's to start again.
    return s.TransferRunning() || s.LoaderHeld() || s.ExchangeRunning() || s.Timer1->Interval() == 0;
  }

  void Inject(std::string_view bytes) {
    ++injected_;
    link_->Inject(bytes);
  }

  // The watchdog after a silence longer than every limit, with a limit set
  // as a front end sets one (the window sets none).
  void Watchdog() {
    const kova::WatchdogLimits saved = kova::Watchdog();
    kova::Watchdog() = {};
    session_->SilenceLimit = std::chrono::nanoseconds(1);
    session_->WatchdogTick();
    session_->SilenceLimit = {};
    kova::Watchdog() = saved;
  }

  // The command's exchange, the raw bytes and Stop() where the input puts
  // them, and time passing while the session waits. A part of the raw bytes
  // due after some rounds waits for the port to be open (a monitor poll
  // opens it only at its tick); what is still due when nothing more happens
  // goes in then.
  void Exchange(bool first) {
    const int start = rounds_;
    int ticks = c_.ticks;
    int firings = kWatchdogFirings;
    bool firstDone = !first || first_.empty(), secondDone = !first || second_.empty();
    bool stopped = !first || c_.stopAt == 0;
    int firstRound = 0;
    auto injectFirst = [&](int at) {
      Inject(first_);
      firstDone = true;
      firstRound = at;
    };
    while (rounds_ < kMaxRounds) {
      LoggerSession& s = *session_;
      const int at = rounds_ - start;
      const bool open = s.ApdComPort1->Open();
      if (!firstDone && c_.firstAt != 255 && at >= c_.firstAt && open) injectFirst(at);
      if (firstDone && !secondDone && c_.secondAfter != 255 && at >= firstRound + c_.secondAfter && open) {
        Inject(second_);
        secondDone = true;
      }
      if (!stopped && c_.stopAt != 255 && at >= c_.stopAt) {
        Step([&s] { s.Stop(); });
        stopped = true;
      }
      if (!Rests()) {
        Round();
        continue;
      }
      // At rest.
      if (!firstDone && c_.firstAt == 255) {
        injectFirst(at);
        continue;
      }
      if (firstDone && !secondDone && c_.secondAfter == 255) {
        Inject(second_);
        secondDone = true;
        continue;
      }
      if (!stopped && c_.stopAt == 255) {
        Step([&s] { s.Stop(); });
        stopped = true;
        continue;
      }
      // Time passes: the monitor's ticks, then the supervision's, then the
      // watchdog where the session would otherwise wait for ever.
      if (s.AxisMonitorActive != 0 && monitorTicks_ > 0 && s.Timer1->Interval() > 0) {
        --monitorTicks_;
        Step([&s] { s.Timer1Timer(); });
        continue;
      }
      if (command_ == kMonitor && s.AxisMonitorActive != 0) {
        Step([&s] { s.ToggleMonitor(); });
        monitorTicks_ = 0;
        continue;
      }
      if (ticks > 0 && s.Timer1->Interval() > 0) {
        --ticks;
        Step([&s] { s.Timer1Timer(); });
        continue;
      }
      if (firings > 0 && (Busy() || (ticks > 0 && s.Timer1->Interval() == 0))) {
        --firings;
        Watchdog();
        continue;
      }
      // Nothing more happens.
      if (!firstDone) {
        injectFirst(at);
        continue;
      }
      if (!secondDone) {
        Inject(second_);
        secondDone = true;
        continue;
      }
      break;
    }
  }

  // The person stops what still runs, the line falls quiet, and the watchdog
  // ends what waits on it: the session must come to rest.
  void Finish() {
    link_->logger().options().trickle_period = milliseconds(0);
    for (int i = 0; i < 4 && Busy(); ++i) {
      if (session_->LoaderHeld() || session_->TransferRunning()) Step([this] { session_->Stop(); });
      Settle();
      if (Busy()) Watchdog();
      Settle();
    }
    LoggerSession& s = *session_;
    if (Trace()) Summary();
    if (rounds_ >= kMaxRounds) return;  // cut short: what runs may run on
    CheckRunning();
    CHECK(!s.TransferRunning());
    CHECK(!s.LoaderHeld());
    CHECK(!s.ExchangeRunning() || s.StepInFlight()->Kind() == kova::StepKind::Command ||
          s.StepInFlight()->Kind() == kova::StepKind::Poll);
    // The port is closed, or the supervision runs and owns it.
    CHECK(!s.ApdComPort1->Open() || s.Timer1->Interval() > 0);
    if (!c_.hangUpFault && !front_.errors.empty()) {
      std::fprintf(stderr, "error: %s\n", front_.errors.front().toUtf8().constData());
      Violated("an error without a lost line");
    }
  }

  // KOVA_FUZZ_TRACE=1: what each input made of the exchange, for writing
  // the corpus.
  static bool Trace() {
    static const bool trace = qEnvironmentVariableIntValue("KOVA_FUZZ_TRACE") != 0;
    return trace;
  }

  void Summary() const {
    const LoggerSession& s = *session_;
    std::string commands;
    for (const std::string& command : link_->logger().Commands()) {
      commands += (commands.empty() ? "" : " ") + command.substr(0, 12);
    }
    std::fprintf(stderr,
                 "command %d: %d rounds; the logger got: %s\nloader lines %zu, records received %llu, listed %d, "
                 "shown lines %d, data sets %d, port %s, tick %d; download %d, draining %d, capture line %d\n",
                 c_.command, rounds_, commands.c_str(), link_->logger().LoaderLines().size(),
                 static_cast<unsigned long long>(s.ReceivedRecordLines), s.DataLineCount, s.ReplyArea.Count(),
                 front_.dataSets, s.ApdComPort1->Open() ? "open" : "closed", s.Timer1->Interval(), s.DownloadActive() ? 1 : 0,
                 s.Download() != nullptr && s.Download()->Draining() ? 1 : 0, s.OnlineLineIndex());
    std::fprintf(stderr, "step in flight %d, update %d, linkup %d, hungup %d\n",
                 s.StepInFlight() ? static_cast<int>(s.StepInFlight()->Kind()) : -1, static_cast<int>(s.UpdateState), s.LinkUp,
                 s.ApdComPort1->HungUp() ? 1 : 0);
    for (const Fault& f : c_.options.faults) {
      std::fprintf(stderr, "fault %d on \"%s\" arg %ld at %ld\n", static_cast<int>(f.kind), f.commands.c_str(), f.arg, f.at);
    }
    for (const kova::sim::LoaderLine& l : link_->logger().LoaderLines()) {
      if (!l.ok) std::fprintf(stderr, "loader refused %s: %s\n", l.text.c_str(), l.error.c_str());
    }
    for (const auto& m : front_.messages) std::fprintf(stderr, "message: %s\n", m.text.toUtf8().constData());
    for (const auto& e : front_.errors) std::fprintf(stderr, "error: %s\n", e.toUtf8().constData());
  }

  void CheckRunning() {
    const LoggerSession& s = *session_;
    CHECK(s.ReplyLength >= 0 && s.ReplyLength <= 127);
    CHECK(s.RecordCount >= 0);
    CHECK(s.DataLineCount >= 0 && s.DataLineCount <= kRecordLinesCapacity);
    if (s.DownloadActive()) {
      CHECK(s.RecordCount <= kRecordLinesCapacity);
      CHECK(static_cast<uint64_t>(s.RecordCount) + s.OverflowRecordLines.size() == s.ReceivedRecordLines);
      CHECK(s.OverflowRecordLines.empty() || s.RecordCount == kRecordLinesCapacity);
    }
    if (s.OnlineLineIndex() != 0) {
      CHECK(s.OnlineLineIndex() >= 1 && s.OnlineLineIndex() <= s.Capture()->LineTotal() + 1);
      CHECK(s.Capture()->LineTotal() < LoggerSession::kOnlineSlots);
    }
  }

  Config c_;
  Front front_;
  MemoryLink* link_ = nullptr;
  std::unique_ptr<LoggerSession> session_;
  std::string_view first_, second_;
  int rounds_ = 0;
  int monitorTicks_ = 0;
  int command_ = 0;  // the command whose exchange runs
  int variant_ = 0;
  int injected_ = 0;
  uint64_t quietMark_ = 0;
  int quietRounds_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  TheProcess();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TheProcess();
  const Reader in(data, size);
  Run run(Parse(in), in.Rest());
  run.Go();
  return 0;
}
