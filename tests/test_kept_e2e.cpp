// Nothing a person records is lost: every download and capture is kept
// automatically before it is shown, long work can be stopped and keeps what
// arrived, a transfer is not disturbed by other commands, and closing the
// window while one runs asks first.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "sim/records.h"
#include "support/emulator_app.h"

namespace {

// The capture in flight has the answer to its 'n'.
bool ValuesAnswered() {
  const kova::CaptureStep* c = Form1->Session->Capture();
  return c != nullptr && c->ValuesAnswered();
}

using namespace std::chrono_literals;

class KeptE2E : public EmulatorApp {
 protected:
  // The bytes "保存" would write for what Memo1 holds now.
  QByteArray SavedBytes() const {
    QByteArray bytes;
    for (const std::string& line : Form1->Memo1->Lines()) bytes += QByteArray::fromStdString(line) + "\r\n";
    return bytes;
  }
  static QByteArray FileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  QString KeptFolder() const { return QDir(kova::KeptRoot()).filePath(QStringLiteral("001")); }
  void StallDownloadAfter(long bytes, long ms) {
    logger->WithLogger([&](kova::sim::Logger& l) {
      kova::sim::Fault f;
      f.kind = kova::sim::Fault::Kind::kStall;
      f.commands = "D";
      f.arg = ms;
      f.at = bytes;
      l.options().faults = {f};
    });
  }
  void StartCapture(const QString& seconds) {
    ui.inputAnswers = {seconds};
    ui.whileInputOpen = [this] {
      EXPECT_TRUE(WaitUntil([] { return Form1->Memo1->Count() == 1 && ValuesAnswered(); }));
    };
    Form1->Session->Timer1->SetInterval(60000);
    Form1->Button40Click();
    ASSERT_EQ(Form1->Session->OnlineLineIndex(), 1);
  }
};

}  // namespace

// A download and a capture are each kept, byte for byte as "保存" would
// write them, in <root>/<ID>/ with the date and time in the name, and the
// status says where.
TEST_F(KeptE2E, DownloadsAndCapturesAreKeptBeforeTheyAreShown) {
  StartSettled();
  Form1->Button30Click();
  ASSERT_TRUE(RunUntil([] { return !Form1->Session->DownloadActive(); }, 10000));
  const QString download = Form1->Session->LastKeptPath;
  EXPECT_EQ(QFileInfo(download).absolutePath(), KeptFolder());
  EXPECT_TRUE(QFileInfo(download).fileName().startsWith(QStringLiteral("KOVA001-")));
  EXPECT_TRUE(download.endsWith(QStringLiteral(".csv")));
  EXPECT_EQ(FileBytes(download), SavedBytes());
  EXPECT_EQ(Form1->StatusLabel->Caption(), QStringLiteral("自動保存: ") + QFileInfo(download).fileName());
  EXPECT_EQ(Form1->StatusLabel->toolTip(), QDir::toNativeSeparators(download));
  EXPECT_TRUE(Form1->StopButton->isHidden());
  EXPECT_TRUE(ui.messages.empty());
  // "FILE" offers the folder of the kept recordings and starts in it.
  Form1->Button11Click();
  ASSERT_EQ(ui.openRequests.size(), 1u);
  EXPECT_EQ(ui.openRequests[0].startFolder, KeptFolder());
  EXPECT_EQ(ui.openRequests[0].places, QStringList{kova::KeptRoot()});

  // A second download within the same second gets a name of its own.
  ASSERT_TRUE(WaitUntil([] { return !Form1->Session->ApdComPort1->Open(); }));
  Form1->Button30Click();
  ASSERT_TRUE(RunUntil([] { return !Form1->Session->DownloadActive(); }, 10000));
  EXPECT_NE(Form1->Session->LastKeptPath, download);
  EXPECT_EQ(FileBytes(download), FileBytes(Form1->Session->LastKeptPath));

  ASSERT_TRUE(WaitUntil([] { return !Form1->Session->ApdComPort1->Open(); }));
  StartCapture(QStringLiteral("5"));
  ASSERT_TRUE(RunUntil([] { return Form1->Session->OnlineLineIndex() == 0; }, 15000));
  const QString capture = Form1->Session->LastKeptPath;
  EXPECT_TRUE(QFileInfo(capture).fileName().startsWith(QStringLiteral("KOVA001-online-")));
  EXPECT_EQ(FileBytes(capture), SavedBytes());
  EXPECT_EQ(Form1->Memo1->Count(), 2 + 999 + 1);
}

