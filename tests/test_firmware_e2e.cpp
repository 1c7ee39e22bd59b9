// Firmware upload end to end: "Start" and "Update" against the emulator's
// loader, which checks every line it receives and answers it in one of the
// forms a loader may use.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <initializer_list>
#include <chrono>
#include <thread>

#include "app/hand_over.h"
#include "link/watchdog.h"
#include "support/emulator_app.h"

namespace {

const QString kWarning = QStringLiteral("Do not Release or Power off until update completed");
const QString kNoImage = QStringLiteral("このプログラムにはファームウェアイメージが含まれていません。何も送信していません");
const std::string kEntry = "\x03\x06\x03\x06\x03";

using Clock = std::chrono::steady_clock;

class FirmwareE2E : public EmulatorApp {
 protected:
  // Linked, then "Start" (and Yes to its question): the logger is in its
  // loader, Memo1 holds the image.
  void StartLoader() {
    StartSettled();
    ASSERT_FALSE(Form1->Button37->isHidden());  // the model check passed
    ui.questionAnswers.push_back(true);
    Form1->Button37Click();
    ASSERT_EQ(ui.questions.size(), 1u);
    ASSERT_FALSE(Form1->Button39->isHidden());
    ASSERT_TRUE(WaitUntil([this] {
      return logger->WithLogger([](kova::sim::Logger& l) { return l.mode() == kova::sim::Logger::Mode::kLoader; });
    }));
    EXPECT_EQ(NewlyReceived(), kEntry);
  }
  bool UploadOver(int ms = 20000) {
    return RunUntil(
        [this] {
          return Form1->Session->UpdateState == LoggerSession::UpdateStage::None && logger->Received().find("qsm") != std::string::npos;
        },
        ms);
  }
  // "Update", then until the lines go out (the loader's '#' came).
  void UpdateAndWaitForLines() {
    Form1->Button39Click();
    ASSERT_TRUE(RunUntil([] { return Form1->Session->UpdateState == LoggerSession::UpdateStage::Sending; }, 10000));
  }
  QString Completed(int lines) {
    return QStringLiteral("ファームウェアの更新が完了しました。%1 行を送り、ロガーが終了を確認しました。").arg(lines);
  }
  QString Status() { return Form1->StatusLabel->Caption(); }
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

TEST_F(FirmwareE2E, WholeImageGoesOutLineByLineAndARefusalIsToldOnceAndNamedAtTheEnd) {
  StartLoader();
  logger->WithLogger([](kova::sim::Logger& l) { l.options().loader_reject_lines = {5}; });
  const std::vector<std::string> image = Form1->Memo2->Lines();
  ASSERT_EQ(image.size(), 7064u);
  EXPECT_EQ(Form1->Memo1->Lines(), image);

  UpdateAndWaitForLines();
  EXPECT_EQ(Form1->Session->Timer1->Interval(), 0);
  EXPECT_EQ(Form1->Session->DataLineCount, 7064);
  EXPECT_EQ(Form1->ProgressBar1->Max(), 7064);
  EXPECT_FALSE(Form1->StopButton->isHidden());
  // A second press while the upload runs starts nothing.
  Form1->Button39Click();
  QString errShown;
  ASSERT_TRUE(RunUntil(
      [&] {
        if (Status().startsWith(QStringLiteral("err"))) errShown = Status();
        return Form1->Session->UpdateState == LoggerSession::UpdateStage::None;
      },
      20000))
      << LoaderLines().size() << " lines";

  const std::vector<kova::sim::LoaderLine> got = LoaderLines();
  ASSERT_EQ(got.size(), 7063u);  // lines 0 to 7062; the end-of-file record never
  for (size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i].text, image[i]) << i;
    ASSERT_EQ(got[i].error, i == 5 ? "rejected" : "") << i;
  }
  ASSERT_TRUE(WaitForReceived("qsm"));
  const std::string sent = logger->Received();
  EXPECT_EQ(sent.find(":00000001FF"), std::string::npos);
  EXPECT_EQ(sent.substr(sent.size() - 3), "qsm");
  // The refusal was told once while the upload ran, and the end names it.
  EXPECT_EQ(errShown, QStringLiteral("err: 6 行目が拒否されました ('!')"));
  EXPECT_EQ(ui.MessageTexts(), (std::vector<QString>{kWarning, Completed(7063) + QStringLiteral(
                                                                   "\nロガーが受け付けなかった行 ('!'): 6 行目")}));
  EXPECT_EQ(ui.messages.back().icon, MsgIcon::Stop);
  EXPECT_EQ(Form1->Edit12->Text(), QString::fromStdString(image[7062]) + QStringLiteral("70627064"));
  EXPECT_TRUE(Form1->ProgressBar1->isHidden());
  EXPECT_TRUE(Form1->StopButton->isHidden());
  EXPECT_EQ(Form1->Session->Timer1->Interval(), 1000);
  // The logger answers 'm' as usual again: its reply ends the exchange.
  ASSERT_TRUE(WaitUntil([] { return !Form1->Session->ApdComPort1->Open(); }));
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
  EXPECT_EQ(ui.MessageTexts(), (std::vector<QString>{kWarning, Completed(20)}));
}

