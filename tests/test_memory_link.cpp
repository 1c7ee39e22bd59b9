// The in-memory line against the real port: the same cases run through
// ByteLink& on the serial port over a pseudo-terminal served by PtyLogger and
// on MemoryLink, so that a program exchange tested in memory behaves as it
// does on a line. Then what only the memory line offers: bulk transfers
// without a line's pace, and virtual time.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/error_of.h"
#include "base/errors.h"
#include "link/apd_com_port.h"
#include "protocol/upload_answers.h"
#include "sim/memory_link.h"
#include "sim/pty_logger.h"

namespace {

using kova::sim::Fault;
using kova::sim::Logger;
using kova::sim::MemoryLink;
using kova::sim::Options;
using namespace std::chrono_literals;


// Runs the event loop freely until f() holds, as the program's own loop does
// (qWaitFor sleeps between its looks: a turn per delivery would take 10 ms).
template <class F>
bool RunUntil(F f, int ms) {
  QEventLoop loop;
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    if (f()) loop.quit();
  });
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  check.start(1);
  if (!f()) loop.exec();
  return f();
}

// One link to the emulated logger, as the program sees it.
struct Rig {
  virtual ~Rig() = default;
  virtual ByteLink& Link() = 0;
  virtual void WithLogger(const std::function<void(Logger&)>& f) = 0;
  virtual std::string Received() = 0;
  // The cable is pulled, and plugged in again.
  virtual void PullCable() = 0;
  virtual void Replug() = 0;
};

// The serial port on the logger's pseudo-terminal, which is COM1; every
// other number names no device.
struct PtyRig : Rig {
  explicit PtyRig(const Options& options) : logger(options) {
    SetPortPathResolver([this](int n) { return n == 1 ? logger.SlavePath() : std::string("/nonexistent/tty"); });
  }
  ~PtyRig() override { SetPortPathResolver(nullptr); }
  ByteLink& Link() override { return port; }
  void WithLogger(const std::function<void(Logger&)>& f) override { logger.WithLogger(f); }
  std::string Received() override { return logger.Received(); }
  void PullCable() override { logger.HangUp(); }
  void Replug() override { logger.Restart(); }

  kova::sim::PtyLogger logger;
  TApdComPort port;
};

struct MemoryRig : Rig {
  explicit MemoryRig(const Options& options) : link(options) {}
  ByteLink& Link() override { return link; }
  void WithLogger(const std::function<void(Logger&)>& f) override { f(link.logger()); }
  std::string Received() override { return link.Received(); }
  void PullCable() override { link.HangUp(); }
  void Replug() override {}  // opening again plugs it in

  MemoryLink link;
};

std::string Reply(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s + "#";
}

// Intel HEX data records of 16 bytes at rising addresses.
std::vector<std::string> HexImage(size_t count) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < count; ++i) {
    const unsigned address = static_cast<unsigned>(i * 16);
    unsigned sum = 16 + (address >> 8) + (address & 0xFF);
    char text[64];
    int at = std::snprintf(text, sizeof text, ":10%04X00", address);
    for (unsigned b = 0; b < 16; ++b) {
      const unsigned byte = (static_cast<unsigned>(i) * 31 + b * 7) & 0xFF;
      sum += byte;
      at += std::snprintf(text + at, sizeof text - static_cast<size_t>(at), "%02X", byte);
    }
    std::snprintf(text + at, sizeof text - static_cast<size_t>(at), "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
    lines.emplace_back(text);
  }
  return lines;
}

const std::string kLoaderEntry = "\x03\x06\x03\x06\x03";