// Neither the folder of the kept recordings nor the person's own folder
// elsewhere can be made: the recording is still listed, and the one message
// says it was not kept and how to save it.
TEST_F(KeptE2E, ARecordingThatCannotBeKeptIsToldAndStillListed) {
  for (const QString& folder : {kova::KeptRoot(), kova::KeptElsewhereRoot()}) {
    QFile blocker(folder);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(folder).absolutePath()));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));  // a file where the folder belongs
  }
  StartSettled();
  Form1->Button30Click();
  ASSERT_TRUE(RunUntil([] { return !Form1->Session->DownloadActive(); }, 10000));
  EXPECT_EQ(Form1->Memo1->Count(), 2 + 1000);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_TRUE(ui.messages[0].text.startsWith(QStringLiteral("自動保存できませんでした (")))
      << ui.messages[0].text.toStdString();
  EXPECT_TRUE(ui.messages[0].text.endsWith(QStringLiteral("「保存」で保存してください。")));
  EXPECT_EQ(ui.messages[0].icon, MsgIcon::Stop);
  EXPECT_EQ(Form1->StatusLabel->Caption(), QStringLiteral("自動保存できませんでした"));
}

// Documents in a folder shared as /tmp is, where another account made
// KOVA-VIEW/001 a link to a folder of its own: the window's copy never goes
// there, but to the person's own folder elsewhere.
TEST_F(KeptE2E, AnotherAccountsLinkOnTheWayIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "another account's link needs root to make";
  const QString shared = QFileInfo(kova::KeptRoot()).absolutePath();
  const QString theirs = QDir(shared).filePath(QStringLiteral("theirs"));
  ASSERT_EQ(::chmod(shared.toLocal8Bit().constData(), 01777), 0);
  ASSERT_TRUE(QDir().mkpath(theirs) && QDir().mkpath(kova::KeptRoot()));
  ASSERT_TRUE(QFile::link(theirs, KeptFolder()));
  for (const QString& path : {theirs, KeptFolder()}) {
    ASSERT_EQ(::lchown(path.toLocal8Bit().constData(), 65534, 65534), 0);
  }
  StartSettled();
  Form1->Button30Click();
  ASSERT_TRUE(RunUntil([] { return !Form1->Session->DownloadActive(); }, 10000));
  const QString kept = Form1->Session->LastKeptPath;
  EXPECT_EQ(QFileInfo(kept).absolutePath(), QDir(kova::KeptElsewhereRoot()).filePath(QStringLiteral("001")));
  EXPECT_EQ(FileBytes(kept), SavedBytes());
  EXPECT_TRUE(QDir(theirs).isEmpty());
  EXPECT_EQ(Form1->StatusLabel->toolTip(), QDir::toNativeSeparators(kept));
  // The closing message says where the copy went, and why not where it belongs.
  ASSERT_FALSE(ui.messages.empty());
  EXPECT_TRUE(ui.messages.back().text.contains(QDir::toNativeSeparators(kept))) << ui.messages.back().text.toStdString();
}

// While a download runs, the buttons that would write to the logger are
// refused with a word; the progress shows the count and the announced total;
// "中止" lists and keeps what arrived and drops the rest of the answer up to
// the logger's prompt, so that the next command starts clean.
TEST_F(KeptE2E, ADownloadIsNotDisturbedAndCanBeStopped) {
  logger->WithLogger([](kova::sim::Logger& l) { l.options().records.count = 3000; });
  StartSettled();
  Form1->Button8Click();  // "VER": the status announces 3000 records
  ASSERT_TRUE(RunUntil([] { return !Form1->Session->ApdComPort1->Open() && Form1->Session->AnnouncedRecordCount.has_value(); }));
  StallDownloadAfter(30000, 1500);
  NewlyReceived();
  Form1->Button30Click();
  ASSERT_TRUE(RunUntil([] { return Form1->Session->ReceivedRecordLines > 500; }));
  EXPECT_TRUE(Form1->StatusLabel->Caption().startsWith(QStringLiteral("受信中: ")));
  EXPECT_TRUE(Form1->StatusLabel->Caption().endsWith(QStringLiteral(" / 3000 件")));
  EXPECT_FALSE(Form1->StopButton->isHidden());
  Form1->Button8->click();   // "VER"
  Form1->Button10->click();  // "モニタ"
  EXPECT_EQ(ui.messages.size(), 2u);
  EXPECT_EQ(ui.messages[0].text,
            QStringLiteral("ダウンロード中です。終わるか「中止」を押すまで、この操作はできません。"));

  ui.messages.clear();
  Form1->StopButton->click();
  const int listed = Form1->Session->DataLineCount;
  EXPECT_GT(listed, 500);
  EXPECT_LT(listed, 3000);
  EXPECT_FALSE(Form1->Session->DownloadActive());
  EXPECT_EQ(Form1->Memo1->Count(), 2 + listed);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text,
            QStringLiteral("ダウンロードを中止しました。ロガーが知らせた記録 3000 件のうち、受信できたのは %1 件です。"
                           "受信した記録を一覧にしました。")
                .arg(listed));
  EXPECT_EQ(ui.messages[0].icon, MsgIcon::Information);
  EXPECT_EQ(FileBytes(Form1->Session->LastKeptPath), SavedBytes());
  // The rest of the answer is read and dropped up to the prompt.
  ASSERT_TRUE(RunUntil([] { return !Form1->Session->ApdComPort1->Open(); }, 10000));
  EXPECT_EQ(Form1->Memo1->Count(), 2 + listed);
  EXPECT_TRUE(Form1->StopButton->isHidden());
  EXPECT_EQ(Form1->StatusLabel->Caption(), QStringLiteral("自動保存: ") + QFileInfo(Form1->Session->LastKeptPath).fileName());
  EXPECT_EQ(NewlyReceived(), "D");  // nothing went out in the middle
  // The next command starts clean.
  Form1->Button8Click();
  ASSERT_TRUE(RunUntil([] { return !Form1->Session->ApdComPort1->Open(); }));
  EXPECT_EQ(Form1->Memo1->Line(0).rfind("TKS-300", 0), 0u) << Form1->Memo1->Line(0);
}

