// Run state and start modes end to end: the start-mode list and its chains,
// the reserved start through the reservation dialog, the new-start buttons,
// clock display, buzzer, the monitor switch and the height arrow.
#include <gtest/gtest.h>

#include "dialogs/form5.h"
#include "link/watchdog.h"
#include "platform/clock.h"
#include "support/emulator_app.h"

namespace {

class RunStateE2E : public EmulatorApp {
 protected:
  void SetUp() override {
    now = kova::EncodeDateTime(2010, 5, 6, 9, 5, 30, 0);
    kova::SetClockForTests([this] { return now; });
    EmulatorApp::SetUp();
    StartSettled();
  }
  void TearDown() override {
    EmulatorApp::TearDown();
    kova::SetClockForTests(nullptr);
  }

  // What the program wrote in the exchange that has just started, once the
  // exchange is over.
  std::string Exchange() {
    EXPECT_TRUE(WaitUntil([] { return !Form1->Session->ApdComPort1->Open(); }));
    return NewlyReceived();
  }
  std::vector<std::string> Commands() {
    return logger->WithLogger([](kova::sim::Logger& l) { return l.Commands(); });
  }

  double now = 0;
};

const std::string kSetClock = "s2010/05/06 09:05:30";

}  // namespace

TEST_F(RunStateE2E, StartModeListWritesItsCommandAndQueuesTheNext) {
  struct Case {
    const char* text;
    const char* queued;
    std::string written;  // the command, then what the prompt released
    int run;              // the logger's run state afterwards
  } cases[] = {
      {"今すぐ開始", "t", kSetClock + "t", 1},
      {"Sleep", "p", "fp", 0},
      {"開始", "p", "op", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Form1->ComboBox4->SetText(QString::fromUtf8(c.text));
    Form1->ComboBox4Change();
    EXPECT_STREQ(Form1->Session->PendingCommand1, c.queued);
    EXPECT_EQ(Form1->Session->Timer1->Interval(), 0);
    // The refreshed status sets the list's text again and writes nothing.
    EXPECT_EQ(Exchange(), c.written);
    EXPECT_EQ(Form1->Session->Timer1->Interval(), 1000);
    EXPECT_EQ(logger->WithLogger([](kova::sim::Logger& l) { return l.settings().run; }), c.run);
  }
  EXPECT_EQ(Form1->ComboBox4->Text(), QStringLiteral("開始"));  // from the status reply
  QTest::qWait(100);
  EXPECT_EQ(NewlyReceived(), "");

  // Any other text writes nothing; "k0" goes out at the next prompt.
  Form1->ComboBox4->SetText(QStringLiteral("xyz"));
  Form1->ComboBox4Change();
  EXPECT_STREQ(Form1->Session->PendingCommand1, "k0");
  EXPECT_FALSE(Form1->Session->ApdComPort1->Open());
  Form1->Button16Click();  // "時間表示"
  EXPECT_EQ(Exchange(), "tk0");

  // Not connected: nothing at all.
  Form1->Session->Connected = 0;
  Form1->ComboBox4->SetText(QStringLiteral("Sleep"));
  Form1->ComboBox4Change();
  EXPECT_STREQ(Form1->Session->PendingCommand1, "");
  EXPECT_FALSE(Form1->Session->ApdComPort1->Open());
}

TEST_F(RunStateE2E, ReservedStartWaitsForTheDialogThenRunsItsChain) {
  EXPECT_EQ(Form1->Session->ReservationState, 0);
  EXPECT_EQ(Form1->Session->ClockShort, "05/06 09:05");
  Form1->ComboBox4->SetText(QStringLiteral("予約開始"));
  Form1->ComboBox4Change();
  EXPECT_EQ(Form1->Session->ReservationState, 2);
  ASSERT_TRUE(Form5->isVisible());
  EXPECT_EQ(Form5->ComboBox1->Text() + Form5->ComboBox2->Text() + Form5->ComboBox3->Text() + Form5->ComboBox4->Text(),
            QStringLiteral("05060905"));
  EXPECT_STREQ(Form1->Session->PendingCommand1, "k0");
  EXPECT_FALSE(Form1->Session->ApdComPort1->Open());

  // The operator chooses 05/07 10:30 and confirms.
  Form5->ComboBox2->SetText(QStringLiteral("07"));
  Form5->ComboBox3->SetText(QStringLiteral("10"));
  Form5->ComboBox4->SetText(QStringLiteral("30"));
  Form5->Button1->click();
  EXPECT_FALSE(Form5->isVisible());
  EXPECT_EQ(Form1->Session->ReservationState, 1);
  EXPECT_EQ(Form1->Label25->Caption(), QStringLiteral("05/07 10:30"));
  EXPECT_STREQ(Form1->Session->PendingCommand1, "l05/07 10:30");
  EXPECT_STREQ(Form1->Session->PendingCommand2, "f");
  EXPECT_STREQ(Form1->Session->PendingCommand3, "t");
  EXPECT_EQ(Form1->Session->Timer1->Interval(), 0);
  const std::string chain = kSetClock + "l05/07 10:30ft";
  EXPECT_EQ(Exchange(), chain);
  EXPECT_EQ(Commands(), (std::vector<std::string>{"m", "m", "p", "p", kSetClock, "l05/07 10:30", "f", "t"}));
  EXPECT_EQ(logger->WithLogger([](kova::sim::Logger& l) { return l.settings().reservation; }), "05/07 10:30");
  EXPECT_EQ(Form1->Session->Timer1->Interval(), 1000);
  EXPECT_TRUE(ui.messages.empty());

  // A second choice sends at once, with the time chosen before.
  Form1->ComboBox4Change();
  EXPECT_EQ(Form1->Session->ReservationState, 1);
  EXPECT_FALSE(Form5->isVisible());
  EXPECT_EQ(Exchange(), chain);
}

TEST_F(RunStateE2E, NewStartButtonGuardsThenClockAndStart) {
  // Not connected, or an exchange running: nothing.
  Form1->Session->Connected = 0;
  Form1->Button2Click();
  EXPECT_FALSE(Form1->Session->ApdComPort1->Open());
  Form1->Session->Connected = 1;
  Form1->Session->ApdComPort1->SetOpen(true);
  Form1->Button2Click();
  EXPECT_STREQ(Form1->Session->PendingCommand1, "");
  EXPECT_EQ(Form1->Session->Timer1->Interval(), 1000);
  Form1->Session->ApdComPort1->SetOpen(false);
  QTest::qWait(100);
  EXPECT_EQ(NewlyReceived(), "");

  Form1->Button2Click();
  EXPECT_EQ(Form1->Session->Timer1->Interval(), 0);
  EXPECT_EQ(Exchange(), kSetClock + "t");
  EXPECT_EQ(Form1->Session->Timer1->Interval(), 1000);
}

TEST_F(RunStateE2E, ButtonEStartsAndAsksForTheInformationTwelveSecondsLater) {
  Form1->Session->Connected = 0;  // no guard
  Form1->Button1Click();
  EXPECT_EQ(Form1->Session->InfoRequestArmed, 1);
  EXPECT_EQ(Exchange(), kSetClock + "te");
  // The test runs the ticks itself.
  Form1->Session->Timer1->SetInterval(0);
  now = kova::EncodeDateTime(2010, 5, 6, 9, 5, 41, 999);
  Form1->Session->Timer1Timer();
  EXPECT_EQ(Form1->Session->InfoRequestArmed, 1);
  now = kova::EncodeDateTime(2010, 5, 6, 9, 5, 42, 0);
  Form1->Session->Timer1Timer();
  EXPECT_EQ(Form1->Session->InfoRequestArmed, 0);
  EXPECT_EQ(Form1->Session->Timer1->Interval(), 0);
  EXPECT_EQ(Exchange(), "m");
  EXPECT_EQ(Form1->Session->Timer1->Interval(), 1000);  // restarted by the reply's prompt
  Form1->Session->Timer1->SetInterval(0);
  Form1->Session->Timer1Timer();
  QTest::qWait(100);
  EXPECT_EQ(NewlyReceived(), "");  // once only
}

TEST_F(RunStateE2E, ClockLabelDropsWaitingBytesThenAsksForTheClock) {
  // An answer left waiting on the line while the port was closed.
  Form1->Session->ApdComPort1->SetOpen(true);
  Form1->Session->ApdComPort1->PutString("vp");
  Form1->Session->ApdComPort1->SetOpen(false);
  ASSERT_TRUE(WaitForReceived("vp"));
  ASSERT_TRUE(WaitUntil([this] { return AllAnswered(); }));
  NewlyReceived();
  Form1->Memo1->Clear();
  Form1->Label26DblClick();
  EXPECT_EQ(Exchange(), "t");
  ASSERT_EQ(Form1->Memo1->Count(), 1);
  EXPECT_EQ(Form1->Memo1->Line(0).substr(0, 5), "2010/");  // the clock line, no "ver 1.23"

  Form1->Session->Connected = 0;
  Form1->Label26DblClick();
  EXPECT_FALSE(Form1->Session->ApdComPort1->Open());
}

TEST_F(RunStateE2E, BuzzerLabelSwitchesByItsCaptionWhenIdle) {
  ASSERT_EQ(Form1->Label19->Caption(), QStringLiteral("BZ-ON"));
  Form1->Label19DblClick();
  EXPECT_EQ(Exchange(), "z1p");
  EXPECT_EQ(Form1->Label19->Caption(), QStringLiteral("BZ-OFF"));
  Form1->Label19DblClick();
  EXPECT_EQ(Exchange(), "z0p");
  EXPECT_EQ(Form1->Label19->Caption(), QStringLiteral("BZ-ON"));
  // While a reply is being received: nothing.
  Form1->Session->ApdComPort1->SetOpen(true);
  Form1->Label19DblClick();
  EXPECT_STREQ(Form1->Session->PendingCommand1, "");
  Form1->Session->ApdComPort1->SetOpen(false);
  QTest::qWait(100);
  EXPECT_EQ(NewlyReceived(), "");
}

TEST_F(RunStateE2E, MonitorHidesTheSettingsAndLeavingAsksForTheStatusOnce) {
  const char* hidden[] = {"ComboBox1", "ComboBox2", "ComboBox3", "ComboBox4", "ComboBox5", "Button30",
                          "CheckBox2", "Label19",   "Button4",   "Button3",   "Button6",   "Button9",
                          "Button2",   "Button11",  "Button12",  "Button17"};
  const char* shown[] = {"Button22", "TrackBar1", "TrackBar2", "TrackBar3", "Label1", "Label2", "Label3", "Edit10"};
  auto widget = [](const char* name) {
    auto* w = Form1->findChild<QWidget*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  };
  auto expectHidden = [&](const char* const* names, size_t n, bool hiddenNow) {
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(widget(names[i])->isHidden(), hiddenNow) << names[i];
  };

  // Entering while the port is open closes it first.
  Form1->Session->ApdComPort1->SetOpen(true);
  Form1->Button10Click();
  EXPECT_FALSE(Form1->Session->ApdComPort1->Open());
  EXPECT_EQ(Form1->Session->AxisMonitorActive, 1);
  EXPECT_EQ(Form1->Button10->Caption(), QStringLiteral("もどる"));
  EXPECT_EQ(Form1->Memo1->Lines(), std::vector<std::string>{"On monitoring"});
  EXPECT_TRUE(Form1->Memo1->isHidden());
  expectHidden(hidden, std::size(hidden), true);
  expectHidden(shown, std::size(shown), false);
  EXPECT_EQ(Form1->Session->Timer1->Interval(), 300);

  // "やりなおし": the next tick writes it instead of the poll; the one after polls.
  Form1->Session->Timer1->SetInterval(0);
  Form1->Button22Click();
  Form1->Session->Timer1Timer();
  EXPECT_EQ(Exchange(), "hAAA");
  EXPECT_STREQ(Form1->Session->MonitorCommand, "");
  Form1->Session->Timer1Timer();
  EXPECT_EQ(Exchange(), "n");

  Form1->Button10Click();
  EXPECT_EQ(Form1->Session->AxisMonitorActive, 0);
  EXPECT_EQ(Form1->Session->StatusReadRequest, 1);
  EXPECT_EQ(Form1->Button10->Caption(), QStringLiteral("モニタ"));
  EXPECT_EQ(Form1->Session->Timer1->Interval(), 1000);
  EXPECT_EQ(Form1->Memo1->Count(), 0);
  EXPECT_FALSE(Form1->Memo1->isHidden());
  expectHidden(hidden, std::size(hidden), false);  // the start-mode list too, hidden from the start
  expectHidden(shown, std::size(shown), true);
  Form1->Session->Timer1Timer();
  EXPECT_EQ(Form1->Session->StatusReadRequest, 0);
  EXPECT_EQ(Exchange(), "p");
  Form1->Session->Timer1Timer();
  QTest::qWait(100);
  EXPECT_EQ(NewlyReceived(), "");
}

TEST_F(RunStateE2E, ArrowLabelTogglesTheHeightBy160) {
  const int initial = Form1->InitialWindowHeight;
  ASSERT_EQ(Form1->Height(), initial);
  Form1->Label20Click();
  EXPECT_EQ(Form1->Height(), initial + 160);
  EXPECT_EQ(Form1->Label20->Caption(), QStringLiteral("↑"));
  Form1->Label20Click();
  EXPECT_EQ(Form1->Height(), initial);
  EXPECT_EQ(Form1->Label20->Caption(), QStringLiteral("↓"));
}

// A logger that clears its memory when its clock is set answers "s" late:
// the chain waits for it, however long. A chain the logger leaves unfinished
// is waited for too: the status line says what is awaited since when, and
// "中止" stops it, telling which commands went out and which did not.
TEST_F(RunStateE2E, ASlowClockSetIsWaitedForAndAStoppedChainIsTold) {
  using ms = std::chrono::milliseconds;
  kova::Watchdog().quiet = ms(300);
  logger->WithLogger([](kova::sim::Logger& l) { l.options().reply_delay = {{'s', ms(1200)}}; });
  Form1->Session->ReservationState = 1;
  Form1->Session->ClockShort = "05/07 10:30";
  Form1->ComboBox4->SetText(QStringLiteral("予約開始"));
  Form1->ComboBox4Change();
  EXPECT_EQ(Exchange(), kSetClock + "l05/07 10:30ft");
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(logger->WithLogger([](kova::sim::Logger& l) { return l.settings().reservation; }), "05/07 10:30");

  // The logger answers "s" but never closes the answer to "l".
  logger->WithLogger([](kova::sim::Logger& l) {
    l.options().reply_delay.clear();
    l.options().faults = {*kova::sim::ParseFault("no-prompt:l")};
  });
  Form1->ComboBox4Change();
  ASSERT_TRUE(WaitUntil([] { return Form1->StatusLabel->text().contains(QStringLiteral("「l05/07 10:30」の応答を待っています")); }));
  EXPECT_FALSE(Form1->StopButton->isHidden());
  EXPECT_TRUE(Form1->Session->ApdComPort1->Open());
  EXPECT_TRUE(ui.messages.empty());
  Form1->StopButtonClick();
  EXPECT_EQ(Exchange(), kSetClock + "l05/07 10:30");
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, QStringLiteral("「中止」で止めたため、続きのコマンドを送りませんでした。\n"
                                                "送ったコマンド: %1, l05/07 10:30\n送らなかったコマンド: f, t")
                                     .arg(QString::fromStdString(kSetClock)));
  EXPECT_EQ(ui.messages[0].icon, MsgIcon::Stop);
  EXPECT_EQ(Form1->Session->PendingCommand2[0], '\0');
  EXPECT_EQ(Form1->Session->Timer1->Interval(), 1000);
  EXPECT_TRUE(Form1->StopButton->isHidden());
  EXPECT_TRUE(Form1->StatusLabel->text().isEmpty());
}
