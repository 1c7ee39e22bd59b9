// The logger emulator on an in-memory line: a ByteLink that hands what the
// program writes straight to a Logger and what the Logger answers straight
// back, with no pseudo-terminal and no thread. For tests, fuzz targets and
// benchmarks that run the program's exchange in one process under a Qt event
// loop (Qt Core only).
//
// It keeps the real port's contract: a numbered port that opens itself for a
// data operation, raises the same KovaError texts, delivers the
// bytes-available event queued (at most one pending, never re-entered, Count
// taken at delivery, bytes taken inside the handler consumed when it
// returns), closes from inside the handler when the handler returns, answers
// paced lines where the answer is read, and hangs up. See memory_link.cpp for
// how the line is modelled.
//
// Where it differs from a port on a line:
//  - The line is instant (Options::wire is not modelled): a reply is there
//    as soon as it is asked for, in reads of at most kReadSize bytes (the
//    logger's output as it produced it, joined up to the room in the input
//    buffer).
//  - Reading runs on the event loop, not on a thread of its own: nothing
//    arrives while the owner's thread does not return to its event loop (the
//    real reader fills its ring meanwhile). The answer reader of paced lines
//    runs on the owner's thread too.
//  - A closed port reads nothing, and what the logger sends while it is
//    closed is lost; a reply cut short by closing does not go on after the
//    next opening, as a long one would on a real line.
//  - Opening the port after a hang-up plugs the logger in again (see HangUp).
//
// Everything runs on the thread that owns the link; nothing is locked.
#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "link/byte_link.h"
#include "sim/logger.h"

namespace kova::sim {

class MemoryLink : public QObject, public ByteLink {
  Q_OBJECT
 public:
  // Real: the Logger runs on steady_clock and its deadlines are armed with a
  // timer. Virtual: the Logger runs on a clock of the link's own, which
  // stands still until the link is idle (nothing read and not yet delivered,
  // no event running) while the Logger has a deadline, and then jumps to that
  // deadline at once: a 5 ms sample stream or a delayed answer runs as fast
  // as the CPU allows. Only the Logger's time is virtual: the program's own
  // timers, LastWriteTime() and the wait for a running handler
  // (kHandlerWaitMs) stay on real time, and the program is taken to answer
  // at once (what it writes later than the link's next queued step comes
  // after the jump, e.g. after the logger's command timeout).
  enum class Time { kReal, kVirtual };

  // The real port's input ring; the most one read brings (about what a
  // driver hands over at once); the real port's transmit queue (a larger
  // block is refused) and how long its reader waits for a running handler
  // before it reads on.
  static constexpr size_t kBufferSize = 8192;
  static constexpr size_t kReadSize = 4096;
  static constexpr size_t kOutSize = 512;
  static constexpr int kHandlerWaitMs = 3000;
  // Reads taken in one go before the event loop gets a turn (the rest follows
  // from a queued call): a paced upload runs this many lines at a time.
  static constexpr size_t kReadsPerTurn = 256;

  // With a Logger of its own, or with one the caller keeps (it must outlive
  // the link).
  explicit MemoryLink(Options options = {}, Time time = Time::kReal, QObject* parent = nullptr);
  explicit MemoryLink(Logger& logger, Time time = Time::kReal, QObject* parent = nullptr);
  ~MemoryLink() override;
  MemoryLink(const MemoryLink&) = delete;
  MemoryLink& operator=(const MemoryLink&) = delete;

  // ByteLink.
  uint16_t ComNumber() const override;
  void SetComNumber(uint16_t n) override;
  bool Open() const override;
  void SetOpen(bool open) override;
  void PutString(std::string_view s) override;
  void PutChar(char c) override;
  bool CharReady() override;
  char GetChar() override;
  size_t GetBlock(char* dst, size_t max) override;
  void FlushInBuffer() override;
  void StartPacedLines(std::vector<std::string> lines, size_t end, PacedAnswers* answers) override;
  void StopPacedLines() override;
  bool SendNextPacedLine() override;
  bool PacedLineOwed() const override;
  size_t PacedLinesSent() const override;
  const std::vector<std::string>& WrittenSinceOpen() const override;
  std::chrono::steady_clock::time_point LastWriteTime() const override;
  bool HungUp() const override;

