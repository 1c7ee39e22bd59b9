// The serial port object.
//
// Threads: one reader thread per open port waits for the device, reads what
// has arrived and stores it in the input ring; everything else runs on the
// owner's thread. The ring, its positions and the delivery bookkeeping are
// guarded by `mu`; the reader holds it only while it reads what the driver
// already has and copies it in, never while it waits.
//
// Delivery: after each read that stored bytes, the reader marks an event as
// due and posts at most one delivery into the owner's thread's queue. The
// delivery computes Count there, runs the handler and wakes the reader, which
// has waited for that (up to kHandlerWaitMs) before reading on. A delivery
// that arrives while a handler runs (a nested event loop, or the reader's wait
// ran out) is held back and made when the running handler returns, so the
// handler is never re-entered.
//
// Paced lines: while a list is armed, the reader hands each read to the
// answer reader and, when it completes the answer to the line in flight,
// writes the next line itself (under mu, then writeMu, the one order in which
// both are held), so a round trip does not wait for the owner's thread. A line
// that cannot go pauses that until the handler has sent it itself.
//
// Closing from inside the handler only stops the reader; the device is
// released (and reopened, if asked meanwhile) when the handler has returned.
#include "link/apd_com_port.h"

#include <QMetaObject>
#include <QStringList>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "base/errors.h"
#include "platform/serial_device.h"

namespace {

std::function<std::string(int)> g_resolver;

constexpr int kChoosablePorts = 50;

[[noreturn]] void Raise(const char* text) { throw KovaError(std::string(text)); }

[[noreturn]] void RaiseOpenFault(const kova::SerialOpenResult& r, int number, const std::string& path) {
  using kova::SerialFault;
  switch (r.fault) {
    case SerialFault::NotFound:
      Raise(kErrBadId);
    case SerialFault::Busy: {
      // Who holds it, when the system tells: another program, or a copy of
      // this one (the command line holds its logger for its whole run).
      const std::optional<kova::PortHolder> holder = kova::FindPortHolder(path);
      if (!holder) throw EPortBusy(QString::fromLatin1(kErrOpen), path, 0, {});
      throw EPortBusy(QStringLiteral("%1\nCOM%2（%3）はプロセス %4（%5）が使用中です")
                          .arg(QString::fromLatin1(kErrOpen))
                          .arg(number)
                          .arg(QString::fromStdString(path))
                          .arg(holder->pid)
                          .arg(QString::fromStdString(holder->name)),
                      path, holder->pid, holder->name);
    }
    case SerialFault::Permission:
      // Which port, and what to do about it: the usual cause is a user
      // outside the group that owns the serial devices.
      throw EPortAccessDenied(
          QStringLiteral("COM%1（%2）を開く権限がありません。%3")
              .arg(number)
              .arg(QString::fromStdString(path), QString::fromStdString(kova::SerialDevice::PermissionRemedy())),
          path);
    case SerialFault::TooManyFiles:
      Raise(kErrTooManyFiles);
    case SerialFault::InvalidHandle:
      Raise(kErrInvalidHandle);
    case SerialFault::NoMemory:
      Raise(kErrNoMemory);
    case SerialFault::None:
    case SerialFault::Other:
      break;
  }
  throw KovaError(r.osText);
}

}  // namespace

void SetPortPathResolver(std::function<std::string(int)> resolver) { g_resolver = std::move(resolver); }

std::string PortPath(int number) {
  if (g_resolver) return g_resolver(number);
  return kova::SerialDevice::DefaultPath(number);
}

struct TApdComPort::Impl {
  enum class State { Closed, Open, Closing };
  static constexpr size_t N = kBufferSize;

  explicit Impl(TApdComPort* owner) : q(owner) {}

  TApdComPort* q;