class LinkContract : public ::testing::TestWithParam<const char*> {
 protected:
  void Make(const Options& options = {}) {
    rig.reset();  // the port path of the one before goes with it
    got.clear();
    if (std::string(GetParam()) == "pty") {
      rig = std::make_unique<PtyRig>(options);
    } else {
      rig = std::make_unique<MemoryRig>(options);
    }
  }
  ByteLink& link() { return rig->Link(); }
  // A handler that takes every byte into `got`.
  void Collect() {
    link().OnTriggerAvail = [this](ByteLink* cp, uint16_t) {
      char block[512];
      while (size_t n = cp->GetBlock(block, sizeof block)) got.append(block, n);
    };
  }
  bool WaitFor(std::function<bool()> f, int ms = 10000) { return RunUntil(f, ms); }

  std::unique_ptr<Rig> rig;
  std::string got;
};

}  // namespace

TEST_P(LinkContract, MissingPortsThePortChoiceAndTheLimitsOfAWrite) {
  Make();
  ByteLink& port = link();
  port.SetComNumber(9);
  EXPECT_EQ(ErrorOf([&] { port.SetOpen(true); }), kErrBadId);
  EXPECT_EQ(ErrorOf([&] { port.PutChar('#'); }), kErrBadId);
  EXPECT_FALSE(port.Open());

  // No number: the choice offers the logger's port.
  QStringList offered;
  std::optional<int> answer;
  port.OnChoosePort = [&](const QStringList& ports) {
    offered = ports;
    return answer;
  };
  port.SetComNumber(0);
  EXPECT_EQ(ErrorOf([&] { port.SetOpen(true); }), kErrNoComNumber);
  EXPECT_EQ(offered, QStringList{QStringLiteral("COM1")});
  answer = 0;
  port.PutString("");  // writes nothing, so opens nothing
  EXPECT_FALSE(port.Open());
  // A data operation opens the port, and finds nothing waiting.
  EXPECT_EQ(ErrorOf([&] { port.GetChar(); }), kErrBufferEmpty);
  EXPECT_TRUE(port.Open());
  EXPECT_EQ(port.ComNumber(), 1);

  EXPECT_EQ(ErrorOf([&] { port.PutString(std::string(513, '#')); }), kErrOutputTooSmall);
  port.PutString(std::string(512, '#'));
  EXPECT_TRUE(WaitFor([&] { return rig->Received() == std::string(512, '#'); }));
}

// A reply comes whole, in however many deliveries; the writes are logged
// (not the ACK alone) from the opening on.
TEST_P(LinkContract, AStatusReplyArrivesWholeUpToThePrompt) {
  Make();
  ByteLink& port = link();
  Collect();
  port.PutChar('\x06');
  port.PutString("p");
  std::vector<std::string> status;
  rig->WithLogger([&](Logger& l) { status = l.StatusLines(); });
  const std::string want = Reply(status);
  ASSERT_TRUE(WaitFor([&] { return got.size() >= want.size(); })) << got;
  EXPECT_EQ(got, want);
  EXPECT_EQ(port.WrittenSinceOpen(), std::vector<std::string>{"p"});
  EXPECT_LE(std::chrono::steady_clock::now() - port.LastWriteTime(), 10s);

  for (int i = 0; i < 40; ++i) port.PutChar('#');
  EXPECT_EQ(port.WrittenSinceOpen().size(), ByteLink::kWriteLogSize);
  port.SetOpen(false);
  port.SetOpen(true);
  EXPECT_TRUE(port.WrittenSinceOpen().empty());
}

// Count is what waits when the event runs, leftovers included; bytes taken
// by the handler count as taken when it returns, also when it fails, and its
// error goes to the owner.
TEST_P(LinkContract, BytesTakenInTheHandlerAreConsumedWhenItReturns) {
  Make();
  ByteLink& port = link();
  std::vector<int> counts;
  std::vector<std::string> errors;
  port.OnHandlerError = [&](const std::exception& e) { errors.emplace_back(e.what()); };
  port.OnTriggerAvail = [&](ByteLink* cp, uint16_t count) {
    counts.push_back(count);
    if (counts.size() == 2) {
      EXPECT_EQ(cp->GetChar(), '#');
    }
    if (counts.size() == 3) {
      for (int i = 0; i <= count; ++i) cp->GetChar();  // one too many
    }
  };
  // "#" is answered by a lone '#': one byte, one read.
  for (size_t n = 1; n <= 3; ++n) {
    port.PutChar('#');
    ASSERT_TRUE(WaitFor([&] { return counts.size() == n; })) << n;
  }
  EXPECT_EQ(counts, (std::vector<int>{1, 2, 2}));
  EXPECT_EQ(errors, std::vector<std::string>{kErrBufferEmpty});
  EXPECT_FALSE(port.CharReady());
}

