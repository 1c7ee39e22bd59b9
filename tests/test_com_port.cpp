// The serial port object against real pseudo-terminals: port numbers 1 and 2
// are two lines whose device side the test plays, every other number names
// a device that does not exist.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "support/error_of.h"
#include "app/application.h"
#include "base/errors.h"
#include "link/apd_com_port.h"
#include "support/pty_pair.h"
#include "support/scripted_ui.h"

namespace {


size_t CountEntries(const char* dir) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}
size_t OpenFds() { return CountEntries("/proc/self/fd"); }
double CpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}
size_t Threads() { return CountEntries("/proc/self/task"); }

// Another program holding a line: with an advisory lock, the exclusive flag
// of the terminal (which root gets past at open), or both.
struct Holder {
  int fd;
  explicit Holder(const std::string& path, bool lock = true, bool exclusive = true)
      : fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {
    if (lock) ::flock(fd, LOCK_EX | LOCK_NB);
    if (exclusive) ::ioctl(fd, TIOCEXCL);
  }
  ~Holder() {
    ::ioctl(fd, TIOCNXCL);
    ::close(fd);
  }
  bool Exclusive() const {
    int on = 0;
    return ::ioctl(fd, TIOCGEXCL, &on) == 0 && on != 0;
  }
};

// Records the port choice list it was offered.
struct PortChoiceUi : ScriptedUi {
  QStringList offered;
  std::optional<int> ChoosePort(const QStringList& ports) override {
    offered = ports;
    return ScriptedUi::ChoosePort(ports);
  }
};

// Counts the deliveries queued to the port (they arrive as meta-call events).
struct DeliveryCounter : QObject {
  int seen = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::MetaCall) ++seen;
    return false;
  }
};

std::string Pattern(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return s;
}

class ComPort : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(line1.ok() && line2.ok());
    SetPortPathResolver([this](int n) -> std::string {
      if (n == 1) return line1.SlavePath();
      if (n == 2) return line2.SlavePath();
      if (n == 3) return "/dev/null";  // exists, but is no serial device
      return "/dev/kova-test-no-such-port-" + std::to_string(n);
    });
  }
  void TearDown() override { SetPortPathResolver({}); }

  PortChoiceUi ui;
  PtyPair line1, line2;
};

TEST_F(ComPort, OpenCloseAndNumberChangesReleaseEverything) {
  const size_t fds = OpenFds();
  const size_t threads = Threads();
  {
    TApdComPort port;
    EXPECT_EQ(port.ComNumber(), 1);
    EXPECT_FALSE(port.Open());
    port.SetOpen(false);
    EXPECT_FALSE(port.Open());

    port.SetOpen(true);
    EXPECT_TRUE(port.Open());
    EXPECT_EQ(Threads(), threads + 1);
    ASSERT_TRUE(line1.Write("ab"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return port.CharReady(); }));
    // Neither reopens: the buffered bytes survive.
    port.SetOpen(true);
    port.SetComNumber(1);
    EXPECT_TRUE(port.Open());
    EXPECT_EQ(port.GetChar(), 'a');

    // While open, a new number closes the port and opens the new line.
    port.SetComNumber(2);
    EXPECT_TRUE(port.Open());
    EXPECT_EQ(port.ComNumber(), 2);
    EXPECT_FALSE(port.CharReady());
    port.PutString("to2");
    EXPECT_EQ(line2.Read(3), "to2");
    EXPECT_EQ(Threads(), threads + 1);

    port.SetOpen(false);
    port.SetOpen(false);
    EXPECT_FALSE(port.Open());
    EXPECT_EQ(Threads(), threads);
    // While closed, only the number changes.
    port.SetComNumber(9);
    EXPECT_FALSE(port.Open());
    EXPECT_EQ(port.ComNumber(), 9);

    port.SetComNumber(1);
    port.SetOpen(true);  // left open for the destructor
  }
  EXPECT_EQ(OpenFds(), fds);
  EXPECT_EQ(Threads(), threads);
}