TEST_F(FirmwareE2E, OneLineFinishesAtTheFirstAnswer) {
  StartLoader();
  Form1->Memo2->Clear();
  Form1->Memo2->Add(":00000001FF");
  Form1->Memo1->Clear();
  Form1->Memo1->Add(":00000001FF");
  UpdateAndWaitForLines();
  EXPECT_EQ(Form1->Edit12->Text(), QStringLiteral(":00000001FF"));
  ASSERT_TRUE(UploadOver());
  EXPECT_EQ(logger->Received().substr(kEntry.size() + 4), "e:00000001FFqsm");
  ASSERT_EQ(LoaderLines().size(), 1u);
  EXPECT_TRUE(LoaderLines()[0].ok);
}

// Every form of answer the loader may use, whole or in pieces, slow or with
// noise, releases one line per answer; the watchdog's silence (short here)
// gives none of the waits up.
TEST_F(FirmwareE2E, EveryFormOfAnswerCompletesTheUpdateOneLineInFlight) {
  using ms = std::chrono::milliseconds;
  struct Variant {
    const char* what;
    std::function<void(kova::sim::Options&)> set;
    std::vector<int> refused;  // 1-based, as the closing message names them
  } variants[] = {
      {"star", [](kova::sim::Options&) {}, {}},
      {"CR LF only", [](kova::sim::Options& o) { o.loader_good = "\r\n"; }, {}},
      {"OK CR LF", [](kova::sim::Options& o) { o.loader_good = "OK\r\n"; }, {}},
      {"OK | CR LF in two pieces",
       [](kova::sim::Options& o) {
         o.loader_good = "OK\r\n";
         o.loader_answer_split = 2;
       },
       {}},
      {"O | K CR LF in two pieces",
       [](kova::sim::Options& o) {
         o.loader_good = "OK\r\n";
         o.loader_answer_split = 1;
       },
       {}},
      {"star CR LF, refusals as '!' CR LF",
       [](kova::sim::Options& o) {
         o.loader_good = "*\r\n";
         o.loader_bad = "!\r\n";
         o.loader_reject_lines = {2, 3, 4, 5, 6};
       },
       {3, 4, 5, 6, 7}},
      {"a run of refusals", [](kova::sim::Options& o) { o.loader_reject_lines = {0, 1, 2, 3, 4, 5, 6, 7}; },
       {1, 2, 3, 4, 5, 6, 7, 8}},
      {"slow erase before the prompt, noise after it",
       [](kova::sim::Options& o) {
         o.loader_prompt_delay = ms(700);
         o.loader_prompt_tail = "*\r\n";
         o.loader_answer_delay = ms(20);
       },
       {}},
      {"slow answers, one very slow line",
       [](kova::sim::Options& o) {
         o.loader_answer_delay = ms(30);
         o.loader_slow_lines = {4};
         o.loader_slow_delay = ms(900);
       },
       {}},
      {"M with a line end", [](kova::sim::Options& o) { o.loader_finish = {{ms(10), "M\r\n"}}; }, {}},
      {"M after a long while", [](kova::sim::Options& o) { o.loader_finish = {{ms(900), "M"}}; }, {}},
      {"a CR trickling in between while a slow line awaits its answer",
       [](kova::sim::Options& o) {
         o.trickle_period = ms(50);
         o.loader_slow_lines = {4};
         o.loader_slow_delay = ms(900);
       },
       {}},
  };
  kova::Watchdog().quiet = ms(300);  // told early, never given up
  StartSettled();
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.what);
    logger->WithLogger([&](kova::sim::Logger& l) {
      l.options() = kova::sim::Options{};
      v.set(l.options());
    });
    ui.messages.clear();
    ui.questionAnswers.push_back(true);
    Form1->Button37Click();
    ASSERT_TRUE(WaitUntil([this] {
      return logger->WithLogger([](kova::sim::Logger& l) { return l.mode() == kova::sim::Logger::Mode::kLoader; });
    }));
    UseShortImage(12);
    const std::vector<std::string> lines = Form1->Memo1->Lines();
    NewlyReceived();
    Form1->Button39Click();
    ASSERT_TRUE(RunUntil([] { return Form1->Session->UpdateState == LoggerSession::UpdateStage::None; }, 20000));
    const std::vector<kova::sim::LoaderLine> got = LoaderLines();
    ASSERT_EQ(got.size(), 12u);
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].text, lines[i]) << i;
    EXPECT_EQ(logger->WithLogger([](kova::sim::Logger& l) { return l.LoaderOverlaps(); }), 0);
    ASSERT_TRUE(WaitForReceived("qsm"));
    QString expected = Completed(12);
    if (!v.refused.empty()) {
      QStringList names;
      for (int line : v.refused) names << QString::number(line);
      expected += QStringLiteral("\nロガーが受け付けなかった行 ('!'): %1 行目").arg(names.join(QStringLiteral(", ")));
    }
    EXPECT_EQ(ui.MessageTexts(), (std::vector<QString>{kWarning, expected}));
    EXPECT_EQ(Form1->Session->Timer1->Interval(), 1000);
    ASSERT_TRUE(WaitUntil([] { return !Form1->Session->ApdComPort1->Open(); }))
        << Form1->Session->Timer1->Interval() << " " << static_cast<int>(Form1->Session->UpdateState) << " " << Form1->Session->ReplyLength;
  }
}