  // The line. The logger is plugged into port LoggerPort() (1 unless set);
  // every other number names no device. Unplugged (SetPresent(false)), its
  // port names none either: opening fails with kErrBadId, and the port
  // choice offers nothing. An open port stays open when the logger is
  // unplugged; pull the cable with HangUp() for that.
  void SetLoggerPort(uint16_t n);
  uint16_t LoggerPort() const;
  void SetPresent(bool present);
  bool Present() const;
  // The cable is pulled: what the link held for the program and not yet
  // read is lost, HungUp() turns true, no byte arrives any more, writes fail
  // with kErrPutBlock, and bytes already read stay readable; the Logger
  // starts afresh (Logger::ResetLine). The port stays open until the program
  // closes it; opening it again plugs the cable back in.
  void HangUp();

  // Bytes as if the logger sent them now, whatever it was asked: they join
  // what it produced and the link has not yet read, and are read after it
  // under the same rules (see memory_link.cpp). While the port is closed or
  // the line hung up they are lost, as the logger's own bytes would be.
  void Inject(std::string_view bytes);
  // Work of the line waits on the event loop (a read or a delivery). With
  // virtual time, once none waits nothing more happens on the line until the
  // program acts.
  bool Pending() const { return pumpPosted_ || deliveryPosted_; }

  // For tests.
  Logger& logger() { return *logger_; }
  const Logger& logger() const { return *logger_; }
  // Every byte the Logger received, in order.
  const std::string& Received() const;
  // How many times the bytes-available event has run its handler.
  uint64_t Deliveries() const { return deliveries_; }
  Time TimeMode() const { return time_; }
  // The Logger's time now.
  TimePoint Now() const;

 private:
  enum class State { Closed, Open, Closing };
  enum class Sent { kSent, kNoLine, kNoRoom, kFailed };
  void Init();
  // What the logger produced and the link has not yet read: one read each,
  // or the point where the logger hung the line up.
  struct Piece {
    std::string bytes;
    bool hangUp = false;
  };

  void OpenNow();
  void Release();
  bool Usable();
  void ChoosePort();
  void ResetInput();

  // The line's own work, queued on the event loop: reading what the logger
  // produced (answering paced lines), ticking it at its deadlines.
  void PostPump();
  void Pump();
  bool NextPiece(Piece& piece, bool single);
  void TakeOutput(const Logger::Output& out);
  void LineGone();
  void ArmDeadline();
  void WriteToLogger(std::string_view bytes);

  // Delivery of the bytes-available event.
  void PostDelivery();
  void Deliver(uint64_t forSession);
  void ReportError(const std::exception& e);

  Sent SendPaced();
  static void RaiseUnlessSent(Sent sent);

  size_t Occupied() const { return buffer_.size() - head_; }
  size_t Free() const { return kBufferSize - Occupied(); }
  size_t Waiting() const { return Occupied() - consumedInEvent_; }
  void Consume(size_t n);

  std::unique_ptr<Logger> owned_;
  Logger* logger_;
  Time time_;
  TimePoint virtualNow_;

  uint16_t com_ = 1;
  uint16_t loggerPort_ = 1;
  bool present_ = true;
  State state_ = State::Closed;
  bool reopenAfterRelease_ = false;
  bool inHandler_ = false;
  uint64_t session_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::vector<std::string> writeLog_;
  std::chrono::steady_clock::time_point lastWrite_{};
  bool hungUp_ = false;
  uint64_t deliveries_ = 0;

  // The driver's side: produced, not yet read.
  std::deque<Piece> pieces_;
  // The input buffer: bytes read, from head_ on.
  std::string buffer_;
  size_t head_ = 0;
  size_t consumedInEvent_ = 0;
  uint64_t received_ = 0;
  uint64_t notifyMark_ = 0;
  uint64_t raised_ = 0;
  uint64_t finished_ = 0;
  uint64_t awaited_ = 0;  // the event the reading waits for (0: none)
  bool due_ = false;
  bool deliveryPosted_ = false;
  bool pumpPosted_ = false;
  bool pumping_ = false;
  QTimer deadlineTimer_;
  QTimer handlerWaitTimer_;

  bool pacing_ = false;
  bool pacingPaused_ = false;
  std::vector<std::string> pacedLines_;
  size_t pacedNext_ = 0;
  size_t pacedEnd_ = 0;
  PacedAnswers* pacedAnswers_ = nullptr;
};

}  // namespace kova::sim
