// The receive dispatcher through the real port layer: the test plays the
// logger on the other end of a pseudo-terminal named COM1.
#include <gtest/gtest.h>

#include <QTest>
#include <climits>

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
  // What the program wrote before a marker byte written now: anything it
  // wrote earlier reaches the line before the marker.
  std::string ReceivedBeforeMarker() {
    Form1->Session->ApdComPort1->PutChar('~');
    std::string got;
    (void)QTest::qWaitFor([&] {
      got += line.Read(64, 0);
      return !got.empty() && got.back() == '~';
    }, 5000);
    EXPECT_FALSE(got.empty()) << "the marker never arrived";
    if (!got.empty()) got.pop_back();
    Form1->Session->ApdComPort1->SetOpen(false);
    return got;
  }

  // Sends the logger's first reply and lets the link be established; the
  // link step writes 'm' and leaves the bytes for the next event.
  void Link() {
    ASSERT_TRUE(line.Write("\r\n"));  // an empty line: read with the next event, never shown
    ASSERT_EQ(Received(1), "m");
    ASSERT_EQ(Form1->Session->LinkUp, 1);
    // The connect's two status requests are tested on their own: what comes
    // next is read as a reply that nobody asked for.
    Form1->Session->DropStepInFlight();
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
  EXPECT_EQ(Form1->Session->Timer1->Interval(), 0);  // stopped until the logger answers
  Send("AB\r\n");
  EXPECT_EQ(Received(1), "m");
  EXPECT_EQ(Form1->Session->LinkUp, 1);
  EXPECT_EQ(Form1->Session->Connected, 1);
  EXPECT_EQ(Form1->Button4->Caption(), QStringLiteral("接続"));
  EXPECT_TRUE(Form1->Image4->isHidden());
  EXPECT_FALSE(Form1->Image5->isHidden());
  EXPECT_FALSE(Form1->Button45->isHidden());
  EXPECT_EQ(Form1->Memo1->Count(), 0);  // "AB" is still waiting
  EXPECT_EQ(Form1->Label25->Caption().size(), 11);
  EXPECT_EQ(Form1->Label25->Caption(), QString::fromStdString(Form1->Session->ClockShort));
  // The next event reads the waiting line together with the new bytes; its
  // prompt sends the two status requests, one per prompt.
  Send("CD\r\n#");
  ASSERT_TRUE(WaitUntil([] { return Form1->Memo1->Count() == 2; }));
  EXPECT_EQ(Form1->Memo1->Line(0), "AB");
  EXPECT_EQ(Form1->Memo1->Line(1), "CD");
  EXPECT_EQ(Received(1), "p");
  Send("@B=bzr 0\r\n#");
  EXPECT_EQ(Received(1), "p");
  Send("@B=bzr 0\r\n#");
  ASSERT_TRUE(WaitUntil([] { return !Form1->Session->ApdComPort1->Open(); }));
  EXPECT_EQ(Form1->Session->Timer1->Interval(), 1000);
}

TEST_F(Dispatcher, OkReplyEndsTheExchange) {
  Link();
  Form1->Session->ApdComPort1->SetOpen(true);
  Form1->Session->Timer1->SetInterval(0);
  Send("OK\r\n#");
  ASSERT_TRUE(WaitUntil([] { return !Form1->Session->ApdComPort1->Open(); }));
  ASSERT_EQ(Form1->Memo1->Count(), 1);
  EXPECT_EQ(Form1->Memo1->Line(0), "OK");
  EXPECT_EQ(Form1->Label24->Caption(), QString());
  EXPECT_EQ(Form1->Label23->Caption(), QStringLiteral("3.5"));
  EXPECT_EQ(Form1->Session->Timer1->Interval(), 1000);
}

TEST_F(Dispatcher, QueuedCommandsGoOutOnePerPrompt) {
  Link();
  Form1->Session->ApdComPort1->SetOpen(true);
  SetFixed(Form1->Session->PendingCommand1, "p");
  SetFixed(Form1->Session->PendingCommand3, "f");
  Send("#");
  EXPECT_EQ(Received(1), "p");
  EXPECT_TRUE(Form1->Session->ApdComPort1->Open());
  Send("#");
  EXPECT_EQ(Received(1), "f");
  Send("#");
  ASSERT_TRUE(WaitUntil([] { return !Form1->Session->ApdComPort1->Open(); }));
  EXPECT_EQ(ReceivedBeforeMarker(), "");
}

TEST_F(Dispatcher, FramingOfReplyLines) {
  Link();
  Form1->Session->ApdComPort1->SetOpen(true);
  SetFixed(Form1->Session->PendingCommand1, "p");  // keeps the exchange open after the first prompt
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
  ASSERT_TRUE(WaitUntil([] { return !Form1->Session->ApdComPort1->Open(); }));
  EXPECT_EQ(Form1->Label24->Caption(), QStringLiteral("ab"));
}