TEST_F(FirmwareE2E, TheConfirmingMIsAnsweredAtOnce) {
  StartLoader();
  logger->WithLogger([](kova::sim::Logger& l) { l.options().loader_finish = {{std::chrono::milliseconds(0), "M"}}; });
  UseShortImage(3);
  EXPECT_LT(TimeFromQsToM(), std::chrono::milliseconds(500));
  EXPECT_EQ(Form1->Session->Timer1->Interval(), 1000);
}

TEST_F(FirmwareE2E, StartAsksFirstAndNoLeavesTheLoggerAlone) {
  StartSettled();
  ASSERT_FALSE(Form1->Button37->isHidden());
  const std::vector<std::string> reply = Form1->Memo1->Lines();
  Form1->Button37Click();  // no answer given: the default button, No
  ASSERT_EQ(ui.questions.size(), 1u);
  EXPECT_TRUE(ui.questions[0].contains(QStringLiteral("ローダー")));
  EXPECT_TRUE(Form1->Button39->isHidden());
  EXPECT_FALSE(Form1->Session->LoaderHeld());
  EXPECT_EQ(Form1->Memo1->Lines(), reply);
  QTest::qWait(100);
  EXPECT_EQ(NewlyReceived(), "");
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
    EXPECT_FALSE(Form1->Session->ApdComPort1->Open());
    EXPECT_EQ(Form1->Session->StepInFlight(), nullptr);
    EXPECT_EQ(Form1->Session->Timer1->Interval(), 1000);
  }
  QTest::qWait(100);
  EXPECT_EQ(NewlyReceived(), "");
}

// While the logger is in its loader nothing else reaches it: the buttons
// that would write are refused with a word, the supervision's ticks and the
// monitor wait; the normal mode is back when the update has ended.
TEST_F(FirmwareE2E, NothingElseReachesTheLoader) {
  StartLoader();
  int ticks = 0;
  QObject::connect(Form1->Session->Timer1, &TTimer::Timer, [&] { ++ticks; });
  Form1->Session->Timer1->SetInterval(20);
  ASSERT_TRUE(RunUntil([&] { return ticks >= 5; }));
  for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{Form1->Button8, Form1->Button30, Form1->Button10,
                                                                     Form1->Button37}) {
    b->click();
  }
  EXPECT_EQ(ui.messages.size(), 4u);
  EXPECT_TRUE(ui.messages.at(0).text.contains(QStringLiteral("ローダー")));
  EXPECT_EQ(Form1->Session->AxisMonitorActive, 0);
  // During the upload too.
  logger->WithLogger([](kova::sim::Logger& l) { l.options().loader_answer_delay = std::chrono::milliseconds(20); });
  UseShortImage(40);
  ui.messages.clear();
  UpdateAndWaitForLines();
  Form1->Button8->click();
  Form1->Button30->click();
  ASSERT_TRUE(UploadOver());
  // Only the loader's bytes went out: 'e', the lines, "qs", 'm'.
  std::string expected = "e";
  for (int i = 0; i < 40; ++i) expected += Form1->Memo2->Line(i);
  expected += "qsm";
  const std::string sent = NewlyReceived();
  EXPECT_EQ(sent.substr(0, expected.size()), expected);
  EXPECT_EQ(ui.messages.size(), 4u);  // the warning, two refusals, the end
  EXPECT_FALSE(Form1->Session->LoaderHeld());
  // The normal mode is back: "VER" reads the status as usual.
  ASSERT_TRUE(WaitUntil([] { return !Form1->Session->ApdComPort1->Open(); }));
  NewlyReceived();
  Form1->Button8->click();
  ASSERT_TRUE(WaitForReceived("p"));
}