  // Window thread only.
  uint16_t com = 1;
  State state = State::Closed;
  bool reopenAfterRelease = false;
  bool inHandler = false;
  std::vector<std::string> writeLog;
  std::chrono::steady_clock::time_point lastWrite{};
  uint64_t session = 0;  // tells deliveries of an earlier opening apart
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
  kova::SerialDevice device;
  std::thread reader;
  std::mutex writeMu;

  // Shared with the reader, under mu.
  std::mutex mu;
  std::condition_variable cv;  // space freed, handler returned, bytes stored, stop
  std::array<char, N> ring{};
  size_t take = 0;             // oldest byte not yet consumed
  size_t fill = 0;             // where the next received byte goes
  bool full = false;           // take == fill with N bytes waiting
  size_t consumedInEvent = 0;  // taken by the running handler, committed when it returns
  // The notification mark counts bytes rather than ring positions, so that
  // exactly N bytes between two events (fill back on the mark) still count.
  uint64_t received = 0;    // bytes stored since the opening
  uint64_t notifyMark = 0;  // `received` at the last event raised
  uint64_t raised = 0;      // events raised by the reader
  uint64_t finished = 0;    // the last event whose delivery has ended
  bool due = false;         // an event waits for delivery
  bool posted = false;      // a delivery sits in the owner's thread's queue
  bool stop = false;
  std::atomic<bool> hungUp{false};
  // Lines sent on acknowledgements (StartPacedLines).
  bool pacing = false;
  bool pacingPaused = false;
  std::vector<std::string> pacedLines;
  size_t pacedNext = 0;
  size_t pacedEnd = 0;
  TApdComPort::PacedAnswers* pacedAnswers = nullptr;

  // --- ring (callers hold mu) ---
  size_t Occupied() const { return full ? N : (fill + N - take) % N; }
  size_t Free() const { return N - Occupied(); }
  size_t Waiting() const { return Occupied() - consumedInEvent; }

  void Append(const char* data, size_t n) {
    const size_t first = std::min(n, N - fill);
    std::memcpy(ring.data() + fill, data, first);
    std::memcpy(ring.data(), data + first, n - first);
    fill = (fill + n) % N;
    if (n > 0 && fill == take) full = true;
    received += n;
  }

  void ResetRing() {
    take = fill = 0;
    full = false;
    consumedInEvent = 0;
    received = notifyMark = 0;
    raised = finished = 0;
    due = posted = false;
    pacing = pacingPaused = false;
    pacedLines.clear();
    pacedNext = pacedEnd = 0;
    pacedAnswers = nullptr;
  }

  // Hands a block to the driver whole, or nothing of it when the transmit
  // queue has no room for it (callers hold writeMu).
  enum class SendResult { Sent, NoLine, NoRoom, Failed };  // NoLine: no paced line left
  SendResult WriteBlock(std::string_view block) {
    const size_t queued = device.OutQueued();
    const size_t room = queued >= TApdComPort::OutSize ? 0 : TApdComPort::OutSize - queued;
    if (block.size() > room) return SendResult::NoRoom;
    if (!block.empty() && !device.Write(block.data(), block.size())) return SendResult::Failed;
    return SendResult::Sent;
  }

  static void RaiseUnlessSent(SendResult sent) {
    if (sent == SendResult::NoRoom) Raise(kErrOutputTooSmall);
    if (sent == SendResult::Failed) Raise(kErrPutBlock);
  }

  // Sends the next paced line (callers hold mu; writeMu is taken after it).
  SendResult SendPacedLocked() {
    if (!pacing || pacedNext >= pacedEnd) return SendResult::NoLine;
    std::lock_guard<std::mutex> write(writeMu);
    const SendResult sent = WriteBlock(pacedLines[pacedNext]);
    if (sent == SendResult::Sent) pacedAnswers->LineSent(pacedNext++);
    return sent;
  }

