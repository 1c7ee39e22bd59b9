// The in-memory line.
//
// Writes: PutString hands the bytes to Logger::Receive at once; what the
// logger answers then (at most one read's worth, the rest follows from Tick)
// joins the pieces the "driver" holds. Nothing of it is read there and then:
// reading is the pump's work, a call queued on the event loop, so that no
// answer is taken inside the program's own call. Inject adds a piece the
// same way, after those the driver holds.
//
// The pump plays the real port's reader thread: it takes one read at a time
// (the pieces as the logger produced them, at most what the input buffer has
// room for; several pieces make one read unless lines are paced), and ticks
// the logger when it has nothing else to read and a deadline is due. After a
// read that raised an event it waits for that event's handler to return (or
// for kHandlerWaitMs, as the real reader does) before reading on, and it does
// not read while the input buffer is full: the logger keeps the rest.
//
// Delivery is queued as in the real port: at most one pending, Count taken
// when it runs, the handler never re-entered, a delivery that comes due while
// it runs made after it returns.
//
// Paced lines: while lines are left, each read goes to the answer reader;
// when it completes an answer the next line goes to the logger, whose answer
// is the pump's next read. The chain runs in a loop, kReadsPerTurn reads at
// a time (so as many lines at most), the rest after the event loop has had a
// turn.
//
// Time: see MemoryLink::Time. With real time, the logger's next deadline is
// armed on a single-shot timer.
//
// A closed port reads nothing: what the driver held is dropped on closing,
// and what the logger sent while the port was closed is dropped on opening,
// as a converter's driver drops what arrives at a closed port.
#include "sim/memory_link.h"

#include <QMetaObject>
#include <QStringList>
#include <algorithm>
#include <exception>
#include <optional>

#include "base/errors.h"