// Only the image the program carries reaches the loader: from "Start" on,
// "FILE" is refused with a word, a file opened otherwise (a hand-over, the
// file argument) does not replace the lines, and "Update" checks that what
// it would send is the image it carries.
TEST_F(FirmwareE2E, NoFileReplacesTheLinesTheUpdateSends) {
  StartLoader();
  const std::vector<std::string> image = Form1->Memo1->Lines();
  QTemporaryDir dir;
  const QString other = dir.filePath(QStringLiteral("other.hex"));
  {
    QFile f(other);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(":10000000736EE1C44FE35B59D6F38ECEC80C77BC58\r\n:00000001FF\r\n");
  }
  ui.openAnswers.push_back(other);
  Form1->Button11->click();  // "FILE"
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_TRUE(ui.messages[0].text.contains(QStringLiteral("ローダー"))) << ui.messages[0].text.toStdString();
  kova::OpenFileAsGraph(other);  // as a hand-over or the file argument would
  EXPECT_EQ(Form1->Memo1->Lines(), image);
  // Lines put there by other means are not sent.
  Form1->Memo1->Clear();
  Form1->Memo1->Add(":10000000736EE1C44FE35B59D6F38ECEC80C77BC58");
  Form1->Memo1->Add(":00000001FF");
  NewlyReceived();
  ui.messages.clear();
  Form1->Button39Click();
  ASSERT_EQ(ui.MessageTexts().size(), 1u);
  EXPECT_TRUE(ui.messages[0].text.contains(QStringLiteral("ファームウェアイメージと一致しません")));
  QTest::qWait(100);
  EXPECT_EQ(NewlyReceived(), "");
  EXPECT_EQ(Form1->Session->UpdateState, LoggerSession::UpdateStage::InLoader);
}

// No wait of the upload ends by itself: after a few quiet seconds the status
// says what it waits for and since when; the person stops it and is told
// where the logger stands; "Update" starts it again.
TEST_F(FirmwareE2E, ASilentLoaderIsWaitedForUntilThePersonStops) {
  using ms = std::chrono::milliseconds;
  kova::Watchdog().quiet = ms(300);  // told early, never given up
  StartLoader();
  logger->WithLogger([](kova::sim::Logger& l) {
    l.options().loader_silent_from = 5;
    l.options().trickle_period = ms(200);  // noise that answers nothing
  });
  UseShortImage(10);
  UpdateAndWaitForLines();
  ASSERT_TRUE(RunUntil([this] { return Status().startsWith(QStringLiteral("6 行目の応答待ち (")); }, 8000))
      << Status().toStdString();
  EXPECT_EQ(LoaderLines().size(), 6u);
  EXPECT_EQ(Form1->Session->UpdateState, LoggerSession::UpdateStage::Sending);
  Form1->show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Form1));
  QTest::keyClick(Form1, Qt::Key_Escape);
  EXPECT_EQ(Form1->Session->UpdateState, LoggerSession::UpdateStage::None);
  EXPECT_EQ(ui.MessageTexts().back(),
            QStringLiteral("ファームウェアの更新を中止しました。10 行のうち 6 行を送りました。更新は完了していません。"
                           "ロガーはローダーにいます。「Update」を押すと更新を最初からやり直します。"));
  EXPECT_FALSE(Form1->Session->ApdComPort1->Open());
  EXPECT_EQ(Form1->Session->Timer1->Interval(), 1000);
  EXPECT_TRUE(Status().isEmpty());
  // "Update" again, with a loader that answers: the whole image goes out.
  logger->WithLogger([](kova::sim::Logger& l) {
    l.options().loader_silent_from.reset();
    l.options().trickle_period = ms(0);
  });
  UseShortImage(10);
  Form1->Button39Click();
  ASSERT_TRUE(UploadOver());
  EXPECT_EQ(ui.MessageTexts().back(), Completed(10));
}