// A capture stopped with Escape ends its stream with the blank at once and
// lists and keeps the lines that arrived; nothing else is sent meanwhile.
TEST_F(KeptE2E, ACaptureIsNotDisturbedAndEscapeStopsIt) {
  StartSettled();
  Form1->show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Form1));
  StartCapture(QStringLiteral("60"));
  ASSERT_TRUE(RunUntil([] { return Form1->Session->OnlineLineIndex() > 300; }, 10000));
  EXPECT_TRUE(Form1->StatusLabel->Caption().endsWith(QStringLiteral(" / 12000 行")));
  NewlyReceived();
  Form1->Button8->click();  // "VER": refused
  EXPECT_EQ(ui.messages.back().text,
            QStringLiteral("オンラインデータ取得中です。終わるか「中止」を押すまで、この操作はできません。"));
  ui.messages.clear();
  QTest::keyClick(Form1, Qt::Key_Escape);
  EXPECT_EQ(Form1->Session->OnlineLineIndex(), 0);
  ASSERT_EQ(ui.messages.size(), 1u);
  const int listed = Form1->Memo1->Count() - 3;
  EXPECT_GE(listed, 300);
  EXPECT_EQ(ui.messages[0].text,
            QStringLiteral("オンラインデータ取得を中止しました。受信した %1 行を一覧にしました。").arg(listed));
  EXPECT_EQ(FileBytes(Form1->Session->LastKeptPath), SavedBytes());
  EXPECT_TRUE(Form1->Memo1->Line(Form1->Memo1->Count() - 1).rfind("End=>", 0) == 0);
  ASSERT_TRUE(WaitUntil([this] { return !logger->WithLogger([](kova::sim::Logger& l) { return l.Streaming(); }); }));
  EXPECT_EQ(NewlyReceived(), " ");
}

// Closing the window while a download or an update runs asks first and says
// what would be lost; No keeps the window and the work going.
TEST_F(KeptE2E, ClosingDuringLongWorkAsksFirst) {
  logger->WithLogger([](kova::sim::Logger& l) { l.options().records.count = 3000; });
  StartSettled();
  Form1->show();
  StallDownloadAfter(3000, 1500);
  Form1->Button30Click();
  ASSERT_TRUE(RunUntil([] { return Form1->Session->ReceivedRecordLines > 50; }));
  Form1->close();  // no answer given: No
  ASSERT_EQ(ui.questions.size(), 1u);
  EXPECT_EQ(ui.questions[0],
            QStringLiteral("ダウンロード中です。閉じると受信中の記録は保存されません。\n閉じますか？"));
  EXPECT_TRUE(Form1->isVisible());
  EXPECT_TRUE(Form1->Session->DownloadActive());
  Form1->StopButton->click();

  ASSERT_TRUE(RunUntil([] { return !Form1->Session->ApdComPort1->Open(); }, 10000));
  ui.questionAnswers = {true};
  Form1->Button37Click();  // "Start": the logger in its loader
  ASSERT_TRUE(Form1->Session->LoaderHeld());
  Form1->close();  // No
  ASSERT_EQ(ui.questions.size(), 3u);
  EXPECT_TRUE(ui.questions[2].contains(QStringLiteral("ローダーにとどまり"))) << ui.questions[2].toStdString();
  EXPECT_TRUE(Form1->isVisible());
  ui.questionAnswers = {true};
  Form1->close();  // Yes
  EXPECT_FALSE(Form1->isVisible());
}
