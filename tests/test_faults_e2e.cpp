// Faults against the emulator: the logger hangs up or stops in the middle of
// a download, an online capture, a firmware update or a status reply; garbage
// and over-long lines; ENQ inside the modes; a port missing or held by another
// program. Each ends in a clear message with what was received kept, and the
// program connects again by itself when the logger comes back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include "support/emulator_app.h"

namespace {

using kova::sim::Fault;

class Faults : public EmulatorApp {
 protected:
  void SetUp() override {
    EmulatorApp::SetUp();
    // Silence that ends a running exchange: well above any pause a busy
    // machine puts into a flowing transfer.
    kova::Watchdog() = {std::chrono::milliseconds(300), std::chrono::milliseconds(800)};
  }

  void AddFault(Fault::Kind kind, const char* commands, long arg = 0, long at = 0) {
    logger->WithLogger([&](kova::sim::Logger& l) {
      Fault f;
      f.kind = kind;
      f.commands = commands;
      f.arg = arg;
      f.at = at;
      l.options().faults.push_back(f);
    });
  }

  QString LastMessage() const { return ui.messages.empty() ? QString() : ui.messages.back().text; }

  // The logger is unplugged and plugged in again: the program finds it and
  // links without anyone's help.
  void ExpectReconnectAfterReplug() {
    Unplug();
    ASSERT_TRUE(RunUntil([] { return Form1->Caption().startsWith(QStringLiteral("Can't find a KOVA")); }, 8000));
    logger->Restart();
    NewlyReceived();
    PlugIn();
    ASSERT_TRUE(RunUntil([] { return Form1->Session->LinkUp == 1 && Form1->Session->Connected == 1 && Form1->Session->AutoConnectDone == 1; },
                         8000));
    ASSERT_TRUE(WaitForReceived("mmpp"));
  }
};

}  // namespace

TEST_F(Faults, HangUpInTheMiddleOfADownloadKeepsTheRecordsReceived) {
  logger->WithLogger([&](kova::sim::Logger& l) { l.options().records.count = 5000; });
  StartSettled();
  AddFault(Fault::Kind::kHangUp, "D", 0, 40000);
  Form1->Button30Click();
  ASSERT_TRUE(RunUntil([] { return !Form1->Session->DownloadActive(); }, 8000));
  const int received = Form1->Session->DataLineCount;
  EXPECT_GT(received, 1000);
  EXPECT_LT(received, 5000);
  EXPECT_EQ(LastMessage(), QStringLiteral("ダウンロード中にロガーとの回線が切れました。ロガーが知らせた記録 5000 件のうち、"
                                          "受信できたのは %1 件です。受信した記録を一覧にしました。")
                              .arg(received));
  EXPECT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(Form1->Memo1->Count(), received + 2);
  EXPECT_TRUE(Form1->Memo1->isVisible() || !Form1->Memo1->isHidden());
  EXPECT_EQ(Form1->Height(), Form1->InitialWindowHeight);
  EXPECT_EQ(Form1->Session->Timer1->Interval(), 1000);
  ExpectReconnectAfterReplug();
}

// A dump the logger never closes is waited for: after a few quiet seconds
// (counted from the last record: a CR trickling in keeps nothing alive) the
// status line says since when no record has come, and "中止" lists what
// arrived; a second "中止" lets the rest of the answer go.
TEST_F(Faults, ADownloadWithoutItsPromptIsWaitedForUntilThePersonStops) {
  for (const int trickleMs : {0, 100}) {
    SCOPED_TRACE(trickleMs);
    ui.messages.clear();
    StartSettled();
    AddFault(Fault::Kind::kNoPrompt, "D");
    logger->WithLogger([&](kova::sim::Logger& l) { l.options().trickle_period = std::chrono::milliseconds(trickleMs); });
    Form1->Button30Click();
    ASSERT_TRUE(RunUntil([] { return Form1->StatusLabel->text().contains(QStringLiteral("から記録が届いていません")); }, 8000));
    EXPECT_TRUE(Form1->StatusLabel->text().startsWith(QStringLiteral("受信中: 1000 件。")));
    EXPECT_TRUE(Form1->Session->DownloadActive());
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_FALSE(Form1->StopButton->isHidden());
    if (trickleMs != 0) {
      ASSERT_TRUE(RunUntil([this] { return logger->WithLogger([](kova::sim::Logger& l) { return l.TrickleBytesSent(); }) > 3; }));
      EXPECT_TRUE(Form1->Session->DownloadActive());
    }
    Form1->StopButtonClick();
    EXPECT_EQ(Form1->Session->DataLineCount, 1000);
    EXPECT_EQ(ui.MessageTexts(), std::vector<QString>{QStringLiteral(
                                     "ダウンロードを中止しました。ロガーが知らせた記録 1000 件のうち、"
                                     "受信できたのは 1000 件です。受信した記録を一覧にしました。")});
    // The rest of the answer would be read up to its prompt; it never comes.
    EXPECT_TRUE(Form1->Session->ApdComPort1->Open());
    EXPECT_EQ(Form1->StatusLabel->text(), QStringLiteral("残りの受信を読み捨てています"));
    Form1->StopButtonClick();
    EXPECT_FALSE(Form1->Session->ApdComPort1->Open());
    EXPECT_EQ(Form1->Session->StepInFlight(), nullptr);
    EXPECT_EQ(Form1->Session->Timer1->Interval(), 1000);
    EXPECT_TRUE(Form1->StopButton->isHidden());
    TearDown();
    SetUp();
  }
}