// Stopped or unplugged in each stage, the message says where the update
// stood.
TEST_F(FirmwareE2E, StoppedOrUnpluggedInEachStageTellsTheTruth) {
  using ms = std::chrono::milliseconds;
  const QString inLoader = QStringLiteral("ロガーはローダーにいます。");
  const QString again = QStringLiteral("「Update」を押すと更新を最初からやり直します。");
  const QString erase = QStringLiteral("ローダーの準備 ('#') を待っている間で、ファームウェアの行はまだ何も送っていません。");
  const QString afterQs = QStringLiteral("すべての行 (5 行) と終了のコマンドを送りましたが、ロガーの終了の確認 ('M') は届いていません。"
                                         "ロガーがローダーにいる場合は「Update」でやり直してください。");
  const QString stopped = QStringLiteral("ファームウェアの更新を中止しました。");
  const QString lost = QStringLiteral("ファームウェア更新中にロガーとの回線が切れました。");
  struct Case {
    const char* what;
    std::function<void(kova::sim::Options&)> set;
    LoggerSession::UpdateStage stage;
    bool unplug;
    QString message;
  } cases[] = {
      {"stopped before Update", [](kova::sim::Options&) {}, LoggerSession::UpdateStage::InLoader, false,
       QStringLiteral("ファームウェアの更新を始めずに終えました。") + inLoader +
           QStringLiteral("更新するには「Update」を押してください。")},
      {"stopped during the erase", [](kova::sim::Options& o) { o.loader_prompt_delay = ms(60000); },
       LoggerSession::UpdateStage::AwaitingPrompt, false, stopped + erase + inLoader + again},
      {"unplugged during the erase", [](kova::sim::Options& o) { o.loader_prompt_delay = ms(60000); },
       LoggerSession::UpdateStage::AwaitingPrompt, true, lost + erase + inLoader + again},
      {"unplugged while lines go out", [](kova::sim::Options& o) { o.loader_silent_from = 3; },
       LoggerSession::UpdateStage::Sending, true,
       lost + QStringLiteral("5 行のうち 4 行を送りました。更新は完了していません。") + inLoader + again},
      {"unplugged after qs", [](kova::sim::Options& o) { o.loader_finish = {}; }, LoggerSession::UpdateStage::AwaitingFinish,
       true, lost + afterQs},
      {"stopped after qs", [](kova::sim::Options& o) { o.loader_finish = {}; }, LoggerSession::UpdateStage::AwaitingFinish,
       false, stopped + afterQs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartSettled();
    logger->WithLogger([&](kova::sim::Logger& l) {
      l.options() = kova::sim::Options{};
      c.set(l.options());
    });
    ui.questionAnswers.push_back(true);
    Form1->Button37Click();
    UseShortImage(5);
    if (c.stage != LoggerSession::UpdateStage::InLoader) Form1->Button39Click();
    ASSERT_TRUE(RunUntil([&] { return Form1->Session->UpdateState == c.stage; }, 8000));
    if (c.stage == LoggerSession::UpdateStage::Sending) {
      ASSERT_TRUE(RunUntil([] { return Form1->Session->ApdComPort1->PacedLinesSent() == 4; }, 8000));
    }
    ui.messages.clear();
    if (c.unplug) {
      logger->HangUp();
    } else {
      Form1->StopButton->click();
    }
    ASSERT_TRUE(RunUntil([] { return Form1->Session->UpdateState == LoggerSession::UpdateStage::None; }, 8000));
    EXPECT_EQ(ui.MessageTexts(), std::vector<QString>{c.message});
    EXPECT_FALSE(Form1->Session->ApdComPort1->Open());
    EXPECT_GT(Form1->Session->Timer1->Interval(), 0);
    EXPECT_TRUE(Form1->StopButton->isHidden());
    TearDown();
    SetUp();
  }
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
  memo2.paints = 0;
  UseShortImage(2000);  // Memo2 holds the shorter image: shown once more before the upload
  ASSERT_TRUE(WaitUntil([&] { return memo2.paints > 0; }));
  int shown = 0;
  QObject::connect(Form1->Edit12, &QLineEdit::textChanged, [&] { ++shown; });
  memo2.paints = 0;
  int deliveries = 0;
  auto dispatch = Form1->Session->ApdComPort1->OnTriggerAvail;
  Form1->Session->ApdComPort1->OnTriggerAvail = [&](ByteLink* cp, uint16_t count) {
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