// Closing inside the handler: the rest of it sees a quiet port, and the
// close (and an open asked for meanwhile) takes effect when it returns.
TEST_P(LinkContract, ClosingFromInsideTheHandler) {
  for (const bool reopen : {false, true}) {
    SCOPED_TRACE(reopen ? "closed and reopened" : "closed");
    Make();
    ByteLink& port = link();
    int calls = 0;
    bool openInside = true, readyInside = true;
    char charInside = '?';
    size_t blockInside = 99;
    port.OnTriggerAvail = [&](ByteLink* cp, uint16_t) {
      if (++calls > 1) return;
      cp->SetOpen(false);
      openInside = cp->Open();
      readyInside = cp->CharReady();
      charInside = cp->GetChar();
      char block[4];
      blockInside = cp->GetBlock(block, sizeof block);
      cp->PutString("dropped");
      if (reopen) cp->SetOpen(true);
    };
    port.PutChar('#');
    ASSERT_TRUE(WaitFor([&] { return calls == 1; }));
    EXPECT_FALSE(openInside);
    EXPECT_FALSE(readyInside);
    EXPECT_EQ(charInside, 0);
    EXPECT_EQ(blockInside, 0u);
    EXPECT_EQ(port.Open(), reopen);
    // A fresh buffer: the '#' left in the handler is gone.
    EXPECT_FALSE(port.CharReady());
    port.PutChar('#');
    ASSERT_TRUE(WaitFor([&] { return calls == 2; }));
    EXPECT_EQ(port.GetChar(), '#');
    EXPECT_FALSE(port.CharReady());
    EXPECT_EQ(rig->Received(), "##");
  }
}

// A handler that runs an event loop of its own is not entered again: the
// reader waits for it (up to its limit) and the delivery of what it then
// reads follows the handler's return.
TEST_P(LinkContract, TheHandlerIsNeverReentered) {
  Make();
  ByteLink& port = link();
  int depth = 0, maxDepth = 0;
  std::vector<int> counts;
  qint64 readAfterMs = -1;
  port.OnTriggerAvail = [&](ByteLink* cp, uint16_t count) {
    maxDepth = std::max(maxDepth, ++depth);
    counts.push_back(count);
    if (counts.size() == 1) {
      cp->GetChar();
      QElapsedTimer clock;
      clock.start();
      cp->PutChar('#');
      EXPECT_TRUE(QTest::qWaitFor([&] { return cp->CharReady(); }, 10000));
      readAfterMs = clock.elapsed();
      // The delivery of those bytes, posted with them, reaches this loop.
      QCoreApplication::processEvents();
    }
    --depth;
  };
  port.PutChar('#');
  ASSERT_TRUE(WaitFor([&] { return counts.size() == 2; }, 15000));
  EXPECT_EQ(maxDepth, 1);
  EXPECT_EQ(counts, (std::vector<int>{1, 1}));
  EXPECT_GE(readAfterMs, TApdComPort::kHandlerWaitMs / 2);
}