namespace kova::sim {
namespace {

// The port choice lists COM1 to COM50, as the real port does.
constexpr uint16_t kChoosablePorts = 50;
// The longest the deadline timer sleeps before the pump looks again.
constexpr auto kLongestSleep = std::chrono::seconds(60);

[[noreturn]] void Raise(const char* text) { throw KovaError(std::string(text)); }

}  // namespace

MemoryLink::MemoryLink(Options options, Time time, QObject* parent)
    : QObject(parent), owned_(std::make_unique<Logger>(std::move(options))), logger_(owned_.get()), time_(time) {
  Init();
}

MemoryLink::MemoryLink(Logger& logger, Time time, QObject* parent)
    : QObject(parent), logger_(&logger), time_(time) {
  Init();
}

void MemoryLink::Init() {
  virtualNow_ = SteadyClock::now();
  deadlineTimer_.setSingleShot(true);
  deadlineTimer_.setTimerType(Qt::PreciseTimer);
  connect(&deadlineTimer_, &QTimer::timeout, this, [this] { Pump(); });
  handlerWaitTimer_.setSingleShot(true);
  connect(&handlerWaitTimer_, &QTimer::timeout, this, [this] {
    awaited_ = 0;  // the real reader gives up waiting and reads on
    Pump();
  });
}

MemoryLink::~MemoryLink() {
  *alive_ = false;
  if (state_ != State::Closed) Release();
}

TimePoint MemoryLink::Now() const { return time_ == Time::kVirtual ? virtualNow_ : SteadyClock::now(); }

const std::string& MemoryLink::Received() const { return logger_->ReceivedLog(); }

// ---------------------------------------------------------------- the line

void MemoryLink::SetLoggerPort(uint16_t n) { loggerPort_ = n; }
uint16_t MemoryLink::LoggerPort() const { return loggerPort_; }
void MemoryLink::SetPresent(bool present) { present_ = present; }
bool MemoryLink::Present() const { return present_; }

void MemoryLink::HangUp() {
  if (state_ == State::Closed) {
    pieces_.clear();
    logger_->ResetLine();
    return;
  }
  LineGone();
}

void MemoryLink::LineGone() {
  hungUp_ = true;
  pieces_.clear();
  logger_->ResetLine();
  deadlineTimer_.stop();
  handlerWaitTimer_.stop();
}

// ---------------------------------------------------------------- opening

void MemoryLink::ChoosePort() {
  QStringList ports;
  if (present_ && loggerPort_ >= 1 && loggerPort_ <= kChoosablePorts) ports << QStringLiteral("COM%1").arg(loggerPort_);
  const std::optional<int> chosen = OnChoosePort ? OnChoosePort(ports) : std::nullopt;
  if (!chosen || *chosen < 0 || *chosen >= ports.size()) Raise(kErrNoComNumber);
  com_ = ports[*chosen].mid(3).toUShort();
}

void MemoryLink::ResetInput() {
  buffer_.clear();
  head_ = 0;
  consumedInEvent_ = 0;
  received_ = notifyMark_ = 0;
  raised_ = finished_ = awaited_ = 0;
  due_ = deliveryPosted_ = false;
  handlerWaitTimer_.stop();
  pacing_ = pacingPaused_ = false;
  pacedLines_.clear();
  pacedNext_ = pacedEnd_ = 0;
  pacedAnswers_ = nullptr;
}

void MemoryLink::OpenNow() {
  if (com_ == 0) ChoosePort();
  if (com_ != loggerPort_ || !present_) Raise(kErrBadId);
  ResetInput();
  pieces_.clear();
  Logger::Output lost;
  logger_->Tick(Now(), lost);
  if (lost.hang_up) logger_->ResetLine();  // and plugged in again
  hungUp_ = false;
  writeLog_.clear();
  ++session_;
  state_ = State::Open;
  PostPump();  // the logger may have a deadline already
}

void MemoryLink::Release() {
  deadlineTimer_.stop();
  pieces_.clear();
  ResetInput();
  state_ = State::Closed;
}

// Data operations open a closed port first; while closing they do nothing.
bool MemoryLink::Usable() {
  if (state_ == State::Closing) return false;
  if (state_ == State::Closed) OpenNow();
  return true;
}

uint16_t MemoryLink::ComNumber() const { return com_; }

void MemoryLink::SetComNumber(uint16_t n) {
  if (n == com_) return;
  if (state_ == State::Open) {
    SetOpen(false);
    com_ = n;
    SetOpen(true);
  } else {
    com_ = n;
  }
}

bool MemoryLink::Open() const { return state_ == State::Open; }

void MemoryLink::SetOpen(bool open) {
  switch (state_) {
    case State::Closed:
      if (open) OpenNow();
      return;
    case State::Open:
      if (open) return;
      if (inHandler_) {
        deadlineTimer_.stop();
        state_ = State::Closing;
      } else {
        Release();
      }
      return;
    case State::Closing:
      reopenAfterRelease_ = open;
      return;
  }
}

// ---------------------------------------------------------------- writing

void MemoryLink::WriteToLogger(std::string_view bytes) {
  Logger::Output out;
  logger_->Receive(bytes, Now(), out, kReadSize);
  TakeOutput(out);
  if (!pumping_) PostPump();
}

void MemoryLink::TakeOutput(const Logger::Output& out) {
  if (!out.bytes.empty()) pieces_.push_back({out.bytes, false});
  if (out.hang_up) pieces_.push_back({{}, true});
}

void MemoryLink::PutString(std::string_view s) {
  if (s.empty() || !Usable()) return;
  if (s.size() > kOutSize) Raise(kErrOutputTooSmall);
  if (hungUp_) Raise(kErrPutBlock);
  WriteToLogger(s);
  lastWrite_ = std::chrono::steady_clock::now();
  if (s != std::string_view("\x06", 1) && writeLog_.size() < kWriteLogSize) writeLog_.emplace_back(s);
}

void MemoryLink::Inject(std::string_view bytes) {
  if (bytes.empty() || state_ != State::Open || hungUp_) return;
  pieces_.push_back({std::string(bytes), false});
  if (!pumping_) PostPump();
}

void MemoryLink::PutChar(char c) { PutString(std::string_view(&c, 1)); }

const std::vector<std::string>& MemoryLink::WrittenSinceOpen() const { return writeLog_; }

std::chrono::steady_clock::time_point MemoryLink::LastWriteTime() const { return lastWrite_; }

bool MemoryLink::HungUp() const { return hungUp_; }

// ---------------------------------------------------------------- reading

void MemoryLink::Consume(size_t n) {
  head_ += n;
  if (head_ == buffer_.size()) {
    buffer_.clear();
    head_ = 0;
  } else if (head_ >= kBufferSize) {
    buffer_.erase(0, head_);
    head_ = 0;
  }
  PostPump();  // room again
}

bool MemoryLink::CharReady() {
  if (!Usable()) return false;
  return Waiting() > 0;
}

char MemoryLink::GetChar() {
  if (!Usable()) return 0;
  if (Waiting() == 0) Raise(kErrBufferEmpty);
  const char c = buffer_[head_ + consumedInEvent_];
  if (inHandler_) {
    ++consumedInEvent_;
  } else {
    Consume(1);
  }
  return c;
}

size_t MemoryLink::GetBlock(char* dst, size_t max) {
  if (max == 0 || !Usable()) return 0;
  const size_t n = std::min(max, Waiting());
  if (n == 0) return 0;
  std::copy_n(buffer_.data() + head_ + consumedInEvent_, n, dst);
  if (inHandler_) {
    consumedInEvent_ += n;
  } else {
    Consume(n);
  }
  return n;
}

void MemoryLink::FlushInBuffer() {
  if (!Usable()) return;
  // What the driver holds goes too; a hang-up does not.
  std::erase_if(pieces_, [](const Piece& p) { return !p.hangUp; });
  buffer_.clear();
  head_ = 0;
  consumedInEvent_ = 0;
  PostPump();
}

// ---------------------------------------------------------------- the pump

void MemoryLink::PostPump() {
  if (pumpPosted_) return;
  pumpPosted_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        pumpPosted_ = false;
        Pump();
      },
      Qt::QueuedConnection);
}