// Every data operation opens a closed port first, with the open's failures.
TEST_F(ComPort, DataOperationsOpenAClosedPort) {
  struct Op {
    const char* name;
    std::function<void(TApdComPort&)> run;
    const char* errorWhenOpen;  // the operation's own result on an idle line
  } ops[] = {
      {"SetOpen", [](TApdComPort& p) { p.SetOpen(true); }, ""},
      {"PutString", [](TApdComPort& p) { p.PutString("s"); }, ""},
      {"PutChar", [](TApdComPort& p) { p.PutChar('c'); }, ""},
      {"CharReady", [](TApdComPort& p) { EXPECT_FALSE(p.CharReady()); }, ""},
      {"GetChar", [](TApdComPort& p) { p.GetChar(); }, kErrBufferEmpty},
      {"FlushInBuffer", [](TApdComPort& p) { p.FlushInBuffer(); }, ""},
  };
  for (const Op& op : ops) {
    SCOPED_TRACE(op.name);
    TApdComPort missing;
    missing.SetComNumber(9);
    EXPECT_EQ(ErrorOf([&] { op.run(missing); }), kErrBadId);
    EXPECT_FALSE(missing.Open());

    TApdComPort port;
    EXPECT_EQ(ErrorOf([&] { op.run(port); }), op.errorWhenOpen);
    EXPECT_TRUE(port.Open());
  }
  // What was written on opening went out.
  EXPECT_EQ(line1.Read(2), "sc");

  TApdComPort port;
  port.PutString("");  // writes nothing, so opens nothing
  EXPECT_FALSE(port.Open());
}

TEST_F(ComPort, EmptyBufferAndTransmitQueueLimits) {
  TApdComPort port;
  port.SetOpen(true);
  EXPECT_FALSE(port.CharReady());
  EXPECT_EQ(ErrorOf([&] { port.GetChar(); }), kErrBufferEmpty);

  const std::string block = Pattern(512);
  port.PutString(block);
  EXPECT_EQ(line1.Read(512), block);

  EXPECT_EQ(ErrorOf([&] { port.PutString(Pattern(513)); }), kErrOutputTooSmall);
  // Nothing of the refused block went out: the next byte is the first.
  port.PutChar('X');
  EXPECT_EQ(line1.Read(1), "X");
}

// Answers are '*'; the reader notes which lines went out.
struct StarAnswers : TApdComPort::PacedAnswers {
  std::vector<size_t> sent;
  void LineSent(size_t index) override { sent.push_back(index); }
  bool Answered(std::string_view read) override { return read.find('*') != std::string_view::npos; }
};

// Paced lines: the port's own thread answers each answer with the next line,
// with no event and without the window thread; reads that answer nothing are
// consumed there too. Once every line has gone out, reads are the handler's.
TEST_F(ComPort, PacedLinesGoOutOnAnswersAndTheHandlerGetsOnlyWhatFollowsTheLast) {
  TApdComPort port;
  std::string delivered;
  port.OnTriggerAvail = [&](ByteLink* cp, uint16_t) {
    while (cp->CharReady()) delivered += cp->GetChar();
  };
  port.SetOpen(true);
  StarAnswers answers;
  port.StartPacedLines({"L0\n", "L1\n", "L2\n", "L3\n"}, 4, &answers);
  ASSERT_TRUE(port.SendNextPacedLine());
  EXPECT_EQ(line1.Read(3), "L0\n");
  for (const char* next : {"L1\n", "L2\n"}) {
    ASSERT_TRUE(line1.Write("*"));
    EXPECT_EQ(line1.Read(3), next);
  }
  // No answer: nothing goes out, nothing is delivered; the next answer sends the last line.
  ASSERT_TRUE(line1.Write("?"));
  ASSERT_TRUE(line1.Write("*"));
  EXPECT_EQ(line1.Read(3), "L3\n");
  EXPECT_EQ(port.PacedLinesSent(), 4u);
  EXPECT_EQ(answers.sent, (std::vector<size_t>{0, 1, 2, 3}));
  EXPECT_FALSE(port.CharReady());

  // Every line has gone out: what follows is the handler's.
  ASSERT_TRUE(line1.Write("M*"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return delivered == "M*"; }));
  EXPECT_FALSE(port.SendNextPacedLine());
  EXPECT_EQ(line1.Read(1, 0), "");

  // A closed port forgets its lines.
  StarAnswers more;
  port.StartPacedLines({"A\n", "B\n"}, 2, &more);
  ASSERT_TRUE(port.SendNextPacedLine());
  EXPECT_EQ(line1.Read(2), "A\n");
  port.SetOpen(false);
  port.SetOpen(true);
  EXPECT_EQ(port.PacedLinesSent(), 0u);
  ASSERT_TRUE(line1.Write("*"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return delivered == "M**"; }));
  EXPECT_EQ(line1.Read(1, 0), "");
}

