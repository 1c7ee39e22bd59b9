// Firmware upload end to end: "Start" and "Update" against the emulator's
// loader, which checks every line it receives.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "protocol/firmware.h"
#include "support/emulator_app.h"

namespace {

const QString kWarning = QStringLiteral("Do not Release or Power off until update completed");
const std::string kEntry = "\x03\x06\x03\x06\x03";

class FirmwareE2E : public EmulatorApp {
 protected:
  void TearDown() override {
    EmulatorApp::TearDown();
    kova::SetUploadWaitLimitsForTests({});
  }

  // Linked, then "Start": the logger is in its loader, Memo1 holds the image.
  void StartLoader() {
    StartSettled();
    ASSERT_FALSE(Form1->Button37->isHidden());  // the model check passed
    Form1->Button37Click();
    ASSERT_FALSE(Form1->Button39->isHidden());
    ASSERT_TRUE(WaitUntil([this] {
      return logger->WithLogger([](kova::sim::Logger& l) { return l.mode() == kova::sim::Logger::Mode::kLoader; });
    }));
    EXPECT_EQ(NewlyReceived(), kEntry);
  }
  // The first `n` lines of the image followed by its end-of-file record.
  void UseShortImage(int n) {
    std::vector<std::string> lines(Form1->Memo2->Lines().begin(), Form1->Memo2->Lines().begin() + n);
    lines.push_back(Form1->Memo2->Lines().back());
    Form1->Memo1->Clear();
    for (const auto& l : lines) Form1->Memo1->Add(l);
  }
  bool UploadOver(int ms = 20000) {
    return RunUntil(
        [this] { return Form1->FirmwareUploadActive == 0 && logger->Received().find("qsm") != std::string::npos; }, ms);
  }
  std::vector<kova::sim::LoaderLine> LoaderLines() {
    return logger->WithLogger([](kova::sim::Logger& l) { return l.LoaderLines(); });
  }
};

}  // namespace

TEST_F(FirmwareE2E, WholeImageGoesOutLineByLineAndOneRejectedLineShowsErrOnce) {
  StartLoader();
  logger->WithLogger([](kova::sim::Logger& l) { l.options().loader_reject_lines = {5}; });
  const std::vector<std::string> image = Form1->Memo2->Lines();
  ASSERT_EQ(image.size(), 7064u);
  EXPECT_EQ(Form1->Memo1->Lines(), image);
  QString edit12AtErr;
  ui.onMessage = [&](const QString& text) {
    if (text == QStringLiteral("err")) edit12AtErr = Form1->Edit12->Text();
  };

  Form1->Button39Click();
  EXPECT_EQ(Form1->FirmwareUploadActive, 1);
  EXPECT_EQ(Form1->Timer1->Interval(), 0);
  EXPECT_EQ(DataLineCount, 7064);
  EXPECT_EQ(Form1->ProgressBar1->Max(), 7064);
  // A second press while the upload runs starts nothing.
  Form1->Button39Click();
  ASSERT_TRUE(UploadOver()) << LoaderLines().size() << " lines";

  const std::vector<kova::sim::LoaderLine> got = LoaderLines();
  ASSERT_EQ(got.size(), 7063u);  // lines 0 to 7062; the end-of-file record never
  for (size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i].text, image[i]) << i;
    ASSERT_EQ(got[i].error, i == 5 ? "rejected" : "") << i;
  }
  const std::string sent = logger->Received();
  EXPECT_EQ(sent.find(":00000001FF"), std::string::npos);
  EXPECT_EQ(sent.substr(sent.size() - 3), "qsm");
  EXPECT_EQ(ui.MessageTexts(), (std::vector<QString>{kWarning, QStringLiteral("err")}));
  // Edit12 while line 5 was sent: its text, then 5 and 7064.
  EXPECT_EQ(edit12AtErr, QString::fromStdString(image[5]) + QStringLiteral("57064"));
  EXPECT_EQ(Form1->Edit12->Text(), QString::fromStdString(image[7062]) + QStringLiteral("70627064"));
  EXPECT_TRUE(Form1->ProgressBar1->isHidden());
  EXPECT_EQ(Form1->Timer1->Interval(), 1000);
  // The logger answers 'm' as usual again: its reply ends the exchange.
  ASSERT_TRUE(WaitUntil([] { return !Form1->ApdComPort1->Open(); }));
  EXPECT_EQ(logger->WithLogger([](kova::sim::Logger& l) { return l.mode(); }), kova::sim::Logger::Mode::kNormal);
}

TEST_F(FirmwareE2E, LinesAreThoseOfMemo1WhenUpdateStarted) {
  StartLoader();
  UseShortImage(20);
  const std::vector<std::string> lines = Form1->Memo1->Lines();
  Form1->Button39Click();
  // Another command clears and fills the reply area meanwhile.
  Form1->Memo1->Clear();
  Form1->Memo1->Add("@B=bzr 0");
  ASSERT_TRUE(UploadOver());
  const std::vector<kova::sim::LoaderLine> got = LoaderLines();
  ASSERT_EQ(got.size(), 20u);
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].text, lines[i]) << i;
    EXPECT_TRUE(got[i].ok) << i << " " << got[i].error;
  }
  EXPECT_EQ(ui.MessageTexts(), std::vector<QString>{kWarning});
}

TEST_F(FirmwareE2E, OneLineFinishesAtTheFirstAnswer) {
  StartLoader();
  Form1->Memo1->Clear();
  Form1->Memo1->Add(":00000001FF");
  Form1->Button39Click();
  EXPECT_EQ(Form1->Edit12->Text(), QStringLiteral(":00000001FF"));
  ASSERT_TRUE(UploadOver());
  EXPECT_EQ(logger->Received().substr(kEntry.size() + 4), "e:00000001FFqsm");
  ASSERT_EQ(LoaderLines().size(), 1u);
  EXPECT_TRUE(LoaderLines()[0].ok);
}