void MemoryLink::Pump() {
  if (pumping_) return;
  if (state_ != State::Open || hungUp_) {
    deadlineTimer_.stop();
    return;
  }
  struct Pumping {
    bool& flag;
    explicit Pumping(bool& f) : flag(f) { flag = true; }
    ~Pumping() { flag = false; }
  };
  {
    Pumping pumping(pumping_);
    for (size_t reads = 0;; ++reads) {
      if (state_ != State::Open || hungUp_) break;
      if (awaited_ != 0 && finished_ < awaited_) break;  // until the handler returns
      if (Free() == 0) break;                             // until bytes are taken
      if (reads == kReadsPerTurn) {
        PostPump();
        break;
      }
      const bool paced = pacing_ && !pacingPaused_ && pacedNext_ < pacedEnd_;
      Piece piece;
      if (!NextPiece(piece, paced)) break;
      if (piece.hangUp) {
        LineGone();
        break;
      }
      // An answer is answered here: the next line goes out and the read is
      // consumed. When the line cannot go, the read is delivered and the
      // handler sends the line.
      if (paced && !piece.bytes.empty()) {
        if (!pacedAnswers_->Answered(piece.bytes)) continue;
        if (SendPaced() == Sent::kSent) continue;
        pacingPaused_ = true;
      }
      buffer_.append(piece.bytes);
      received_ += piece.bytes.size();
      if (received_ != notifyMark_ && Waiting() > 0) {
        notifyMark_ = received_;
        awaited_ = ++raised_;
        due_ = true;
        if (!deliveryPosted_) PostDelivery();
        handlerWaitTimer_.start(kHandlerWaitMs);
      }
    }
  }
  ArmDeadline();
}

// The next read: what the driver holds, or else what the logger sends now.
// False when there is nothing to read yet.
bool MemoryLink::NextPiece(Piece& piece, bool single) {
  for (int emptyTicks = 0; pieces_.empty();) {
    const std::optional<TimePoint> deadline = logger_->NextDeadline();
    if (!deadline) return false;
    TimePoint now = Now();
    if (*deadline > now) {
      // Virtual time moves only while nothing read waits for the program.
      const bool idle = finished_ >= raised_ && !due_ && !inHandler_;
      if (time_ != Time::kVirtual || !idle) return false;
      virtualNow_ = now = *deadline;
    }
    Logger::Output out;
    logger_->Tick(now, out, std::min(Free(), kReadSize));
    TakeOutput(out);
    // A tick may only move the logger on (a delay begins, a command times
    // out); one that keeps saying "now" and sends nothing has no room.
    if (pieces_.empty() && ++emptyTicks > 2) return false;
  }
  if (pieces_.front().hangUp) {
    piece = std::move(pieces_.front());
    pieces_.pop_front();
    return true;
  }
  size_t room = Free();
  while (room > 0 && !pieces_.empty() && !pieces_.front().hangUp) {
    Piece& front = pieces_.front();
    const size_t n = std::min(room, front.bytes.size());
    piece.bytes.append(front.bytes, 0, n);
    if (n == front.bytes.size()) {
      pieces_.pop_front();
    } else {
      front.bytes.erase(0, n);
    }
    room -= n;
    if (single) break;
  }
  return true;
}

