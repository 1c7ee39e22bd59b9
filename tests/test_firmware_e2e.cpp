// Firmware upload end to end: "Start" and "Update" against the emulator's
// loader, which checks every line it receives and answers '*' or '!'.
#include <gtest/gtest.h>

#include <QFile>
#include <chrono>
#include <thread>

#include "protocol/firmware.h"
#include "support/emulator_app.h"

namespace {

const QString kWarning = QStringLiteral("Do not Release or Power off until update completed");
const QString kNoImage = QStringLiteral("このプログラムにはファームウェアイメージが含まれていません。何も送信していません");
const std::string kEntry = "\x03\x06\x03\x06\x03";

using Clock = std::chrono::steady_clock;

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
  // Runs "Update" while a thread notes when the emulator received "qs" and
  // then the 'm' that answers its 'M'.
  std::chrono::milliseconds TimeFromQsToM() {
    Clock::time_point qsAt, mAt;
    std::thread watch([&] {
      if (logger->WaitForReceived("qs", std::chrono::seconds(20))) qsAt = Clock::now();
      if (logger->WaitForReceived("qsm", std::chrono::seconds(20))) mAt = Clock::now();
    });
    Form1->Button39Click();
    const bool over = UploadOver();
    watch.join();
    EXPECT_TRUE(over);
    return std::chrono::duration_cast<std::chrono::milliseconds>(mAt - qsAt);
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
  // The wait has a limit of its own: the watchdog's silence does not end it.
  kova::Watchdog().exchange = std::chrono::milliseconds(500);
  StartLoader();
  // 'M' with a line end first; the bare 'M' comes a second later.
  logger->WithLogger([](kova::sim::Logger& l) {
    l.options().loader_finish = {{std::chrono::milliseconds(10), "M\r\n"}, {std::chrono::milliseconds(1000), "M"}};
  });
  UseShortImage(3);
  EXPECT_GE(TimeFromQsToM(), std::chrono::milliseconds(900));
  EXPECT_EQ(ui.MessageTexts(), std::vector<QString>{kWarning});
}

TEST_F(FirmwareE2E, TheConfirmingMIsAnsweredAtOnce) {
  StartLoader();
  logger->WithLogger([](kova::sim::Logger& l) { l.options().loader_finish = {{std::chrono::milliseconds(0), "M"}}; });
  UseShortImage(3);
  EXPECT_LT(TimeFromQsToM(), std::chrono::milliseconds(500));
  EXPECT_EQ(Form1->Timer1->Interval(), 1000);
}

TEST_F(FirmwareE2E, UpdateRefusesAnEmptyOrBadImageAndSendsNothing) {
  StartSettled();
  const std::string good = Form1->Memo2->Line(1);
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    QString message;
    bool withImage = true;
  } cases[] = {
      {"empty", {}, QStringLiteral("送信するファームウェアの行がありません。何も送信していません")},
      {"checksum",
       {good, good, ":10000000736EE1C44FE35B59D6F38ECEC80C77BC59", ":00000001FF"},
       QStringLiteral("ファームウェアイメージの 3 行目が不正です (チェックサムが合いません)。何も送信していません")},
      {"no start code",
       {"10000000736EE1C44FE35B59D6F38ECEC80C77BC58", ":00000001FF"},
       QStringLiteral("ファームウェアイメージの 1 行目が不正です (開始記号 ':' がありません)。何も送信していません")},
      {"not hex",
       {good, ":0000000XFF"},
       QStringLiteral("ファームウェアイメージの 2 行目が不正です (16 進数字でない文字があります)。何も送信していません")},
      {"short",
       {good, ":02000004", ":00000001FF"},
       QStringLiteral("ファームウェアイメージの 2 行目が不正です (長さが不正です)。何も送信していません")},
      {"no end-of-file record at the end",
       {good, good},
       QStringLiteral("ファームウェアイメージの 2 行目が不正です (最終行が終了レコードではありません)。何も送信していません")},
      {"end-of-file record in the middle",
       {good, ":00000001FF", good, ":00000001FF"},
       QStringLiteral("ファームウェアイメージの 2 行目が不正です (最終行より前に終了レコードがあります)。何も送信していません")},
      {"count",
       {good, ":0200000400"},
       QStringLiteral("ファームウェアイメージの 2 行目が不正です (バイト数が長さと合いません)。何も送信していません")},
      {"no image in the build, whatever Memo1 holds", {":00000001FF"}, kNoImage, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.withImage) Form1->Memo2->Clear();  // as in a build that embeds none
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
            (std::vector<QString>{kWarning, QStringLiteral("ロガーのローダーが応答しません。何も送信していません")}));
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
            (std::vector<QString>{kWarning, QStringLiteral("ロガーが更新の終了を確認しませんでした")}));
  EXPECT_EQ(Form1->FirmwareUploadActive, 0);
  EXPECT_EQ(Form1->Timer1->Interval(), 1000);
  EXPECT_FALSE(Form1->ApdComPort1->Open());
  QTest::qWait(100);
  const std::string sent = NewlyReceived();
  EXPECT_EQ(sent.substr(sent.size() - 2), "qs");  // no 'm'
}