// In download mode: a line whose first 16 characters are hex digits is a
// record, stored whole (up to the line buffer); every other line of two or
// more characters is shown in arrival order, and those of four or more that
// are no status or model lines are counted; status lines are applied too,
// their "@C" count kept for the end without moving where the next record goes.
TEST_F(Dispatcher, DownloadStoresRecordsAndShowsEveryOtherLine) {
  Link();
  Form1->Session->ApdComPort1->SetOpen(true);
  SetFixed(Form1->Session->PendingCommand1, "p");
  Form1->Session->BeginStep<kova::DownloadStep>(kova::kDownloadD);
  Form1->Session->NonRecordLines = 0;
  Form1->Session->ReceivedRecordLines = 0;
  Form1->Session->RecordCount = 0;
  const std::string longRecord = "12345678FBFCFD19" + std::string(150, 'x');
  Send(
      "abc\r\n"
      "x\r\n"                 // one character: dropped
      "No data\r\n"           // the logger's words: shown and counted
      "12345678FBFCFD19\r\n"  // 16
      "12345678FBFCFD1G\r\n"  // a character that is no hex digit
      "@C= 4294967295 rec\r\n"
      "12345678fbfcfd1932057\r\n"  // 21
      "12345678FBFCFD19 \r\n"      // a trailing blank
      "12345678FBFCFD193205788\r\n" +
      longRecord + "\r\n" + "@B=00001\r\n#");
  EXPECT_EQ(Received(1), "p");
  ASSERT_TRUE(WaitUntil([] { return Form1->Label19->Caption() == QStringLiteral("BZ-OFF"); }));
  EXPECT_EQ(Form1->Session->RecordCount, 5);
  EXPECT_EQ(Form1->Session->ReceivedRecordLines, 5u);
  EXPECT_EQ(std::vector<std::string>(Form1->Session->RecordLines.begin(), Form1->Session->RecordLines.begin() + 5),
            (std::vector<std::string>{"12345678FBFCFD19", "12345678fbfcfd1932057", "12345678FBFCFD19 ",
                                      "12345678FBFCFD193205788", longRecord.substr(0, 127)}));
  EXPECT_EQ(Form1->Session->NonRecordLines, 2u);
  EXPECT_EQ(Form1->Session->AnnouncedRecordCount, std::optional<uint64_t>(4294967295u));
  EXPECT_EQ(Form1->Label13->Caption(), QStringLiteral("4294967295"));
  EXPECT_EQ(Form1->Memo1->Lines(),
            (std::vector<std::string>{"abc", "No data", "12345678FBFCFD1G", "@C= 4294967295 rec", "@B=00001"}));
  // The count line set the bar's maximum (as far as it goes) and put it back
  // to 0; the records after it moved it on.
  EXPECT_EQ(Form1->ProgressBar1->Max(), INT_MAX);
  EXPECT_EQ(Form1->ProgressBar1->Position(), 5);
}

// The progress bar and the stage label change once per delivery, however
// many records and bytes it brings, and end as they would have per record.
TEST_F(Dispatcher, ProgressAndStageChangeOncePerDelivery) {
  Link();
  int deliveries = 0;
  auto handler = Form1->Session->ApdComPort1->OnTriggerAvail;
  Form1->Session->ApdComPort1->OnTriggerAvail = [&](ByteLink* cp, uint16_t count) {
    ++deliveries;
    handler(cp, count);
  };
  int progressChanges = 0;
  QObject::connect(Form1->ProgressBar1, &QProgressBar::valueChanged, [&] { ++progressChanges; });
  Form1->Session->ApdComPort1->SetOpen(true);
  SetFixed(Form1->Session->PendingCommand1, "p");
  Form1->ProgressBar1->SetMax(1000);
  Form1->Session->BeginStep<kova::DownloadStep>(kova::kDownloadD);
  Form1->Session->RecordCount = 0;
  std::string records;
  for (int i = 0; i < 400; ++i) records += "12345678FBFCFD19\r\n";
  Send(records + "#");
  EXPECT_EQ(Received(1), "p");
  ASSERT_TRUE(WaitUntil([] { return Form1->Session->RecordCount == 400; }));
  EXPECT_EQ(Form1->ProgressBar1->Position(), 400);
  EXPECT_LE(progressChanges, deliveries);
  EXPECT_EQ(Form1->Label23->Caption(), QStringLiteral("3.5"));  // the last byte was a prompt
  Form1->Session->DropStepInFlight();  // what comes next is a reply
  Form1->Memo1->Clear();
  Send("OK\r\nX");
  ASSERT_TRUE(WaitUntil([] { return Form1->Memo1->Count() == 1; }));
  EXPECT_EQ(Form1->Label23->Caption(), QStringLiteral("1"));
}

TEST_F(Dispatcher, StatusAndModelLinesAreShownAndApplied) {
  Link();
  Form1->Session->ApdComPort1->SetOpen(true);
  SetFixed(Form1->Session->PendingCommand1, "p");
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