// A line the driver has no room for is not sent by the reader: the read is
// delivered, the line is owed, and the handler's own send fails with the
// layer's text; nothing of the line went out.
TEST_F(ComPort, APacedLineTooLongForTheDriverIsLeftToTheHandler) {
  TApdComPort port;
  int events = 0;
  port.OnTriggerAvail = [&](ByteLink* cp, uint16_t) {
    ++events;
    while (cp->CharReady()) cp->GetChar();
  };
  port.SetOpen(true);
  StarAnswers answers;
  port.StartPacedLines({"a", Pattern(TApdComPort::OutSize + 1), "c"}, 3, &answers);
  ASSERT_TRUE(port.SendNextPacedLine());
  EXPECT_EQ(line1.Read(1), "a");
  ASSERT_TRUE(line1.Write("*"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return events == 1; }));
  EXPECT_TRUE(port.PacedLineOwed());
  EXPECT_EQ(ErrorOf([&] { port.SendNextPacedLine(); }), kErrOutputTooSmall);
  EXPECT_EQ(port.PacedLinesSent(), 1u);
  EXPECT_EQ(line1.Read(1, 0), "");
}

// Taken a byte at a time or in blocks, what the handler takes is consumed
// when it returns; the rest waits, without an event, for the next one.
TEST_F(ComPort, CountIncludesLeftoversAndOnlyNewBytesRaiseAnEvent) {
  using Take = std::function<std::string(ByteLink&, size_t)>;
  const std::pair<const char*, Take> takers[] = {
      {"GetChar",
       [](ByteLink& p, size_t n) {
         std::string s;
         for (size_t i = 0; i < n && p.CharReady(); ++i) s += p.GetChar();
         return s;
       }},
      {"GetBlock",
       [](ByteLink& p, size_t n) {
         std::string s(n, '\0');
         s.resize(p.GetBlock(s.data(), n));
         return s;
       }},
  };
  for (const auto& [name, take] : takers) {
    SCOPED_TRACE(name);
    TApdComPort port;
    std::vector<int> counts;
    std::string taken;
    size_t takePerEvent = 2;
    port.OnTriggerAvail = [&](ByteLink* cp, uint16_t count) {
      EXPECT_EQ(cp, &port);
      counts.push_back(count);
      taken += take(*cp, takePerEvent);
    };
    port.SetOpen(true);

    ASSERT_TRUE(line1.Write("abcde"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !counts.empty(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(counts, std::vector<int>{5});
    EXPECT_EQ(taken, "ab");

    ASSERT_TRUE(line1.Write("f"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return counts.size() == 2; }));
    EXPECT_EQ(counts[1], 4);  // c, d, e left over plus f
    EXPECT_EQ(taken, "abcd");

    takePerEvent = 100;
    ASSERT_TRUE(line1.Write("g"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return counts.size() == 3; }));
    EXPECT_EQ(counts[2], 3);
    EXPECT_EQ(taken, "abcdefg");
    EXPECT_FALSE(port.CharReady());
  }
}

// Outside a handler a block is taken at once; nothing waiting gives 0, no
// error. Several rings' worth taken in blocks of changing sizes arrive whole
// and in order.
TEST_F(ComPort, BlockTakesKeepOrderAcrossTheRingsEnd) {
  TApdComPort port;
  port.SetOpen(true);
  ASSERT_TRUE(line1.Write("gh"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return port.CharReady(); }));
  char out[16];
  ASSERT_EQ(port.GetBlock(out, 1), 1u);
  EXPECT_EQ(out[0], 'g');
  ASSERT_TRUE(QTest::qWaitFor([&] { return port.CharReady(); }));
  ASSERT_EQ(port.GetBlock(out, sizeof out), 1u);
  EXPECT_EQ(out[0], 'h');
  EXPECT_EQ(port.GetBlock(out, sizeof out), 0u);
  EXPECT_FALSE(port.CharReady());

  std::string got;
  size_t take = 3;
  port.OnTriggerAvail = [&](ByteLink* cp, uint16_t) {
    take = 1 + (take * 977) % 3001;
    std::vector<char> buf(take);
    got.append(buf.data(), cp->GetBlock(buf.data(), buf.size()));
  };
  const std::string data = Pattern(3 * TApdComPort::kBufferSize + 123);
  bool written = false;
  std::thread writer([&] { written = line1.Write(data); });
  // Events leave bytes over; what the last one leaves is taken here.
  const bool all = QTest::qWaitFor(
      [&] {
        char rest[512];
        if (got.size() + TApdComPort::kBufferSize >= data.size()) got.append(rest, port.GetBlock(rest, sizeof rest));
        return got.size() >= data.size();
      },
      20000);
  writer.join();
  ASSERT_TRUE(all && written) << got.size() << " of " << data.size();
  EXPECT_TRUE(got == data);
}

