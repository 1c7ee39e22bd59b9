// Connection supervision end to end: the program finds the emulated logger,
// connects, reads its status, notices its loss and connects again.
#include <gtest/gtest.h>

#include "support/emulator_app.h"

using LinkE2E = EmulatorApp;

TEST_F(LinkE2E, ConnectsByItselfAndReadsTheStatus) {
  Start();
  // The creation's tick found COM1 and connected: "m" went out.
  EXPECT_EQ(Form1->Session->AutoConnectDone, 1);
  EXPECT_EQ(Form1->Edit3->Text(), QStringLiteral("COM1"));
  EXPECT_EQ(Form1->Button4->Caption(), QStringLiteral("|=|"));
  EXPECT_EQ(Form1->Caption(), QStringLiteral(" ZUdaror 20002.7 20th Sep"));
  EXPECT_EQ(Form1->Session->Timer1->Interval(), 0);
  ASSERT_TRUE(WaitForReceived("m"));
  // The first reply establishes the link ('m' again), the prompts release
  // the two status requests, the end of the exchange closes the port.
  ASSERT_TRUE(WaitForReceived("mmpp"));
  ASSERT_TRUE(WaitUntil([] { return !Form1->Session->ApdComPort1->Open(); }));
  EXPECT_EQ(logger->Received().substr(0, 4), "mmpp");
  EXPECT_EQ(Form1->Session->LinkUp, 1);
  EXPECT_EQ(Form1->Session->Connected, 1);
  EXPECT_EQ(Form1->Button4->Caption(), QStringLiteral("接続"));
  EXPECT_FALSE(Form1->Image5->isHidden());
  EXPECT_EQ(Form1->Session->Timer1->Interval(), 1000);
  // The status reply reached the controls.
  EXPECT_EQ(Form1->Label15->Caption(), QStringLiteral("2010"));
  EXPECT_EQ(Form1->Label19->Caption(), QStringLiteral("BZ-ON"));
  EXPECT_EQ(Form1->ComboBox2->Text(), QStringLiteral("10min"));
  EXPECT_EQ(Form1->ComboBox3->Text(), QStringLiteral("10msec"));
  EXPECT_FALSE(Form1->Button37->isHidden());  // the model line named the expected model
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(LinkE2E, LosingTheLoggerReturnsToSearchingAndItsReturnConnectsAgain) {
  StartLinked();
  Unplug();
  Form1->Session->Timer1->SetInterval(1000);
  Form1->Session->Timer1Timer();
  EXPECT_EQ(Form1->Caption(), QStringLiteral("Can't find a KOVA ZUdaror 20002.7 20th Sep"));
  EXPECT_EQ(Form1->Session->AutoConnectDone, 0);
  EXPECT_EQ(Form1->Session->Connected, 0);
  EXPECT_FALSE(Form1->Image4->isHidden());
  EXPECT_EQ(Form1->Session->Timer1->Interval(), 1000);  // searching goes on

  logger->Restart();
  NewlyReceived();
  PlugIn();
  Form1->Session->Timer1Timer();
  EXPECT_EQ(Form1->Session->AutoConnectDone, 1);
  EXPECT_EQ(Form1->Session->LinkUp, 0);
  ASSERT_TRUE(WaitForReceived("mmpp"));
  ASSERT_TRUE(WaitUntil([] { return Form1->Session->LinkUp == 1 && !Form1->Session->ApdComPort1->Open(); }));
  EXPECT_EQ(Form1->Session->Connected, 1);
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(LinkE2E, PeriodicSendsOnceLinked) {
  StartLinked();
  NewlyReceived();
  // The paced status request: one character per tick.
  SetFixed(Form1->Session->PacedCommand, "p");
  Form1->Session->PacedCommandIndex = 0;
  Form1->Session->Timer1Timer();
  EXPECT_EQ(Form1->Session->PacedCommandIndex, -1);
  ASSERT_TRUE(WaitForReceived("mmppp"));
  // The status read request after leaving the monitor.
  Form1->Session->StatusReadRequest = 1;
  ASSERT_TRUE(WaitUntil([] { return !Form1->Session->ApdComPort1->Open(); }));
  Form1->Session->Timer1Timer();
  EXPECT_EQ(Form1->Session->StatusReadRequest, 0);
  ASSERT_TRUE(WaitForReceived("mmpppp"));
  // The armed information request: 'm' and nothing else, the tick ends stopped.
  ASSERT_TRUE(WaitUntil([] { return !Form1->Session->ApdComPort1->Open(); }));
  Form1->Session->InfoRequestArmed = 1;
  Form1->Session->InfoRequestTime = 0;
  Form1->Label6->SetCaption(QStringLiteral("unchanged"));
  Form1->Session->Timer1->SetInterval(1000);
  Form1->Session->Timer1Timer();
  EXPECT_EQ(Form1->Session->InfoRequestArmed, 0);
  EXPECT_EQ(Form1->Label6->Caption(), QStringLiteral("unchanged"));
  EXPECT_EQ(Form1->Session->Timer1->Interval(), 0);
  ASSERT_TRUE(WaitForReceived("mmppppm"));
  ASSERT_TRUE(WaitUntil([] { return Form1->Session->Timer1->Interval() == 1000; }));  // restarted by the reply's prompt
}

TEST_F(LinkE2E, MonitorPollsAndTheLossOfTheLoggerLeavesTheMonitor) {
  // Settled: a stale status reply read by the poll's opening would end the
  // poll's exchange at its prompt and leave the monitor reply unread.
  StartSettled();
  Form1->Button10Click();
  EXPECT_EQ(Form1->Session->AxisMonitorActive, 1);
  EXPECT_EQ(Form1->Session->Timer1->Interval(), 300);
  // The test runs the ticks itself: a real tick closing the port before a
  // slow reply has arrived would cut it off.
  Form1->Session->Timer1->SetInterval(0);
  Form1->Session->Timer1Timer();
  ASSERT_NE(Form1->Session->StepInFlight(), nullptr);
  EXPECT_EQ(Form1->Session->StepInFlight()->Kind(), kova::StepKind::Poll);
  EXPECT_EQ(Form1->Label23->Caption(), QStringLiteral("4"));
  ASSERT_TRUE(WaitForReceived("mmppn"));
  // The monitor values of the emulator's reply.
  ASSERT_TRUE(WaitUntil([] { return Form1->Label11->Caption() == QStringLiteral("-0025"); }));
  ASSERT_TRUE(WaitUntil([] { return Form1->Session->StepInFlight() == nullptr; }));
  EXPECT_EQ(Form1->TrackBar1->Position(), 0);  // -25 + 20, clamped
  EXPECT_EQ(Form1->Label32->Caption(), QStringLiteral("00006"));
  EXPECT_EQ(Form1->TrackBar3->Position(), 26);
  EXPECT_EQ(Form1->Edit10->Text(), QStringLiteral("23.45C"));
  // A step in flight: the tick writes nothing.
  Form1->Session->BeginStep<kova::CommandStep>(kova::StepKind::Poll);
  NewlyReceived();
  Form1->Session->Timer1Timer();
  QTest::qWait(100);
  EXPECT_EQ(NewlyReceived(), "");
  // Losing the logger leaves the monitor.
  Unplug();
  Form1->Session->Timer1Timer();
  EXPECT_EQ(Form1->Session->AxisMonitorActive, 0);
  EXPECT_EQ(Form1->Button10->Caption(), QStringLiteral("モニタ"));
  EXPECT_EQ(Form1->Session->Connected, 0);
}