  // --- reader thread ---
  void ReaderLoop(uint64_t forSession) {
    std::vector<char> chunk(N);
    for (;;) {
      {
        // A full ring is never overwritten: leave the rest in the driver.
        std::unique_lock<std::mutex> lock(mu);
        cv.wait(lock, [&] { return stop || Free() > 0; });
        if (stop) return;
      }
      const kova::SerialWait w = device.WaitReadable();
      if (w == kova::SerialWait::Woken) return;  // only closing wakes us
      if (w == kova::SerialWait::Gone) {
        hungUp = true;
        return;
      }
      uint64_t event = 0;
      bool post = false;
      {
        std::lock_guard<std::mutex> lock(mu);
        if (stop) return;
        const kova::SerialRead r = device.ReadAvailable(chunk.data(), Free());
        if (r.status == kova::SerialRead::Gone) {
          hungUp = true;
          return;
        }
        // An answer is answered here and now: the next line goes out without
        // a trip through the owner's thread, and bytes that answer nothing
        // stay here too. When the line cannot go, the read is delivered and
        // the handler sends it.
        if (pacing && !pacingPaused && pacedNext < pacedEnd && r.count > 0) {
          if (!pacedAnswers->Answered(std::string_view(chunk.data(), r.count))) continue;
          if (SendPacedLocked() == SendResult::Sent) continue;
          pacingPaused = true;  // until the handler sends the line itself
        }
        Append(chunk.data(), r.count);
        if (received != notifyMark && Waiting() > 0) {
          notifyMark = received;
          event = ++raised;
          due = true;
          post = !posted;
          posted = true;
        }
      }
      if (event != 0) cv.notify_all();  // a WaitForBytes
      if (post) PostDelivery(forSession);
      if (event != 0) {
        std::unique_lock<std::mutex> lock(mu);
        cv.wait_for(lock, std::chrono::milliseconds(kHandlerWaitMs), [&] { return stop || finished >= event; });
        if (stop) return;
      }
    }
  }

  void PostDelivery(uint64_t forSession) {
    QMetaObject::invokeMethod(
        q, [this, forSession] { Deliver(forSession); }, Qt::QueuedConnection);
  }

  // --- owner's thread ---
  void Deliver(uint64_t forSession) {
    if (forSession != session) return;  // from a closed opening
    {
      std::lock_guard<std::mutex> lock(mu);
      posted = false;
    }
    if (state != State::Open || inHandler) return;  // held back until the handler returns
    uint64_t event = 0;
    size_t count = 0;
    {
      std::lock_guard<std::mutex> lock(mu);
      if (!due) return;
      due = false;
      event = raised;
      count = Waiting();
    }
    auto handler = q->OnTriggerAvail;  // a handler may replace the member
    if (count > 0 && handler) {
      inHandler = true;
      const std::shared_ptr<bool> living = alive;
      try {
        handler(q, static_cast<uint16_t>(count));
      } catch (const std::exception& e) {
        ReportError(e);
      }
      if (!*living) return;  // the port was destroyed by the handler
      inHandler = false;
    }
    {
      std::lock_guard<std::mutex> lock(mu);
      if (consumedInEvent > 0) {
        take = (take + consumedInEvent) % N;
        full = false;
        consumedInEvent = 0;
      }
      finished = event;
    }
    cv.notify_all();

    if (state == State::Closing) {
      Release();
      if (reopenAfterRelease) {
        reopenAfterRelease = false;
        q->RunAsHandler([this] { OpenNow(); });
      }
      return;
    }
    std::lock_guard<std::mutex> lock(mu);
    if (due && !posted) {
      posted = true;
      PostDelivery(session);
    }
  }

  // An error nobody is waiting for goes to the owner; without one it is lost
  // only here (the port stays usable).
  void ReportError(const std::exception& e) {
    if (q->OnHandlerError) q->OnHandlerError(e);
  }