// Count is what waits when the event is delivered: bytes taken or flushed
// between the arrival and the delivery (by a timer handler, say) are not in
// it, and with nothing left there is no event.
TEST_F(ComPort, CountIsTakenWhenTheEventIsDelivered) {
  struct Case {
    const char* what;
    std::function<void(TApdComPort&)> beforeDelivery;
    std::vector<int> counts;
  } cases[] = {
      {"one byte taken", [](TApdComPort& p) { EXPECT_EQ(p.GetChar(), 'a'); }, {2, 1}},
      {"all flushed", [](TApdComPort& p) { p.FlushInBuffer(); }, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TApdComPort port;
    std::vector<int> counts;
    port.OnTriggerAvail = [&](ByteLink* cp, uint16_t count) {
      counts.push_back(count);
      while (cp->CharReady()) cp->GetChar();
    };
    port.SetOpen(true);
    ASSERT_TRUE(line1.Write("abc"));
    // Without running the event loop, so the delivery stays queued.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!port.CharReady() && std::chrono::steady_clock::now() < end) std::this_thread::yield();
    ASSERT_TRUE(port.CharReady());
    c.beforeDelivery(port);
    ASSERT_TRUE(line1.Write("d"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return counts.size() == c.counts.size() && !port.CharReady(); }));
    EXPECT_EQ(counts, c.counts);
  }
}

TEST_F(ComPort, FlushDiscardsWaitingBytesAlsoInsideTheHandler) {
  TApdComPort port;
  std::vector<int> counts;
  bool flushInHandler = false;
  port.OnTriggerAvail = [&](ByteLink* cp, uint16_t count) {
    counts.push_back(count);
    if (flushInHandler) cp->FlushInBuffer();
  };
  port.SetOpen(true);
  ASSERT_TRUE(line1.Write("old"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return counts.size() == 1; }));
  port.FlushInBuffer();
  EXPECT_FALSE(port.CharReady());

  flushInHandler = true;
  ASSERT_TRUE(line1.Write("new"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return counts.size() == 2; }));
  EXPECT_EQ(counts[1], 3);
  EXPECT_FALSE(port.CharReady());

  flushInHandler = false;
  ASSERT_TRUE(line1.Write("z"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return counts.size() == 3; }));
  EXPECT_EQ(counts[2], 1);
  EXPECT_EQ(port.GetChar(), 'z');
}

