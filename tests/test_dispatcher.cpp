// The receive dispatcher through the real port layer: the test plays the
// logger on the other end of a pseudo-terminal named COM1.
#include <gtest/gtest.h>

#include <QTest>

#include "link/apd_com_port.h"
#include "support/app_fixture.h"
#include "support/pty_pair.h"

namespace {

class Dispatcher : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    ASSERT_TRUE(line.ok());
    SetPortPathResolver([this](int n) { return n == 1 ? line.SlavePath() : std::string("/nonexistent/tty"); });
    SetSerialPorts({{"\\Device\\VCP0", "COM1"}});
    SetLoggerFriendlyName("USB Serial Port (COM1)");
    Start();  // the first tick connects and writes "m"
    ASSERT_EQ(Received(1), "m");
  }
  void TearDown() override {
    AppFixture::TearDown();
    SetPortPathResolver(nullptr);
  }

  // What the program wrote to the line, waiting (with the event loop running)
  // until `n` bytes arrived.
  std::string Received(size_t n) {
    std::string got;
    (void)QTest::qWaitFor([&] {
      got += line.Read(n - got.size(), 0);
      return got.size() >= n;
    }, 5000);
    return got;
  }
  // Nothing more arrives for a while.
  std::string ReceivedNothing() {
    QTest::qWait(150);
    return line.Read(64, 0);
  }

  // Sends the logger's first reply and lets the link be established; the
  // link step writes 'm' and leaves the bytes for the next event.
  void Link() {
    ASSERT_TRUE(line.Write("\r\n"));  // an empty line: read with the next event, never shown
    ASSERT_EQ(Received(1), "m");
    ASSERT_EQ(Form1->LinkUp, 1);
    Form1->StatusRefreshPending = 0;  // the two status requests are tested on their own
    Form1->Memo1->Clear();
  }

  void Send(std::string_view bytes) { ASSERT_TRUE(line.Write(bytes)); }
  template <class F>
  bool WaitUntil(F f) {
    return QTest::qWaitFor(f, 5000);
  }

  PtyPair line;
};

}  // namespace

TEST_F(Dispatcher, FirstEventOnlyLinksThenBytesAreReadWithTheNext) {
  EXPECT_EQ(Form1->Button4->Caption(), QStringLiteral("|=|"));
  EXPECT_EQ(Form1->Timer1->Interval(), 0);  // stopped until the logger answers
  Send("AB\r\n");
  EXPECT_EQ(Received(1), "m");
  EXPECT_EQ(Form1->LinkUp, 1);
  EXPECT_EQ(Form1->Connected, 1);
  EXPECT_EQ(Form1->Button4->Caption(), QStringLiteral("接続"));
  EXPECT_TRUE(Form1->Image4->isHidden());
  EXPECT_FALSE(Form1->Image5->isHidden());
  EXPECT_FALSE(Form1->Button45->isHidden());
  EXPECT_EQ(Form1->Memo1->Count(), 0);  // "AB" is still waiting
  EXPECT_EQ(Form1->Label25->Caption().size(), 11);
  EXPECT_EQ(Form1->Label25->Caption(), QString::fromStdString(ClockShort));
  // The next event reads the waiting line together with the new bytes; its
  // prompt sends the two status requests, one per prompt.
  Send("CD\r\n#");
  ASSERT_TRUE(WaitUntil([] { return Form1->Memo1->Count() == 2; }));
  EXPECT_EQ(Form1->Memo1->Line(0), "AB");
  EXPECT_EQ(Form1->Memo1->Line(1), "CD");
  EXPECT_EQ(Received(1), "p");
  Send("#");
  EXPECT_EQ(Received(1), "p");
  Send("#");
  ASSERT_TRUE(WaitUntil([] { return !Form1->ApdComPort1->Open(); }));
  EXPECT_EQ(Form1->Timer1->Interval(), 1000);
}