TEST_F(FirmwareE2E, WaitForMEndsOnlyOnAPassWhoseLastByteIsM) {
  StartLoader();
  // 'M' with a line end first; the bare 'M' comes later, after the port
  // layer has handed the first piece in.
  logger->WithLogger([](kova::sim::Logger& l) {
    l.options().loader_finish = {{std::chrono::milliseconds(10), "M\r\n"}, {std::chrono::milliseconds(5000), "M"}};
  });
  UseShortImage(3);
  // The wait runs inside the window thread's handler: time it from outside.
  std::chrono::steady_clock::time_point qsAt, mAt;
  std::thread watch([&] {
    if (logger->WaitForReceived("qs", std::chrono::seconds(20))) qsAt = std::chrono::steady_clock::now();
    if (logger->WaitForReceived("qsm", std::chrono::seconds(20))) mAt = std::chrono::steady_clock::now();
  });
  Form1->Button39Click();
  const bool over = UploadOver();
  watch.join();
  ASSERT_TRUE(over);
  EXPECT_GE(mAt - qsAt, std::chrono::milliseconds(4500));
  EXPECT_EQ(ui.MessageTexts(), std::vector<QString>{kWarning});
}

TEST_F(FirmwareE2E, UpdateRefusesAnEmptyOrBadImageAndSendsNothing) {
  StartSettled();
  const std::string good = Form1->Memo2->Line(1);
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    QString message;
  } cases[] = {
      {"empty", {}, QStringLiteral("There are no firmware lines to send")},
      {"checksum",
       {good, good, ":10000000736EE1C44FE35B59D6F38ECEC80C77BC59", ":00000001FF"},
       QStringLiteral("The firmware image is refused at line 3: checksum mismatch; nothing was sent")},
      {"no start code",
       {"10000000736EE1C44FE35B59D6F38ECEC80C77BC58", ":00000001FF"},
       QStringLiteral("The firmware image is refused at line 1: no start code ':'; nothing was sent")},
      {"not hex",
       {good, ":0000000XFF"},
       QStringLiteral("The firmware image is refused at line 2: not a hexadecimal digit; nothing was sent")},
      {"short",
       {good, ":02000004", ":00000001FF"},
       QStringLiteral("The firmware image is refused at line 2: wrong length; nothing was sent")},
      {"no end-of-file record at the end",
       {good, good},
       QStringLiteral("The firmware image is refused at line 2: the last line is not the end-of-file record; "
                      "nothing was sent")},
      {"end-of-file record in the middle",
       {good, ":00000001FF", good, ":00000001FF"},
       QStringLiteral(
           "The firmware image is refused at line 2: end-of-file record before the last line; nothing was sent")},
      {"count",
       {good, ":0200000400"},
       QStringLiteral(
           "The firmware image is refused at line 2: byte count does not match the length; nothing was sent")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui.messages.clear();
    Form1->Memo1->Clear();
    for (const auto& l : c.lines) Form1->Memo1->Add(l);
    Form1->Button39Click();
    EXPECT_EQ(ui.MessageTexts(), std::vector<QString>{c.message});
    EXPECT_EQ(ui.messages.at(0).icon, MsgIcon::Stop);
    EXPECT_FALSE(Form1->ApdComPort1->Open());
    EXPECT_EQ(Form1->FirmwareUploadActive, 0);
    EXPECT_EQ(Form1->Timer1->Interval(), 1000);
  }
  QTest::qWait(100);
  EXPECT_EQ(NewlyReceived(), "");
}

TEST_F(FirmwareE2E, LoaderThatDoesNotAnswerEndsTheWaitForItsPrompt) {
  // Not in the loader: 'e' is an ordinary command, its prompt left out.
  kova::SetUploadWaitLimitsForTests({300, 30000});
  StartSettled();
  logger->WithLogger([](kova::sim::Logger& l) { l.options().faults = {*kova::sim::ParseFault("no-prompt:e")}; });
  Form1->Button37->setVisible(true);
  UseShortImage(3);
  Form1->Button39Click();
  EXPECT_EQ(ui.MessageTexts(),
            (std::vector<QString>{kWarning, QStringLiteral("The logger's loader did not answer; nothing was sent")}));
  EXPECT_EQ(Form1->FirmwareUploadActive, 0);
  EXPECT_EQ(Form1->FirmwareAwaitingPrompt, 0);
  EXPECT_FALSE(Form1->ApdComPort1->Open());
  EXPECT_EQ(Form1->Timer1->Interval(), 1000);
  QTest::qWait(100);
  EXPECT_EQ(NewlyReceived(), "e");
}

TEST_F(FirmwareE2E, LoaderThatNeverConfirmsEndsTheWaitForM) {
  kova::SetUploadWaitLimitsForTests({10000, 500});
  StartLoader();
  logger->WithLogger([](kova::sim::Logger& l) { l.options().loader_finish = {}; });
  UseShortImage(3);
  Form1->Button39Click();
  ASSERT_TRUE(WaitUntil([this] { return ui.messages.size() == 2; }));
  EXPECT_EQ(ui.MessageTexts(),
            (std::vector<QString>{kWarning, QStringLiteral("The logger did not confirm the end of the update")}));
  EXPECT_EQ(Form1->FirmwareUploadActive, 0);
  EXPECT_EQ(Form1->Timer1->Interval(), 1000);
  QTest::qWait(100);
  const std::string sent = NewlyReceived();
  EXPECT_EQ(sent.substr(sent.size() - 2), "qs");  // no 'm'
}
