// Online capture and the "Rec" command end to end: the program streams the
// emulator's samples and lists them; a hand-fed line shows what a broken
// stream does.
#include <gtest/gtest.h>

#include <cstdio>

#include "app/application.h"
#include "platform/clock.h"
#include "sim/records.h"
#include "support/emulator_app.h"
#include "support/pty_pair.h"

namespace {

// The capture in flight has the answer to its 'n'.
bool ValuesAnswered() {
  const kova::CaptureStep* c = Form1->Session->Capture();
  return c != nullptr && c->ValuesAnswered();
}

const QString kAskedFor = QStringLiteral("5msec|オンラインデータ取得します。秒数を指定してください|30");

// Listing line of sample t (from 1) as the operator reads it.
std::string Listed(const char* prefix, int t, const kova::sim::Sample& s, const char* temperature) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%s%02d.%03d,%3d,%3d,%3d,%s", prefix, t * 5 / 1000, t * 5 % 1000, s.x, s.y, s.z,
                temperature);
  return buf;
}

class OnlineE2E : public EmulatorApp {
 protected:
  void SetUp() override {
    // A capture started at 09:05:30: the listing counts from the minute.
    kova::SetClockForTests([] { return kova::EncodeDateTime(2010, 5, 6, 9, 5, 30, 0); });
    EmulatorApp::SetUp();
  }
  void TearDown() override {
    EmulatorApp::TearDown();
    kova::SetClockForTests(nullptr);
  }

  // What the program wrote since the last look: complete once a marker byte
  // written now (which the logger ignores) has arrived behind it.
  std::string WrittenBeforeMarker() {
    Form1->Session->ApdComPort1->PutChar('~');
    std::string got;
    EXPECT_TRUE(WaitUntil([&] {
      got += NewlyReceived();
      return !got.empty() && got.back() == '~';
    }));
    if (!got.empty() && got.back() == '~') got.pop_back();
    return got;
  }

  // The input box stays open until the reply to 'n' has been shown and
  // answered with its prompt, as an operator reading the box would take longer.
  void AnswerInputBoxWith(std::optional<QString> answer) {
    ui.inputAnswers = {answer};
    ui.whileInputOpen = [this] {
      EXPECT_TRUE(WaitUntil([] { return Form1->Memo1->Count() == 1 && ValuesAnswered(); }));
    };
  }
};

}  // namespace

TEST_F(OnlineE2E, FiveSecondCaptureListsLinesOneTo999FromTheMinuteOfTheStart) {
  StartSettled();
  // A long interval: no tick closes the port while the reply to 'n' comes.
  Form1->Session->Timer1->SetInterval(60000);
  const int height = Form1->Height();
  AnswerInputBoxWith(QStringLiteral("5"));
  Form1->Button40Click();

  EXPECT_EQ(ui.inputPrompts, std::vector<QString>{kAskedFor});
  ASSERT_NE(Form1->Session->Capture(), nullptr);
  EXPECT_EQ(Form1->Session->Capture()->LineTotal(), 1000);
  EXPECT_EQ(Form1->Session->Timer1->Interval(), 0);
  EXPECT_FALSE(Form1->ProgressBar1->isHidden());
  EXPECT_EQ(Form1->ProgressBar1->Max(), 1000);
  const std::string kept = kova::sim::CurrentValuesLine(kova::sim::CurrentValuesAt(0, 2345));
  ASSERT_EQ(Form1->Memo1->Lines(), (std::vector<std::string>{"Start Time=2010/05/06 09:05:30 @1G=10", kept}));

  ASSERT_TRUE(WaitUntil([] { return Form1->Session->OnlineLineIndex() == 0; }, 20000));
  // The blank ended the stream; the logger's prompt after it closes the port.
  ASSERT_TRUE(WaitUntil([] { return !Form1->Session->ApdComPort1->Open(); }));
  EXPECT_EQ(NewlyReceived(), "nx ");
  EXPECT_FALSE(logger->WithLogger([](kova::sim::Logger& l) { return l.Streaming(); }));

  const auto& lines = Form1->Memo1->Lines();
  ASSERT_EQ(lines.size(), 2u + 999u + 1u);
  EXPECT_EQ(lines[0], "Start Time=2010/05/06 09:05:30 @1G=10");
  EXPECT_EQ(lines[1], kept);
  EXPECT_EQ(lines[2].substr(0, 24), "2010/05/06 09:05:00.005,");
  EXPECT_EQ(lines[1000].substr(0, 24), "2010/05/06 09:05:04.995,");
  for (int t = 1; t <= 999; ++t) {
    ASSERT_EQ(lines[static_cast<size_t>(t + 1)], Listed("2010/05/06 09:05:", t, kova::sim::SampleAt(t - 1), " 23.4"))
        << "sample line " << t;
  }
  EXPECT_EQ(lines.back(), "End=>2010/05/06 9:05:30");
  // Slot 1000 was stored, not listed.
  EXPECT_EQ(std::string(Form1->Session->OnlineLines[1000].data()), kova::sim::SampleLine(999).substr(0, 7));
  EXPECT_EQ(Form1->Session->Timer1->Interval(), 60000);
  EXPECT_FALSE(Form1->Memo1->isHidden());
  EXPECT_TRUE(Form1->ProgressBar1->isHidden());
  EXPECT_EQ(Form1->Height(), height);
  EXPECT_EQ(Form1->SavedFormHeight, height);
  EXPECT_TRUE(ui.messages.empty());
}