// Closing from inside the handler: the rest of the handler sees a quiet
// port, the device is released when it returns, and an open asked for
// meanwhile follows the release.
TEST_F(ComPort, ClosingFromInsideTheHandler) {
  for (const bool reopen : {false, true}) {
    SCOPED_TRACE(reopen ? "closed and reopened" : "closed");
    TApdComPort port;
    int calls = 0;
    bool openInside = true, readyInside = true;
    char charInside = '?';
    size_t blockInside = 99;
    std::string otherPortError;
    port.OnTriggerAvail = [&](ByteLink* cp, uint16_t) {
      if (++calls > 1) return;
      EXPECT_EQ(cp->GetChar(), 'x');
      cp->SetOpen(false);
      openInside = cp->Open();
      readyInside = cp->CharReady();
      charInside = cp->GetChar();
      char block[4];
      blockInside = cp->GetBlock(block, sizeof block);
      cp->PutString("dropped");
      cp->FlushInBuffer();
      TApdComPort other;  // the device is still held
      otherPortError = ErrorOf([&] { other.SetOpen(true); });
      if (reopen) cp->SetOpen(true);
    };
    port.SetOpen(true);
    ASSERT_TRUE(line1.Write("xyz"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls == 1; }));
    EXPECT_FALSE(openInside);
    EXPECT_FALSE(readyInside);
    EXPECT_EQ(charInside, 0);
    EXPECT_EQ(blockInside, 0u);
    EXPECT_EQ(otherPortError, kErrOpen);
    EXPECT_EQ(port.Open(), reopen);

    if (!reopen) {
      TApdComPort other;  // released now
      other.SetOpen(true);
      other.PutChar('Z');
      EXPECT_EQ(line1.Read(1), "Z");  // "dropped" never went out
    } else {
      port.PutChar('Z');
      EXPECT_EQ(line1.Read(1), "Z");
      ASSERT_TRUE(line1.Write("w"));
      ASSERT_TRUE(QTest::qWaitFor([&] { return calls == 2; }));
      EXPECT_EQ(port.GetChar(), 'w');  // a fresh ring after the reopen
    }
  }
}

TEST_F(ComPort, OpenFailuresReachTheExceptionBox) {
  TApdComPort otherObject;
  otherObject.SetOpen(true);  // holds line 1
  enum Hold { None, LockOnly, ExclusiveOnly };
  struct Case {
    const char* what;
    uint16_t number;
    Hold line2;
    std::string text;
  } cases[] = {
      {"no device", 9, None, kErrBadId},
      {"locked by another program", 2, LockOnly, kErrOpen},
      {"exclusive to another program", 2, ExclusiveOnly, kErrOpen},
      {"held by another port object", 1, None, kErrOpen},
      {"not a serial device", 3, None, "Inappropriate ioctl for device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<Holder> holder;
    if (c.line2 != None) holder.emplace(line2.SlavePath(), c.line2 == LockOnly, c.line2 == ExclusiveOnly);
    const size_t fds = OpenFds();
    ui.messages.clear();
    TApdComPort port;
    port.SetComNumber(c.number);
    RunHandler([&] { port.SetOpen(true); });
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, QString::fromStdString(c.text + "."));
    EXPECT_EQ(ui.messages[0].icon, MsgIcon::Stop);
    EXPECT_FALSE(port.Open());
    EXPECT_EQ(OpenFds(), fds);  // a refused device is closed again
    if (c.line2 == ExclusiveOnly) {
      EXPECT_TRUE(holder->Exclusive()) << "the holder's flag was taken away";
    }
  }
}