TEST_F(Faults, HangUpInTheMiddleOfAStatusReplyEndsTheExchange) {
  StartSettled();
  AddFault(Fault::Kind::kHangUp, "p", 0, 100);
  Form1->Session->Timer1->SetInterval(0);
  Form1->Button35Click();  // "b0" and the status refresh
  ASSERT_TRUE(RunUntil([] { return !Form1->Session->ApdComPort1->Open() && Form1->Session->Timer1->Interval() == 1000; }, 8000));
  EXPECT_EQ(Form1->Session->PendingCommand1[0], '\0');
  ExpectReconnectAfterReplug();
}

TEST_F(Faults, OnlineCaptureWhoseStreamStopsListsTheLinesReceived) {
  StartSettled();
  ui.inputAnswers.push_back(QStringLiteral("10"));
  ui.whileInputOpen = [this] { RunUntil([this] { return Form1->Memo1->Count() > 0; }, 3000); };
  Form1->Button40Click();
  ASSERT_EQ(Form1->Session->OnlineLineIndex(), 1);
  ASSERT_TRUE(RunUntil([] { return Form1->Session->OnlineLineIndex() > 300; }, 5000));
  logger->HangUp();
  ASSERT_TRUE(RunUntil([] { return Form1->Session->OnlineLineIndex() == 0; }, 8000));
  const int listed = Form1->Memo1->Count() - 3;  // "Start Time=", the kept reply, "End=>"
  EXPECT_GE(listed, 300);
  EXPECT_EQ(LastMessage(),
            QStringLiteral("オンラインデータ取得中にロガーとの回線が切れました。受信した %1 行を一覧にしました。").arg(listed));
  EXPECT_TRUE(Form1->Memo1->Line(Form1->Memo1->Count() - 1).rfind("End=>", 0) == 0);
  EXPECT_GT(Form1->Session->Timer1->Interval(), 0);
}

TEST_F(Faults, HangUpDuringTheFirmwareUpdateEndsItWithAMessage) {
  StartSettled();
  Form1->Session->Timer1->SetInterval(1000);
  ui.questionAnswers.push_back(true);
  Form1->Button37Click();
  ASSERT_TRUE(RunUntil([] { return !Form1->Button39->isHidden(); }));
  ui.onMessage = nullptr;
  Form1->Button39Click();
  ASSERT_TRUE(RunUntil([] { return Form1->Session->UpdateState == LoggerSession::UpdateStage::Sending; }));
  ASSERT_TRUE(RunUntil([] { return Form1->Session->FirmwareLineIndex > 100; }, 8000));
  logger->HangUp();
  ASSERT_TRUE(RunUntil([] { return !Form1->Session->LoaderHeld(); }, 8000));
  EXPECT_TRUE(LastMessage().startsWith(QStringLiteral("ファームウェア更新中にロガーとの回線が切れました。")))
      << LastMessage().toStdString();
  EXPECT_EQ(Form1->Session->Timer1->Interval(), 1000);
  ExpectReconnectAfterReplug();
}

TEST_F(Faults, GarbageAndOverLongLinesInAStatusReply) {
  StartSettled();
  AddFault(Fault::Kind::kGarbage, "p", 300);
  AddFault(Fault::Kind::kLongLine, "p", 400);
  Form1->Session->Timer1->SetInterval(0);
  Form1->Button8Click();  // "VER"
  ASSERT_TRUE(RunUntil([] { return !Form1->Session->ApdComPort1->Open(); }, 5000));
  bool sawLong = false;
  for (const auto& line : Form1->Memo1->Lines()) {
    EXPECT_LE(line.size(), 127u);
    sawLong = sawLong || line.size() == 127;
  }
  EXPECT_TRUE(sawLong);
  EXPECT_EQ(Form1->Label15->Caption(), QStringLiteral("2010"));  // the status still applied
}