TEST_F(FirmwareE2E, ThreeRefusalsInARowStopTheUploadAndErrIsShownOnce) {
  StartLoader();
  // Line 1 refused, line 2 taken, then lines 3, 4 and 5 refused.
  logger->WithLogger([](kova::sim::Logger& l) { l.options().loader_reject_lines = {1, 3, 4, 5}; });
  UseShortImage(10);
  const std::string line5 = Form1->Memo1->Line(5);
  Form1->Button39Click();
  ASSERT_TRUE(RunUntil([] { return Form1->FirmwareUploadActive == 0; }));
  EXPECT_EQ(ui.MessageTexts(),
            (std::vector<QString>{kWarning, QStringLiteral("err"),
                                  QStringLiteral("ロガーが 3 行続けて受け付けなかったため、ファームウェアの更新を中止しま"
                                                 "した (最後の行: 6 行目 %1)。更新は完了していません")
                                      .arg(QString::fromStdString(line5))}));
  EXPECT_EQ(ui.messages.back().icon, MsgIcon::Stop);
  EXPECT_FALSE(Form1->ApdComPort1->Open());
  EXPECT_EQ(Form1->Timer1->Interval(), 1000);
  EXPECT_TRUE(Form1->ProgressBar1->isHidden());
  EXPECT_EQ(LoaderLines().size(), 6u);  // nothing after the third refusal
  EXPECT_EQ(logger->Received().find("qs"), std::string::npos);
  EXPECT_EQ(Form1->Memo1->Count(), 11);  // the lines stay for another try
}

TEST_F(FirmwareE2E, BytesThatAreNoAnswerReleaseNoLine) {
  // The loader takes every line but says so only with a line end: no line
  // after the first may go out, until the watchdog gives the upload up.
  kova::Watchdog().exchange = std::chrono::milliseconds(500);
  StartLoader();
  logger->WithLogger([](kova::sim::Logger& l) { l.options().loader_good = "\r\n"; });
  UseShortImage(10);
  Form1->Button39Click();
  ASSERT_TRUE(RunUntil([] { return Form1->FirmwareUploadActive == 0; }));
  EXPECT_EQ(LoaderLines().size(), 1u);
  EXPECT_EQ(logger->Received().find("qs"), std::string::npos);
  EXPECT_EQ(ui.messages.size(), 2u);  // the warning, then the watchdog's
}