// A firmware upload through the loader, framed by the program's answer
// reader: each line goes out on the answer to the one before, one at a time,
// nothing of the answers reaches the handler, and what follows the last
// line does.
TEST_P(LinkContract, PacedLinesGoOutOnTheLoadersAnswers) {
  struct Form {
    const char* what;
    std::string good, bad;
    size_t split;
  } forms[] = {
      {"bare answers", "*", "!", 0},
      {"answers in two reads", "OK\r\n", "!\r\n", 2},
  };
  const std::vector<std::string> image = HexImage(300);
  for (const Form& form : forms) {
    SCOPED_TRACE(form.what);
    Options options;
    options.loader_good = form.good;
    options.loader_bad = form.bad;
    options.loader_answer_split = form.split;
    options.loader_answer_split_gap = 1ms;
    options.loader_reject_lines = {7};
    Make(options);
    ByteLink& port = link();
    Collect();
    port.PutString(kLoaderEntry);
    port.PutChar('e');
    ASSERT_TRUE(WaitFor([&] { return got == "#"; })) << got;
    got.clear();

    std::vector<std::string> lines = image;
    lines.emplace_back("qs");
    UploadAnswerReader answers;
    port.StartPacedLines(lines, lines.size(), &answers);
    ASSERT_TRUE(port.SendNextPacedLine());
    ASSERT_TRUE(WaitFor([&] { return port.PacedLinesSent() == lines.size() && got == "M"; }, 30000))
        << port.PacedLinesSent() << " lines, got " << got;
    EXPECT_FALSE(port.PacedLineOwed());
    EXPECT_FALSE(port.SendNextPacedLine());
    EXPECT_EQ(answers.Refusals(), std::vector<size_t>{7});
    rig->WithLogger([&](Logger& l) {
      ASSERT_EQ(l.LoaderLines().size(), image.size());
      for (size_t i = 0; i < image.size(); ++i) {
        EXPECT_EQ(l.LoaderLines()[i].text, image[i]) << i;
        EXPECT_EQ(l.LoaderLines()[i].error, i == 7 ? "rejected" : "") << i;
      }
      EXPECT_EQ(l.LoaderOverlaps(), 0);
      EXPECT_EQ(l.mode(), Logger::Mode::kLoaderFinishing);
    });
    port.StopPacedLines();
  }
}