// A logger whose every 100th sample line carries a stray byte: the capture
// still runs to its total, lists every line and says how many were malformed.
TEST_F(OnlineE2E, StrayBytesInTheStreamAreCountedAndTheCaptureCompletes) {
  logger->WithLogger([](kova::sim::Logger& l) { l.options().stream_stray_every = 100; });
  StartSettled();
  Form1->Session->Timer1->SetInterval(60000);
  AnswerInputBoxWith(QStringLiteral("5"));
  Form1->Button40Click();
  ASSERT_TRUE(WaitUntil([] { return Form1->Session->OnlineLineIndex() == 0; }, 20000));
  ASSERT_TRUE(WaitUntil([] { return !Form1->Session->ApdComPort1->Open(); }));
  EXPECT_EQ(NewlyReceived(), "nx ");

  const auto& lines = Form1->Memo1->Lines();
  ASSERT_EQ(lines.size(), 2u + 999u + 1u);
  // Lines 100, 200, ... 900 came with a stray byte after their six digits;
  // their values read as sent.
  for (int t = 1; t <= 999; ++t) {
    ASSERT_EQ(lines[static_cast<size_t>(t + 1)], Listed("2010/05/06 09:05:", t, kova::sim::SampleAt(t - 1), " 23.4"))
        << "sample line " << t;
  }
  EXPECT_EQ(std::string(Form1->Session->OnlineLines[100].data()), kova::sim::SampleLine(99).substr(0, 7) + "0");
  EXPECT_EQ(lines.back(), "End=>2010/05/06 9:05:30");
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, QStringLiteral("形の正しくないサンプル行が 9 行ありました。"
                                                "取得は最後まで続け、その行も受信したまま一覧に含めました。"));
  EXPECT_EQ(ui.messages[0].icon, MsgIcon::Information);
  EXPECT_EQ(Form1->Session->Timer1->Interval(), 60000);
  EXPECT_TRUE(Form1->ProgressBar1->isHidden());
}

TEST_F(OnlineE2E, CancellingTheInputBoxLeavesTheReplyToNAsAnOrdinaryReply) {
  StartSettled();
  Form1->Session->Timer1->SetInterval(60000);
  AnswerInputBoxWith(std::nullopt);
  Form1->Button40Click();
  EXPECT_EQ(Form1->Session->OnlineLineIndex(), 0);
  EXPECT_EQ(Form1->Memo1->Lines(),
            std::vector<std::string>{kova::sim::CurrentValuesLine(kova::sim::CurrentValuesAt(0, 2345))});
  EXPECT_EQ(Form1->Session->Timer1->Interval(), 60000);
  EXPECT_EQ(WrittenBeforeMarker(), "n");  // no 'x'
}