// Wakes the pump at the logger's next deadline, unless something else will:
// a queued pump, the end of a delivery, or bytes taken from a full buffer.
void MemoryLink::ArmDeadline() {
  deadlineTimer_.stop();
  if (state_ != State::Open || hungUp_ || pumpPosted_ || !pieces_.empty()) return;
  if (awaited_ != 0 && finished_ < awaited_) return;
  const std::optional<TimePoint> deadline = logger_->NextDeadline();
  if (!deadline) return;
  if (time_ == Time::kVirtual) return;  // the end of a delivery or bytes taken wake the pump
  if (*deadline <= Now()) {
    // Due, and the logger sent nothing: it has no room for its next piece
    // (a sample line longer than the buffer's rest), and bytes taken wake
    // the pump. With room, look again shortly rather than never.
    if (Free() >= kReadSize) deadlineTimer_.start(1);
    return;
  }
  const auto wait = std::min<SteadyClock::duration>(*deadline - SteadyClock::now(), kLongestSleep);
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(std::max(wait, SteadyClock::duration::zero()));
  deadlineTimer_.start(static_cast<int>(ms.count()));
}

// ---------------------------------------------------------------- delivery

void MemoryLink::PostDelivery() {
  deliveryPosted_ = true;
  const uint64_t forSession = session_;
  QMetaObject::invokeMethod(
      this, [this, forSession] { Deliver(forSession); }, Qt::QueuedConnection);
}

void MemoryLink::Deliver(uint64_t forSession) {
  if (forSession != session_) return;  // from a closed opening
  deliveryPosted_ = false;
  if (state_ != State::Open || inHandler_) return;  // held back until the handler returns
  if (!due_) return;
  due_ = false;
  const uint64_t event = raised_;
  const size_t count = Waiting();
  auto handler = OnTriggerAvail;  // a handler may replace the member
  if (count > 0 && handler) {
    inHandler_ = true;
    ++deliveries_;
    const std::shared_ptr<bool> living = alive_;
    try {
      handler(this, static_cast<uint16_t>(count));
    } catch (const std::exception& e) {
      ReportError(e);
    }
    if (!*living) return;  // the link was destroyed by the handler
    inHandler_ = false;
  }
  if (consumedInEvent_ > 0) {
    const size_t n = consumedInEvent_;
    consumedInEvent_ = 0;
    Consume(n);
  }
  finished_ = event;
  if (awaited_ != 0 && finished_ >= awaited_) {
    awaited_ = 0;
    handlerWaitTimer_.stop();
  }

  if (state_ == State::Closing) {
    Release();
    if (reopenAfterRelease_) {
      reopenAfterRelease_ = false;
      RunAsHandler([this] { OpenNow(); });
    }
    return;
  }
  PostPump();
  if (due_ && !deliveryPosted_) PostDelivery();
}

void MemoryLink::ReportError(const std::exception& e) {
  if (OnHandlerError) OnHandlerError(e);
}

// ---------------------------------------------------------------- paced lines

MemoryLink::Sent MemoryLink::SendPaced() {
  if (!pacing_ || pacedNext_ >= pacedEnd_) return Sent::kNoLine;
  const std::string& line = pacedLines_[pacedNext_];
  if (line.size() > kOutSize) return Sent::kNoRoom;
  if (hungUp_) return Sent::kFailed;
  if (!line.empty()) WriteToLogger(line);
  pacedAnswers_->LineSent(pacedNext_++);
  return Sent::kSent;
}

void MemoryLink::RaiseUnlessSent(Sent sent) {
  if (sent == Sent::kNoRoom) Raise(kErrOutputTooSmall);
  if (sent == Sent::kFailed) Raise(kErrPutBlock);
}

void MemoryLink::StartPacedLines(std::vector<std::string> lines, size_t end, PacedAnswers* answers) {
  if (!Usable()) return;
  pacedEnd_ = std::min(end, lines.size());
  pacedLines_ = std::move(lines);
  pacedNext_ = 0;
  pacedAnswers_ = answers;
  pacing_ = answers != nullptr;
  pacingPaused_ = false;
}

void MemoryLink::StopPacedLines() {
  pacing_ = false;
  pacingPaused_ = false;
  pacedLines_.clear();
  pacedEnd_ = 0;
  pacedAnswers_ = nullptr;
}

bool MemoryLink::SendNextPacedLine() {
  if (!Usable()) return false;
  pacingPaused_ = false;
  const Sent sent = SendPaced();
  if (sent == Sent::kNoLine) return false;
  RaiseUnlessSent(sent);
  return true;
}

bool MemoryLink::PacedLineOwed() const { return pacing_ && pacingPaused_ && pacedNext_ < pacedEnd_; }

size_t MemoryLink::PacedLinesSent() const { return pacedNext_; }

}  // namespace kova::sim