TEST_F(ComPort, PortChoiceWhenNoNumberIsSet) {
  Holder held(line2.SlavePath());  // held ports are offered too
  {
    TApdComPort port;
    port.OnChoosePort = [this](const QStringList& ports) { return ui.ChoosePort(ports); };
    port.SetComNumber(0);
    ui.portAnswers = {std::optional<int>(0)};
    port.SetOpen(true);
    EXPECT_EQ(ui.offered, QStringList({QStringLiteral("COM1"), QStringLiteral("COM2")}));
    EXPECT_EQ(port.ComNumber(), 1);
    EXPECT_TRUE(port.Open());
  }
  TApdComPort port;
  port.OnChoosePort = [this](const QStringList& ports) { return ui.ChoosePort(ports); };
  port.SetComNumber(0);
  ui.portAnswers = {std::nullopt};
  EXPECT_EQ(ErrorOf([&] { port.CharReady(); }), kErrNoComNumber);
  EXPECT_EQ(port.ComNumber(), 0);
  EXPECT_FALSE(port.Open());
}

TEST_F(ComPort, HangUpStopsReadingAndLaterCallsFailCleanly) {
  const size_t threads = Threads();
  TApdComPort port;
  std::string got;
  port.OnTriggerAvail = [&](ByteLink* cp, uint16_t) {
    while (cp->CharReady()) got += cp->GetChar();
  };
  port.SetOpen(true);
  ASSERT_TRUE(line1.Write("hi"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return got == "hi"; }));
  EXPECT_FALSE(port.HungUp());

  line1.HangUp();
  ASSERT_TRUE(QTest::qWaitFor([&] { return port.HungUp(); }));
  // The reader has ended: nothing keeps polling the dead line.
  EXPECT_TRUE(QTest::qWaitFor([&] { return Threads() == threads; }));
  EXPECT_TRUE(port.Open());
  EXPECT_FALSE(port.CharReady());
  EXPECT_EQ(ErrorOf([&] { port.PutString("p"); }), kErrPutBlock);
  port.SetOpen(false);
  EXPECT_FALSE(port.Open());
  EXPECT_EQ(ErrorOf([&] { port.SetOpen(true); }), kErrBadId);  // the device node is gone
}

// A handler that runs a nested event loop (as a message box does) while new
// bytes arrive is not entered again; the held-back event follows its return.
TEST_F(ComPort, HandlerIsNeverReentered) {
  TApdComPort port;
  DeliveryCounter deliveries;
  port.installEventFilter(&deliveries);
  int depth = 0, maxDepth = 0;
  std::vector<int> counts;
  qint64 newBytesAfterMs = -1;
  port.OnTriggerAvail = [&](ByteLink* cp, uint16_t count) {
    maxDepth = std::max(maxDepth, ++depth);
    counts.push_back(count);
    if (counts.size() == 1) {
      while (cp->CharReady()) cp->GetChar();
      QElapsedTimer clock;
      clock.start();
      const int before = deliveries.seen;
      EXPECT_TRUE(line1.Write("more"));
      // The reader waits for this handler before reading on; once its wait
      // has run out the bytes come in and their delivery reaches this loop.
      EXPECT_TRUE(QTest::qWaitFor([&] { return cp->CharReady() && deliveries.seen > before; }, 10000));
      newBytesAfterMs = clock.elapsed();
    }
    --depth;
  };
  port.SetOpen(true);
  ASSERT_TRUE(line1.Write("first"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return counts.size() == 2; }, 15000));
  EXPECT_EQ(maxDepth, 1);
  EXPECT_EQ(counts, (std::vector<int>{5, 4}));
  // The reader waited for the handler (3 s, less the delivery's own delay,
  // which a busy machine lengthens) rather than reading on at once.
  EXPECT_GE(newBytesAfterMs, TApdComPort::kHandlerWaitMs / 2);
}