  void ChoosePort() {
    QStringList ports;
    for (int n = 1; n <= kChoosablePorts; ++n) {
      if (kova::SerialDevice::Probe(PortPath(n)) != kova::PortAvailability::Unavailable) {
        ports << QStringLiteral("COM%1").arg(n);
      }
    }
    const std::optional<int> chosen = q->OnChoosePort ? q->OnChoosePort(ports) : std::nullopt;
    if (!chosen || *chosen < 0 || *chosen >= ports.size()) Raise(kErrNoComNumber);
    com = ports[*chosen].mid(3).toUShort();
  }

  void OpenNow() {
    if (com == 0 && PromptForPort) ChoosePort();
    kova::SerialSettings settings;
    settings.baud = Baud;
    settings.dataBits = DataBits;
    settings.stopBits = StopBits;
    settings.dtr = DTR;
    settings.rts = RTS;
    settings.inQueue = InSize;
    settings.outQueue = OutSize;
    const std::string path = PortPath(com);
    const kova::SerialOpenResult r = device.Open(path, settings);
    if (!r.ok()) RaiseOpenFault(r, com, path);
    {
      std::lock_guard<std::mutex> lock(mu);
      ResetRing();
      stop = false;
    }
    hungUp = false;
    writeLog.clear();
    const uint64_t forSession = ++session;
    try {
      reader = std::thread([this, forSession] { ReaderLoop(forSession); });
    } catch (const std::system_error&) {
      device.Close();
      Raise(kErrNoMemory);
    }
    state = State::Open;
  }

  void StopReader() {
    {
      std::lock_guard<std::mutex> lock(mu);
      stop = true;
    }
    cv.notify_all();
    device.Wake();
  }

  void Release() {
    StopReader();
    if (reader.joinable()) reader.join();
    device.Close();
    {
      std::lock_guard<std::mutex> lock(mu);
      ResetRing();
    }
    state = State::Closed;
  }

  // Data operations open a closed port first; while closing they do nothing.
  bool Usable() {
    if (state == State::Closing) return false;
    if (state == State::Closed) OpenNow();
    return true;
  }
};

TApdComPort::TApdComPort(QObject* parent) : QObject(parent), d_(std::make_unique<Impl>(this)) {}

TApdComPort::~TApdComPort() {
  *d_->alive = false;
  if (d_->state != Impl::State::Closed) d_->Release();
}

uint16_t TApdComPort::ComNumber() const { return d_->com; }

void TApdComPort::SetComNumber(uint16_t n) {
  if (n == d_->com) return;
  if (d_->state == Impl::State::Open) {
    SetOpen(false);
    d_->com = n;
    SetOpen(true);
  } else {
    d_->com = n;
  }
}

bool TApdComPort::Open() const { return d_->state == Impl::State::Open; }

void TApdComPort::SetOpen(bool open) {
  switch (d_->state) {
    case Impl::State::Closed:
      if (open) d_->OpenNow();
      return;
    case Impl::State::Open:
      if (open) return;
      if (d_->inHandler) {
        d_->StopReader();
        d_->state = Impl::State::Closing;
      } else {
        d_->Release();
      }
      return;
    case Impl::State::Closing:
      d_->reopenAfterRelease = open;
      return;
  }
}

void TApdComPort::PutString(std::string_view s) {
  if (s.empty() || !d_->Usable()) return;
  {
    std::lock_guard<std::mutex> lock(d_->writeMu);
    d_->RaiseUnlessSent(d_->WriteBlock(s));
  }
  d_->lastWrite = std::chrono::steady_clock::now();
  if (s != std::string_view("\x06", 1) && d_->writeLog.size() < kWriteLogSize) d_->writeLog.emplace_back(s);
}

const std::vector<std::string>& TApdComPort::WrittenSinceOpen() const { return d_->writeLog; }

std::chrono::steady_clock::time_point TApdComPort::LastWriteTime() const { return d_->lastWrite; }

void TApdComPort::PutChar(char c) { PutString(std::string_view(&c, 1)); }

bool TApdComPort::CharReady() {
  if (!d_->Usable()) return false;
  std::lock_guard<std::mutex> lock(d_->mu);
  return d_->Waiting() > 0;
}