// A hang-up, by the logger in the middle of a reply or by a pulled cable:
// what came before it is delivered, then nothing more; the port stays open,
// writes fail, and once it is plugged in again the port opens afresh.
TEST_P(LinkContract, AfterAHangUpWritesFailAndAReopenWorks) {
  kova::sim::RecordPlan plan;
  plan.count = 50;
  std::string dump;
  for (long i = 0; i < plan.count; ++i) dump += kova::sim::RecordLine(plan, i, false) + "\r\n";
  struct Case {
    const char* what;
    bool byLogger;
    const char* command;
    std::string before;
  } cases[] = {
      {"the logger hangs up after 100 bytes of a dump", true, "G", dump.substr(0, 100)},
      {"the cable is pulled", false, "#", "#"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Options options;
    options.records = plan;
    if (c.byLogger) options.faults.push_back(Fault{Fault::Kind::kHangUp, "G", 0, 100, -1});
    Make(options);
    ByteLink& port = link();
    Collect();
    port.PutString(c.command);
    ASSERT_TRUE(WaitFor([&] { return got == c.before; })) << got.size() << " bytes";
    if (!c.byLogger) rig->PullCable();
    ASSERT_TRUE(WaitFor([&] { return port.HungUp(); }));
    EXPECT_EQ(got, c.before);
    EXPECT_TRUE(port.Open());
    EXPECT_FALSE(port.CharReady());
    EXPECT_EQ(ErrorOf([&] { port.PutString("p"); }), kErrPutBlock);

    port.SetOpen(false);
    EXPECT_TRUE(port.HungUp());
    rig->Replug();
    port.SetOpen(true);
    EXPECT_FALSE(port.HungUp());
    got.clear();
    port.PutChar('#');
    ASSERT_TRUE(WaitFor([&] { return got == "#"; })) << got;
  }
}

INSTANTIATE_TEST_SUITE_P(Links, LinkContract, ::testing::Values("pty", "memory"),
                         [](const ::testing::TestParamInfo<const char*>& p) { return std::string(p.param); });

// ---------------------------------------------------------------- memory only

// An unplugged logger's port names no device, and the choice offers nothing.
TEST(MemoryLink, AnUnpluggedPortIsAbsent) {
  MemoryLink link;
  link.SetPresent(false);
  EXPECT_EQ(ErrorOf([&] { link.SetOpen(true); }), kErrBadId);
  QStringList offered{QStringLiteral("none yet")};
  link.OnChoosePort = [&](const QStringList& ports) {
    offered = ports;
    return std::optional<int>(0);
  };
  link.SetComNumber(0);
  EXPECT_EQ(ErrorOf([&] { link.SetOpen(true); }), kErrNoComNumber);
  EXPECT_TRUE(offered.isEmpty());

  link.SetPresent(true);
  link.SetLoggerPort(4);
  link.SetOpen(true);
  EXPECT_EQ(link.ComNumber(), 4);
  EXPECT_TRUE(link.Open());
}

// Injected bytes come after what the logger already sent, read and
// delivered like its own; a closed port or a pulled cable loses them. Once
// everything is delivered no work of the line waits.
TEST(MemoryLink, InjectedBytesFollowTheLoggersAndAClosedLineLosesThem) {
  MemoryLink link(Options{}, MemoryLink::Time::kVirtual);
  std::string got;
  link.OnTriggerAvail = [&](ByteLink* cp, uint16_t count) {
    for (int i = 0; i < count; ++i) got += cp->GetChar();
  };
  link.Inject("lost");  // closed
  link.PutChar('e');    // opens the port; "OK" and the prompt
  link.Inject("\x05junk\r\n#");
  ASSERT_TRUE(RunUntil([&] { return !link.Pending(); }, 10000));
  EXPECT_EQ(got, "OK\r\n#\x05junk\r\n#");
  EXPECT_EQ(link.Received(), "e");  // nothing of it reached the logger

  link.HangUp();
  link.Inject("after the cable");
  ASSERT_TRUE(RunUntil([&] { return !link.Pending(); }, 10000));
  EXPECT_EQ(got, "OK\r\n#\x05junk\r\n#");
}

// A full table's download in one go: every byte in order, no delivery above
// the input buffer's size.
TEST(MemoryLink, A72020RecordDownloadArrivesComplete) {
  Options options;
  options.records.count = 72020;
  MemoryLink link(options);
  std::string want;
  for (long i = 0; i < options.records.count; ++i) want += kova::sim::RecordLine(options.records, i, false) + "\r\n";
  want += "#";
  std::string got;
  got.reserve(want.size());
  int largest = 0;
  link.OnTriggerAvail = [&](ByteLink* cp, uint16_t count) {
    largest = std::max<int>(largest, count);
    for (int i = 0; i < count; ++i) got += cp->GetChar();
  };
  link.PutChar('G');
  ASSERT_TRUE(RunUntil([&] { return got.size() >= want.size(); }, 60000)) << got.size() << " of " << want.size();
  EXPECT_TRUE(got == want);
  EXPECT_LE(largest, static_cast<int>(MemoryLink::kBufferSize));
  EXPECT_GT(link.Deliveries(), want.size() / MemoryLink::kBufferSize);
}

// With virtual time the logger's waits take no wall time: ten seconds of
// online capture (a sample every 5 ms) and a reply held back for a minute.
TEST(MemoryLink, VirtualTimeRunsTheLoggersWaitsAtOnce) {
  Options options;
  options.reply_delay['p'] = 60s;
  MemoryLink link(options, MemoryLink::Time::kVirtual);
  const kova::sim::TimePoint start = link.Now();
  constexpr long kSamples = 2000;  // 10 s
  std::string got;
  link.OnTriggerAvail = [&](ByteLink* cp, uint16_t count) {
    const bool streaming = got.size() < kSamples * 8;
    for (int i = 0; i < count; ++i) got += cp->GetChar();
    if (streaming && got.size() >= kSamples * 8) cp->PutChar(' ');
  };
  QElapsedTimer wall;
  wall.start();
  link.PutChar('x');
  ASSERT_TRUE(RunUntil([&] { return !got.empty() && got.back() == '#'; }, 60000)) << got.size();
  const size_t samples = (got.size() - 1) / 8;
  ASSERT_GE(samples, static_cast<size_t>(kSamples));
  for (size_t k = 0; k < samples; ++k) ASSERT_EQ(got.substr(k * 8, 8), kova::sim::SampleLine(static_cast<long>(k))) << k;
  EXPECT_EQ(got.size(), samples * 8 + 1);
  EXPECT_GE(link.Now() - start, 10s);

  got.clear();
  const kova::sim::TimePoint asked = link.Now();
  link.PutChar('p');
  ASSERT_TRUE(RunUntil([&] { return !got.empty() && got.back() == '#'; }, 60000));
  EXPECT_EQ(got, Reply(link.logger().StatusLines()));
  EXPECT_GE(link.Now() - asked, 60s);
  EXPECT_LT(wall.elapsed(), 5000);
}

// A half-duplex logger on the memory line: what the program sends on the
// first bytes of a reply is lost; once the line is idle the logger's clock
// runs past the turn-round time and it hears again.
TEST(MemoryLink, HalfDuplexLoggerHearsNothingWhileItAnswers) {
  Options options;
  options.half_duplex = 20ms;
  MemoryLink link(options, MemoryLink::Time::kVirtual);
  std::string got;
  bool first = true;
  link.OnTriggerAvail = [&](ByteLink* cp, uint16_t count) {
    for (int i = 0; i < count; ++i) got += cp->GetChar();
    if (std::exchange(first, false)) cp->PutChar('m');
  };
  link.PutChar('m');
  ASSERT_TRUE(RunUntil([&] { return !link.Pending() && !got.empty() && got.back() == '#'; }, 10000));
  EXPECT_EQ(link.logger().DroppedLog(), "m");
  got.clear();
  link.PutChar('p');
  ASSERT_TRUE(RunUntil([&] { return !got.empty() && got.back() == '#'; }, 10000));
  EXPECT_EQ(link.logger().Commands(), (std::vector<std::string>{"m", "p"}));
}

// A whole image's worth of lines to an instant loader runs in steps: the
// event loop gets its turns meanwhile, and the stack never grows with the
// lines.
TEST(MemoryLink, ALongUploadLetsTheEventLoopRun) {
  MemoryLink link;
  std::string got;
  link.OnTriggerAvail = [&](ByteLink* cp, uint16_t count) {
    for (int i = 0; i < count; ++i) got += cp->GetChar();
  };
  link.PutString(kLoaderEntry);
  link.PutChar('e');
  ASSERT_TRUE(QTest::qWaitFor([&] { return got == "#"; }));
  got.clear();
  std::vector<std::string> lines = HexImage(7000);
  lines.emplace_back("qs");
  // Turns another timer had while the lines went out.
  int turns = 0;
  QTimer other;
  QObject::connect(&other, &QTimer::timeout, [&] {
    if (link.PacedLinesSent() > 1 && link.PacedLinesSent() < 7000) ++turns;
  });
  other.start(0);
  UploadAnswerReader answers;
  link.StartPacedLines(lines, lines.size(), &answers);
  ASSERT_TRUE(link.SendNextPacedLine());
  ASSERT_TRUE(RunUntil([&] { return got == "M"; }, 30000)) << link.PacedLinesSent();
  EXPECT_EQ(link.PacedLinesSent(), lines.size());
  EXPECT_EQ(link.logger().LoaderLines().size(), 7000u);
  EXPECT_GT(turns, 0);
}