TEST_F(OnlineE2E, RecWritesThousandsAndHundredsThenRefreshesTheStatus) {
  StartSettled();
  Form1->Edit15->SetText(QStringLiteral("32000  "));
  Form1->Button50Click();
  EXPECT_EQ(Form1->Session->Timer1->Interval(), 0);
  ASSERT_TRUE(WaitUntil([] { return !Form1->Session->ApdComPort1->Open(); }));
  EXPECT_EQ(NewlyReceived(), "r320p");
  EXPECT_EQ(logger->WithLogger([](kova::sim::Logger& l) { return l.settings().rec_quantity; }), 32000);
  EXPECT_EQ(Form1->Edit15->Text(), QStringLiteral("32000"));  // shown by the refreshed status

  // A text that is no number: the conversion error, nothing written.
  Form1->Edit15->SetText(QStringLiteral("3k"));
  RunHandler([] { Form1->Button50Click(); });
  EXPECT_EQ(ui.MessageTexts(), std::vector<QString>{QStringLiteral("'3k' は整数ではありません.")});
  EXPECT_EQ(WrittenBeforeMarker(), "");
}

namespace {

// The test plays the logger by hand on a pseudo-terminal named COM1, to
// send streams the emulator never sends.
class HandFedOnline : public AppFixture {
 protected:
  void SetUp() override {
    kova::SetClockForTests([] { return kova::EncodeDateTime(2010, 5, 6, 9, 5, 30, 0); });
    AppFixture::SetUp();
    ASSERT_TRUE(line.ok());
    SetPortPathResolver([this](int n) { return n == 1 ? line.SlavePath() : std::string("/nonexistent/tty"); });
    SetSerialPorts({{"\\Device\\VCP0", "COM1"}});
    SetLoggerFriendlyName("USB Serial Port (COM1)");
    Start();
    ASSERT_EQ(Received(1), "m");
    ASSERT_TRUE(line.Write("\r\n"));
    ASSERT_EQ(Received(1), "m");
    // The connect's status requests are not this test's: what comes next is
    // read as a reply nobody asked for.
    Form1->Session->DropStepInFlight();
  }
  void TearDown() override {
    AppFixture::TearDown();
    SetPortPathResolver(nullptr);
    kova::SetClockForTests(nullptr);
  }
  std::string Received(size_t n) {
    std::string got;
    (void)QTest::qWaitFor(
        [&] {
          got += line.Read(n - got.size(), 0);
          return got.size() >= n;
        },
        5000);
    return got;
  }

  // Starts a capture of 5 seconds; the reply to 'n' is `nLine`.
  void StartCapture(const std::string& nLine) {
    Form1->Session->Timer1->SetInterval(60000);
    ui.inputAnswers = {QStringLiteral("5")};
    ui.whileInputOpen = [&] {
      ASSERT_EQ(Received(1), "n");
      ASSERT_TRUE(line.Write(nLine + "\r\n#"));
      EXPECT_TRUE(QTest::qWaitFor([] { return ValuesAnswered(); }, 5000));
    };
    Form1->Button40Click();
    ASSERT_EQ(Received(1), "x");
  }

  PtyPair line;
};

}  // namespace