TEST_F(Faults, EnqInsideRepliesDownloadsAndMonitorLines) {
  StartSettled();
  AddFault(Fault::Kind::kEnqInLine, "p", 1);
  AddFault(Fault::Kind::kEnqInLine, "D", 7);
  AddFault(Fault::Kind::kEnqInLine, "n", 1);
  Form1->Session->Timer1->SetInterval(0);
  Form1->Button8Click();
  ASSERT_TRUE(RunUntil([] { return !Form1->Session->ApdComPort1->Open(); }, 5000));
  EXPECT_EQ(Form1->Label15->Caption(), QStringLiteral("2010"));
  Form1->Button30Click();
  ASSERT_TRUE(RunUntil([] { return !Form1->Session->DownloadActive() && !Form1->Session->ApdComPort1->Open(); }, 8000));
  EXPECT_EQ(Form1->Session->DataLineCount, 1000);
  Form1->Button10Click();
  Form1->Session->Timer1->SetInterval(0);
  Form1->Session->Timer1Timer();
  ASSERT_TRUE(RunUntil([] { return Form1->Label11->Caption() == QStringLiteral("-0025"); }, 5000));
  const std::string sent = logger->Received();
  EXPECT_GE(std::count(sent.begin(), sent.end(), '\x06'), 3);
  EXPECT_TRUE(std::none_of(ui.messages.begin(), ui.messages.end(),
                           [](const auto& m) { return m.icon == MsgIcon::Stop; }));
}

// A connect the logger never answers is waited for, never sent again by
// itself: the status line says what is awaited, "中止" gives it up and leaves
// the link to the person's "接続".
TEST_F(Faults, AnUnansweredConnectIsWaitedForUntilThePersonStops) {
  AddFault(Fault::Kind::kStall, "m", -1);
  Start();
  ASSERT_TRUE(Form1->Session->ApdComPort1->Open());
  EXPECT_EQ(Form1->Session->Timer1->Interval(), 0);
  ASSERT_TRUE(RunUntil([] { return Form1->StatusLabel->text().contains(QStringLiteral("「m」の応答を待っています")); }, 8000));
  QTest::qWait(1200);  // past the watchdog's restart of a stopped supervision
  EXPECT_TRUE(Form1->Session->ApdComPort1->Open());
  EXPECT_EQ(NewlyReceived(), "m");
  EXPECT_TRUE(ui.messages.empty());
  Form1->StopButtonClick();
  EXPECT_FALSE(Form1->Session->ApdComPort1->Open());
  EXPECT_EQ(Form1->Session->StepInFlight(), nullptr);
  EXPECT_EQ(Form1->Session->LinkUp, 0);
  EXPECT_TRUE(Form1->StatusLabel->text().isEmpty());
  QTest::qWait(1200);
  EXPECT_EQ(NewlyReceived(), "");
}

TEST_F(Faults, PortHeldByAnotherProgramIsReportedAndConnectedWhenReleased) {
  // Another program holds the line before the program starts.
  const int holder = ::open(logger->SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  Start();
  ASSERT_FALSE(ui.messages.empty());
  EXPECT_EQ(ui.messages[0].text, QStringLiteral("ie_Open - device already open."));
  EXPECT_EQ(Form1->Session->Timer1->Interval(), 0);  // the tick's error leaves supervision stopped...
  Form1->Session->WatchdogTick();
  EXPECT_EQ(Form1->Session->Timer1->Interval(), 0);  // ...for the watchdog's whole limit...
  ::close(holder);
  // ...until the watchdog starts it again, and the next tick connects.
  ASSERT_TRUE(RunUntil([] { return Form1->Session->LinkUp == 1 && Form1->Session->Connected == 1; }, 8000));
  ASSERT_TRUE(WaitForReceived("mmpp"));
}

TEST_F(Faults, MissingPortIsReportedAndConnectedWhenItAppears) {
  SetPortPathResolver([](int) { return std::string("/nonexistent/ttyUSB0"); });
  Start();
  ASSERT_FALSE(ui.messages.empty());
  EXPECT_EQ(ui.messages[0].text, QStringLiteral("ie_BadId - Specified comport doesn't exist."));
  SetPortPathResolver([this](int n) { return n == 1 ? logger->SlavePath() : std::string("/nonexistent/tty"); });
  ASSERT_TRUE(RunUntil([] { return Form1->Session->LinkUp == 1 && Form1->Session->Connected == 1; }, 8000));
}