char TApdComPort::GetChar() {
  if (!d_->Usable()) return 0;
  Impl& d = *d_;
  bool freed = false;
  char c = 0;
  {
    std::lock_guard<std::mutex> lock(d.mu);
    if (d.Waiting() == 0) Raise(kErrBufferEmpty);
    c = d.ring[(d.take + d.consumedInEvent) % Impl::N];
    if (d.inHandler) {
      ++d.consumedInEvent;
    } else {
      freed = d.full;
      d.take = (d.take + 1) % Impl::N;
      d.full = false;
    }
  }
  if (freed) d.cv.notify_all();
  return c;
}

size_t TApdComPort::GetBlock(char* dst, size_t max) {
  if (max == 0 || !d_->Usable()) return 0;
  Impl& d = *d_;
  bool freed = false;
  size_t n = 0;
  {
    std::lock_guard<std::mutex> lock(d.mu);
    n = std::min(max, d.Waiting());
    if (n == 0) return 0;
    const size_t from = (d.take + d.consumedInEvent) % Impl::N;
    const size_t first = std::min(n, Impl::N - from);
    std::memcpy(dst, d.ring.data() + from, first);
    std::memcpy(dst + first, d.ring.data(), n - first);
    if (d.inHandler) {
      d.consumedInEvent += n;
    } else {
      freed = d.full;
      d.take = (d.take + n) % Impl::N;
      d.full = false;
    }
  }
  if (freed) d.cv.notify_all();
  return n;
}

void TApdComPort::FlushInBuffer() {
  if (!d_->Usable()) return;
  Impl& d = *d_;
  {
    // Purging and emptying under the reader's lock: a read cannot fall
    // between them and slip stale bytes into the emptied ring.
    std::lock_guard<std::mutex> lock(d.mu);
    d.device.PurgeInput();
    // Inside a handler this counts as consumed by it; committing at once
    // gives the same positions as committing when it returns.
    d.take = d.fill;
    d.full = false;
    d.consumedInEvent = 0;
  }
  d.cv.notify_all();
}

bool TApdComPort::HungUp() const { return d_->hungUp; }

void TApdComPort::StartPacedLines(std::vector<std::string> lines, size_t end, PacedAnswers* answers) {
  if (!d_->Usable()) return;
  std::lock_guard<std::mutex> lock(d_->mu);
  d_->pacedEnd = std::min(end, lines.size());
  d_->pacedLines = std::move(lines);
  d_->pacedNext = 0;
  d_->pacedAnswers = answers;
  d_->pacing = answers != nullptr;
  d_->pacingPaused = false;
}

void TApdComPort::StopPacedLines() {
  std::lock_guard<std::mutex> lock(d_->mu);
  d_->pacing = false;
  d_->pacingPaused = false;
  d_->pacedLines.clear();
  d_->pacedEnd = 0;
  d_->pacedAnswers = nullptr;
}

bool TApdComPort::PacedLineOwed() const {
  std::lock_guard<std::mutex> lock(d_->mu);
  return d_->pacing && d_->pacingPaused && d_->pacedNext < d_->pacedEnd;
}

bool TApdComPort::SendNextPacedLine() {
  if (!d_->Usable()) return false;
  std::lock_guard<std::mutex> lock(d_->mu);
  d_->pacingPaused = false;
  const Impl::SendResult sent = d_->SendPacedLocked();
  if (sent == Impl::SendResult::NoLine) return false;
  d_->RaiseUnlessSent(sent);
  return true;
}

size_t TApdComPort::PacedLinesSent() const {
  std::lock_guard<std::mutex> lock(d_->mu);
  return d_->pacedNext;
}

bool TApdComPort::WaitForBytes(int ms) {
  if (!d_->Usable()) return false;
  Impl& d = *d_;
  std::unique_lock<std::mutex> lock(d.mu);
  return d.cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return d.stop || d.Waiting() > 0; }) &&
         d.Waiting() > 0;
}