// A sample line of another shape keeps its place: stored as it came (cut to
// its slot), listed, counted in one message at the end; the capture goes on
// to its total. Only the bytes that arrived are read, so a line cut between
// two events is continued by the next one.
TEST_F(HandFedOnline, MalformedLinesAreListedCountedAndTheCaptureGoesOn) {
  const std::string good = "*0102FF\r*7F8000\r*fe0a0B\r";
  const std::string filler = "*010203\r";
  struct Case {
    const char* what;
    std::vector<std::string> chunks;  // each chunk is read by an event of its own
    int cutAt;                        // characters of the unfinished line after the first chunk
    std::vector<std::string> stored;  // slots 4.. as stored
    std::vector<std::string> listed;  // their listing lines
  } cases[] = {
      {"a character that is no hex digit",
       {good + "*12G456\r"},
       0,
       {"*12G456"},
       {"2010/05/06 09:05:00.020, 18,  4, 86,-1.20"}},
      {"a short line", {good + "*1234\r"}, 0, {"*1234"}, {"2010/05/06 09:05:00.020, 18, 52,  0,-1.20"}},
      {"an empty line", {good + "\r"}, 0, {""}, {"2010/05/06 09:05:00.020,  0,  0,  0,-1.20"}},
      {"a line with one byte too many",
       {good + "*0102030\r"},
       0,
       {"*0102030"},
       {"2010/05/06 09:05:00.020,  1,  2,  3,-1.20"}},
      {"a line longer than its slot, over two events",
       {good + "*0102030405", "060708090A0B0C0D\r"},
       11,
       {"*010203040506070809"},
       {"2010/05/06 09:05:00.020,  1,  2,  3,-1.20"}},
      {"a short line cut between two events",
       {good + "*01020304050607\r*12", "34\r"},
       3,
       {"*01020304050607", "*1234"},
       {"2010/05/06 09:05:00.020,  1,  2,  3,-1.20", "2010/05/06 09:05:00.025, 18, 52,  0,-1.20"}},
  };
  const std::string nLine = "X=00001 Y=00002 Z=00003 deg C p=-1.20";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui.messages.clear();
    StartCapture(nLine);
    for (size_t k = 0; k < c.chunks.size(); ++k) {
      ASSERT_TRUE(line.Write(c.chunks[k]));
      // The first chunk of a split case stops inside the unfinished line.
      if (k + 1 < c.chunks.size()) {
        ASSERT_TRUE(QTest::qWaitFor([&c] { return Form1->Session->Capture() != nullptr && Form1->Session->Capture()->CharPos() == c.cutAt; }, 5000));
      }
    }
    // The capture of 5 s ends after line 1000, not before.
    const size_t sent = 3 + c.stored.size();
    ASSERT_TRUE(QTest::qWaitFor([sent] { return Form1->Session->OnlineLineIndex() == static_cast<int>(sent) + 1; }, 5000));
    std::string rest;
    for (size_t k = sent; k < 1000; ++k) rest += filler;
    ASSERT_TRUE(line.Write(rest));
    ASSERT_TRUE(QTest::qWaitFor([] { return Form1->Session->OnlineLineIndex() == 0; }, 5000));
    EXPECT_EQ(Received(1), " ");

    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, QStringLiteral("形の正しくないサンプル行が %1 行ありました。"
                                                  "取得は最後まで続け、その行も受信したまま一覧に含めました。")
                                       .arg(c.stored.size()));
    EXPECT_EQ(ui.messages[0].icon, MsgIcon::Information);
    std::vector<std::string> want = {
        "Start Time=2010/05/06 09:05:30 @1G=10", nLine, "2010/05/06 09:05:00.005,  1,  2, -1,-1.20",
        "2010/05/06 09:05:00.010,127,-128,  0,-1.20", "2010/05/06 09:05:00.015, -2, 10, 11,-1.20"};
    want.insert(want.end(), c.listed.begin(), c.listed.end());
    for (int t = static_cast<int>(sent) + 1; t <= 999; ++t) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "2010/05/06 09:05:%02d.%03d,  1,  2,  3,-1.20", t * 5 / 1000, t * 5 % 1000);
      want.push_back(buf);
    }
    want.push_back("End=>2010/05/06 9:05:30");
    EXPECT_EQ(Form1->Memo1->Lines(), want);
    for (size_t k = 0; k < c.stored.size(); ++k) {
      EXPECT_EQ(std::string(Form1->Session->OnlineLines[4 + k].data()), c.stored[k]);
    }
    EXPECT_EQ(Form1->Session->Timer1->Interval(), 60000);
    EXPECT_FALSE(Form1->Memo1->isHidden());
    // The logger's prompt after the blank ends the exchange.
    ASSERT_TRUE(line.Write("#"));
    ASSERT_TRUE(QTest::qWaitFor([] { return !Form1->Session->ApdComPort1->Open(); }, 5000));
  }
}