// A handler that leaves the bytes waiting fills the ring; reading stops
// there instead of overwriting them, and resumes as the ring empties.
TEST_F(ComPort, AFullRingLeavesTheRestInTheDriver) {
  TApdComPort port;
  bool hold = true;
  std::vector<int> counts;
  std::string got;
  port.OnTriggerAvail = [&](ByteLink* cp, uint16_t count) {
    counts.push_back(count);
    if (!hold)
      while (cp->CharReady()) got += cp->GetChar();
  };
  port.SetOpen(true);
  const std::string data = Pattern(3 * TApdComPort::kBufferSize);
  bool written = false;
  std::thread writer([&] { written = line1.Write(data); });
  const bool filled = QTest::qWaitFor([&] { return !counts.empty() && counts.back() == TApdComPort::kBufferSize; });
  // While the ring is full the reader must rest, not poll the waiting line:
  // over a quarter second this process stays far from a busy core.
  const double cpu = CpuSeconds();
  QTest::qWait(250);
  EXPECT_LT(CpuSeconds() - cpu, 0.1);
  hold = false;
  while (port.CharReady()) got += port.GetChar();
  const bool all = QTest::qWaitFor([&] { return got.size() >= data.size(); }, 20000);
  writer.join();
  ASSERT_TRUE(filled);
  ASSERT_TRUE(all && written);
  EXPECT_TRUE(got == data);
}

// A whole download's worth of record lines streams through complete and in
// order, handled the way the online capture does: Count bytes, no checks.
TEST_F(ComPort, BulkTransferArrivesCompleteAndInOrder) {
  std::string data;
  char line[32];
  for (int i = 0; i < 72020; ++i) {
    std::snprintf(line, sizeof line, "%06X%06X%06X\r\n", i, (i * 37) & 0xFFFFFF, 72020 - i);
    data += line;
  }
  TApdComPort port;
  std::string got;
  got.reserve(data.size());
  int events = 0;
  // The program's own event loop, woken by each delivery (qWaitFor would
  // pause between its polls and measure itself).
  QEventLoop loop;
  port.OnTriggerAvail = [&](ByteLink* cp, uint16_t count) {
    ++events;
    for (int i = 0; i < count; ++i) got += cp->GetChar();
    if (got.size() >= data.size()) loop.quit();
  };
  port.SetOpen(true);
  QElapsedTimer clock;
  clock.start();
  bool written = false;
  std::thread writer([&] { written = line1.Write(data, 60000); });
  QTimer::singleShot(60000, &loop, &QEventLoop::quit);
  loop.exec();
  const bool all = got.size() >= data.size();
  writer.join();
  ASSERT_TRUE(all && written) << got.size() << " of " << data.size();
  EXPECT_TRUE(got == data);
  const double seconds = clock.elapsed() / 1000.0;
  std::printf("%zu bytes in %d events, %.2f s (%.0f x the line's 11,520 bytes/s)\n", data.size(), events, seconds,
              data.size() / 11520.0 / std::max(seconds, 0.001));
}

TEST_F(ComPort, AnErrorInTheHandlerIsReportedAndEventsGoOn) {
  TApdComPort port;
  port.OnHandlerError = [](const std::exception& e) { ShowException(e); };
  int calls = 0;
  port.OnTriggerAvail = [&](ByteLink* cp, uint16_t count) {
    ++calls;
    for (int i = 0; i <= count; ++i) cp->GetChar();  // one too many
  };
  port.SetOpen(true);
  ASSERT_TRUE(line1.Write("ab"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return calls == 1; }));
  ASSERT_TRUE(line1.Write("c"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return calls == 2; }));
  ASSERT_EQ(ui.messages.size(), 2u);
  EXPECT_EQ(ui.messages[0].text, QStringLiteral("Buffer is empty."));
  EXPECT_FALSE(port.CharReady());
}

}  // namespace
