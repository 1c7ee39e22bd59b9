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
    Form1->ApdComPort1->PutChar('~');
    std::string got;
    EXPECT_TRUE(WaitUntil([&] {
      got += NewlyReceived();
      return !got.empty() && got.back() == '~';
    }));
    if (!got.empty() && got.back() == '~') got.pop_back();
    return got;
  }

  // The input box stays open until the reply to 'n' has been shown and its
  // exchange is over, as an operator reading the box would take longer.
  void AnswerInputBoxWith(std::optional<QString> answer) {
    ui.inputAnswers = {answer};
    ui.whileInputOpen = [this] {
      EXPECT_TRUE(WaitUntil([] { return Form1->Memo1->Count() == 1 && !Form1->ApdComPort1->Open(); }));
    };
  }
};

}  // namespace

TEST_F(OnlineE2E, FiveSecondCaptureListsLinesOneTo999FromTheMinuteOfTheStart) {
  StartSettled();
  // A long interval: no tick closes the port while the reply to 'n' comes.
  Form1->Timer1->SetInterval(60000);
  const int height = Form1->Height();
  AnswerInputBoxWith(QStringLiteral("5"));
  Form1->Button40Click();

  EXPECT_EQ(ui.inputPrompts, std::vector<QString>{kAskedFor});
  EXPECT_EQ(Form1->OnlineLineTotal, 1000);
  EXPECT_EQ(Form1->Timer1->Interval(), 0);
  EXPECT_FALSE(Form1->ProgressBar1->isHidden());
  EXPECT_EQ(Form1->ProgressBar1->Max(), 1000);
  const std::string kept = kova::sim::CurrentValuesLine(kova::sim::CurrentValuesAt(0, 2345));
  ASSERT_EQ(Form1->Memo1->Lines(), (std::vector<std::string>{"Start Time=2010/05/06 09:05:30 @1G=10", kept}));

  ASSERT_TRUE(WaitUntil([] { return Form1->OnlineLineIndex == 0; }, 20000));
  // The blank ended the stream; the logger's prompt after it closes the port.
  ASSERT_TRUE(WaitUntil([] { return !Form1->ApdComPort1->Open(); }));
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
  EXPECT_EQ(std::string(Form1->OnlineLines[1000].data()), kova::sim::SampleLine(999).substr(0, 7));
  EXPECT_EQ(Form1->Timer1->Interval(), 60000);
  EXPECT_FALSE(Form1->Memo1->isHidden());
  EXPECT_TRUE(Form1->ProgressBar1->isHidden());
  EXPECT_EQ(Form1->Height(), height);
  EXPECT_EQ(Form1->SavedFormHeight, height);
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(OnlineE2E, CancellingTheInputBoxLeavesTheReplyToNAsAnOrdinaryReply) {
  StartSettled();
  Form1->Timer1->SetInterval(60000);
  AnswerInputBoxWith(std::nullopt);
  Form1->Button40Click();
  EXPECT_EQ(Form1->OnlineLineIndex, 0);
  EXPECT_EQ(Form1->Memo1->Lines(),
            std::vector<std::string>{kova::sim::CurrentValuesLine(kova::sim::CurrentValuesAt(0, 2345))});
  EXPECT_EQ(Form1->Timer1->Interval(), 60000);
  EXPECT_EQ(WrittenBeforeMarker(), "n");  // no 'x'
}

TEST_F(OnlineE2E, RecWritesThousandsAndHundredsThenRefreshesTheStatus) {
  StartSettled();
  Form1->Edit15->SetText(QStringLiteral("32000  "));
  Form1->Button50Click();
  EXPECT_EQ(Form1->Timer1->Interval(), 0);
  ASSERT_TRUE(WaitUntil([] { return !Form1->ApdComPort1->Open(); }));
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
    Form1->StatusRefreshPending = 0;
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
    Form1->Timer1->SetInterval(60000);
    ui.inputAnswers = {QStringLiteral("5")};
    ui.whileInputOpen = [&] {
      ASSERT_EQ(Received(1), "n");
      ASSERT_TRUE(line.Write(nLine + "\r\n#"));
      EXPECT_TRUE(QTest::qWaitFor([] { return !Form1->ApdComPort1->Open(); }, 5000));
    };
    Form1->Button40Click();
    ASSERT_EQ(Received(1), "x");
  }

  PtyPair line;
};

}  // namespace

TEST_F(HandFedOnline, BrokenStreamEndsWithAMessageAndListsTheLinesReceived) {
  const std::string good = "*0102FF\r*7F8000\r*fe0a0B\r";
  struct Case {
    const char* what;
    std::vector<std::string> chunks;  // each chunk is read by an event of its own
  } cases[] = {
      {"a character that is no hex digit", {good + "*12G456\r*010203\r"}},
      {"a short line", {good + "*1234\r*010203\r*010203\r"}},
      {"an empty line", {good + "\r*010203\r*010203\r"}},
      {"a long line", {good + "*0102030405\r*010203\r"}},
      {"no carriage return within 19 characters, over two events", {good + "*0102030405", "060708090A0B0C0D\r"}},
  };
  const std::string nLine = "X=00001 Y=00002 Z=00003 deg C p=-1.20";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui.messages.clear();
    StartCapture(nLine);
    for (size_t k = 0; k < c.chunks.size(); ++k) {
      ASSERT_TRUE(line.Write(c.chunks[k]));
      // The first chunk of the split case stops inside the unfinished line.
      if (k + 1 < c.chunks.size()) {
        ASSERT_TRUE(QTest::qWaitFor([] { return Form1->OnlineCharPos == 11; }, 5000));
      }
    }
    ASSERT_TRUE(QTest::qWaitFor([] { return Form1->OnlineLineIndex == 0; }, 5000));
    EXPECT_EQ(Received(1), " ");
    EXPECT_EQ(ui.MessageTexts(),
              std::vector<QString>{QStringLiteral(
                  "オンラインデータが 3 行目の後で乱れたため、取得を止めました。受信した行を一覧にしました。")});
    EXPECT_EQ(Form1->Memo1->Lines(),
              (std::vector<std::string>{"Start Time=2010/05/06 09:05:30 @1G=10", nLine,
                                        "2010/05/06 09:05:00.005,  1,  2, -1,-1.20",
                                        "2010/05/06 09:05:00.010,127,-128,  0,-1.20",
                                        "2010/05/06 09:05:00.015, -2, 10, 11,-1.20", "End=>2010/05/06 9:05:30"}));
    // Nothing was written beyond the slot of the broken line.
    EXPECT_EQ(Form1->OnlineLines[5], (std::array<char, 20>{}));
    EXPECT_EQ(Form1->Timer1->Interval(), 60000);
    EXPECT_FALSE(Form1->Memo1->isHidden());
    // The logger's prompt after the blank ends the exchange.
    ASSERT_TRUE(line.Write("#"));
    ASSERT_TRUE(QTest::qWaitFor([] { return !Form1->ApdComPort1->Open(); }, 5000));
    Form1->OnlineLines[4].fill('\0');
  }
}