// The window only shows progress: the line field at reading pace, Memo2 not
// repainted, and no round trip through the window thread (the port answers
// the loader; the window sees the prompt and the end).
TEST_F(FirmwareE2E, TheWindowOnlyShowsProgress) {
  StartLoader();
  struct PaintCount : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) ++paints;
      return false;
    }
  } memo2;
  Form1->Memo2->installEventFilter(&memo2);
  for (QWidget* w : Form1->Memo2->findChildren<QWidget*>()) w->installEventFilter(&memo2);
  Form1->show();
  Form1->resize(893, 898);  // every control in view, Memo2 and Edit12 too
  ASSERT_TRUE(WaitUntil([&] { return memo2.paints > 0; }));
  UseShortImage(2000);
  int shown = 0;
  QObject::connect(Form1->Edit12, &QLineEdit::textChanged, [&] { ++shown; });
  memo2.paints = 0;
  int deliveries = 0;
  auto dispatch = Form1->ApdComPort1->OnTriggerAvail;
  Form1->ApdComPort1->OnTriggerAvail = [&](TApdComPort* cp, uint16_t count) {
    ++deliveries;
    dispatch(cp, count);
  };
  const Clock::time_point start = Clock::now();
  Form1->Button39Click();
  ASSERT_TRUE(UploadOver());
  EXPECT_EQ(LoaderLines().size(), 2000u);
  EXPECT_LE(deliveries, 5);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  EXPECT_LE(shown, ms / 33 + 3) << ms << " ms";
  EXPECT_EQ(memo2.paints, 0);
  // The end shows the last line sent.
  EXPECT_EQ(Form1->Edit12->Text(),
            QString::fromStdString(LoaderLines().back().text) + QStringLiteral("19992001"));
}

TEST_F(FirmwareE2E, WithoutAnImageStartRefusesAndSendsNothing) {
  StartSettled();
  Form1->Memo2->Clear();  // as in a build that embeds no image ("Update": above)
  ASSERT_FALSE(Form1->Button37->isHidden());
  const std::vector<std::string> reply = Form1->Memo1->Lines();
  Form1->Button37Click();
  EXPECT_EQ(ui.MessageTexts(), std::vector<QString>{kNoImage});
  EXPECT_EQ(ui.messages.at(0).icon, MsgIcon::Stop);
  EXPECT_TRUE(Form1->Button39->isHidden());
  EXPECT_EQ(Form1->Memo1->Lines(), reply);
  QTest::qWait(100);
  EXPECT_EQ(NewlyReceived(), "");
}

// The test image is linked into this test, never into the program that ships.
TEST(FirmwareImage, TheShippedProgramCarriesNoTestImage) {
  const QByteArray name = QByteArray::fromRawData(reinterpret_cast<const char*>(u"kova-test-image.hex"), 38);
  QByteArray bigEndianName;
  for (int i = 0; i < name.size(); i += 2) bigEndianName.append(name[i + 1]).append(name[i]);
  auto contents = [](const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  };
  const QByteArray self = contents(QStringLiteral("/proc/self/exe"));
  const QByteArray shipped = contents(QStringLiteral(KOVA_VIEW_BIN));
  ASSERT_FALSE(shipped.isEmpty());
  EXPECT_TRUE(self.contains(bigEndianName));  // the resource's name, as the program stores it
  EXPECT_FALSE(shipped.contains(bigEndianName));
  EXPECT_FALSE(shipped.contains(":10000000736EE1C44FE35B59D6F38ECEC80C77BC58"));
}

TEST(FirmwareImage, OnlyAStarOrAnExclamationMarkIsAnAnswer) {
  using kova::LoaderAnswer;
  const struct {
    const char* bytes;
    LoaderAnswer answer;
  } cases[] = {
      {"", LoaderAnswer::kNone},           {"\r\n", LoaderAnswer::kNone},    {"M#?x", LoaderAnswer::kNone},
      {"*", LoaderAnswer::kTaken},         {"**", LoaderAnswer::kTaken},       {"\r\n*\r\n", LoaderAnswer::kTaken},
      {"!", LoaderAnswer::kRefused},       {"!\r\n", LoaderAnswer::kRefused}, {"*!", LoaderAnswer::kTaken},
      {"!*", LoaderAnswer::kRefused},
  };
  for (const auto& c : cases) EXPECT_EQ(kova::ReadLoaderAnswer(c.bytes), c.answer) << c.bytes;
}