TEST_F(Dispatcher, OkReplyEndsTheExchange) {
  Link();
  Form1->ApdComPort1->SetOpen(true);
  Form1->Timer1->SetInterval(0);
  Send("OK\r\n#");
  ASSERT_TRUE(WaitUntil([] { return !Form1->ApdComPort1->Open(); }));
  ASSERT_EQ(Form1->Memo1->Count(), 1);
  EXPECT_EQ(Form1->Memo1->Line(0), "OK");
  EXPECT_EQ(Form1->Label24->Caption(), QString());
  EXPECT_EQ(Form1->Label23->Caption(), QStringLiteral("3.5"));
  EXPECT_EQ(Form1->Timer1->Interval(), 1000);
}

TEST_F(Dispatcher, QueuedCommandsGoOutOnePerPrompt) {
  Link();
  Form1->ApdComPort1->SetOpen(true);
  SetFixed(Form1->PendingCommand1, "p");
  SetFixed(Form1->PendingCommand3, "f");
  Send("#");
  EXPECT_EQ(Received(1), "p");
  EXPECT_TRUE(Form1->ApdComPort1->Open());
  Send("#");
  EXPECT_EQ(Received(1), "f");
  Send("#");
  ASSERT_TRUE(WaitUntil([] { return !Form1->ApdComPort1->Open(); }));
  EXPECT_EQ(ReceivedNothing(), "");
}

TEST_F(Dispatcher, FramingOfReplyLines) {
  Link();
  Form1->ApdComPort1->SetOpen(true);
  SetFixed(Form1->PendingCommand1, "p");  // keeps the exchange open after the first prompt
  // ENQ mid-line is answered at once and leaves the line unchanged; CR, '!'
  // and '?' never reach the line; lines of 0 or 1 characters are not shown;
  // characters beyond the 127th are dropped.
  Send(std::string("AB\x05" "C!?D\r\n") + "Z\r\n" + "\r\n" + std::string(200, 'L') + "\r\n#");
  EXPECT_EQ(Received(2), std::string("\x06p"));
  ASSERT_TRUE(WaitUntil([] { return Form1->Memo1->Count() == 2; }));
  EXPECT_EQ(Form1->Memo1->Line(0), "ABCD");
  EXPECT_EQ(Form1->Memo1->Line(1), std::string(127, 'L'));
  // The text before the final prompt goes to Label24, and only that text.
  Send("HELLO WORLD\r\nab#");
  ASSERT_TRUE(WaitUntil([] { return !Form1->ApdComPort1->Open(); }));
  EXPECT_EQ(Form1->Label24->Caption(), QStringLiteral("ab"));
}

TEST_F(Dispatcher, DownloadStoresLongLinesAndShowsShortOnes) {
  Link();
  Form1->ApdComPort1->SetOpen(true);
  SetFixed(Form1->PendingCommand1, "p");
  Form1->DownloadActive = 1;
  RecordCount = 0;
  Send("abc\r\nabcd\r\n#");
  EXPECT_EQ(Received(1), "p");
  EXPECT_EQ(RecordCount, 1);
  EXPECT_EQ(RecordLines[0], "abcd");
  ASSERT_EQ(Form1->Memo1->Count(), 1);
  EXPECT_EQ(Form1->Memo1->Line(0), "abc");
  EXPECT_EQ(Form1->ProgressBar1->Position(), 1);
  Form1->DownloadActive = 0;
}

TEST_F(Dispatcher, StatusAndModelLinesAreShownAndApplied) {
  Link();
  Form1->ApdComPort1->SetOpen(true);
  SetFixed(Form1->PendingCommand1, "p");
  Send("@B=00001\r\nTKS-300 V1\r\n#");
  EXPECT_EQ(Received(1), "p");
  ASSERT_EQ(Form1->Memo1->Count(), 2);
  EXPECT_EQ(Form1->Memo1->Line(0), "@B=00001");
  EXPECT_EQ(Form1->Label19->Caption(), QStringLiteral("BZ-OFF"));
  EXPECT_FALSE(Form1->Button37->isHidden());
  Send("TKS-200\r\n#");
  ASSERT_TRUE(WaitUntil([this] { return !ui.messages.empty(); }));
  EXPECT_EQ(ui.messages[0].text, QStringLiteral("This is not a TKS-300"));
}
