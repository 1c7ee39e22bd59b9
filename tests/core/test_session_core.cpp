// The exchange with a logger in a program of the core alone: no windows, no
// QApplication, no pseudo-terminal, no thread of the link's. A LoggerSession
// on the emulator's in-memory line links, reads the status, downloads 72,020
// records and updates the firmware, as the window would have it do.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "base/codec.h"
#include "base/globals.h"
#include "base/kept_recordings.h"
#include "platform/registry.h"
#include "protocol/upload_answers.h"
#include "session/logger_session.h"
#include "sim/memory_link.h"
#include "sim/records.h"
#include "support/recorded_events.h"
#include "support/run_until.h"

namespace {

std::vector<std::string> ImageLines() {
  QFile f(QStringLiteral(":/firmware/kova-test-image.hex"));
  if (!f.open(QIODevice::ReadOnly)) return {};
  kova::TextLines lines;
  const QByteArray bytes = f.readAll();
  lines.SetTextBytes(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
  return lines.Lines();
}

class SessionCore : public ::testing::Test {
 protected:
  void SetUp() override {
    kova::SetKeptRootForTests(kept_.path());
    registry_.SetKey(kSerialCommKey, {{"\\Device\\VCP0", "COM1"}});
    registry_.SetKey(kLoggerKey, {{"FriendlyName", "USB Serial Port (COM1)"}});
    Registry = &registry_;
  }
  void TearDown() override { Registry = nullptr; }

  // A session on a logger that holds `plan`, linked: the automatic connect
  // of the first tick answered, and both status requests.
  void StartLinked(const kova::sim::RecordPlan& plan) {
    kova::sim::Options options;
    options.records = plan;
    auto link = std::make_unique<kova::sim::MemoryLink>(options);
    logger_ = link.get();
    session_ = std::make_unique<LoggerSession>(std::move(link), events_);
    session_->Start();
    ASSERT_TRUE(RunUntil([&] {
      return session_->LinkUp == 1 && !session_->ApdComPort1->Open() && logger_->Received() == "mmpp";
    })) << logger_->Received();
  }

  QTemporaryDir kept_;
  MemoryRegistry registry_;
  RecordedEvents events_;
  kova::sim::MemoryLink* logger_ = nullptr;
  std::unique_ptr<LoggerSession> session_;
};

TEST_F(SessionCore, ADownloadOf72020RecordsIsListedAsTheIndependentDecoderHasIt) {
  kova::sim::RecordPlan plan;
  plan.count = 72020;
  plan.step = std::chrono::milliseconds(10'000);
  plan.fifth = true;
  plan.repeat_at = {5, 40'000};  // two records that do not run forward: marked
  StartLinked(plan);
  const QString year = session_->Value(kova::Shown::StartYear);
  ASSERT_EQ(year, QStringLiteral("2010"));

  session_->StartDownload(kova::kDownloadD);
  ASSERT_TRUE(RunUntil([&] { return !session_->DownloadActive() && !session_->ApdComPort1->Open(); }));

  std::vector<std::string> want = {"Start Year=2010 @1G=10", "date time,x(G),y(G),z(G),temperature(C)"};
  const std::string marker = kova::Cp932("//↓Irregular Record //");
  for (const auto& r : kova::sim::ExpectedDataLines(plan, false, 2010)) {
    if (r.irregular) want.push_back(marker);
    want.push_back(r.line);
  }
  const std::vector<std::string>& got = session_->ReplyArea.Lines();
  ASSERT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want);
  EXPECT_EQ(session_->DataLineCount, 72020);
  EXPECT_EQ(events_.dataSets, 1);
  EXPECT_EQ(events_.shown[kova::Shown::Information].left(9), QStringLiteral("72020rec "));
  // Kept as listed, as the window keeps it.
  ASSERT_FALSE(session_->LastKeptPath.isEmpty());
  QFile kept(session_->LastKeptPath);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll().count('\n'), static_cast<qsizetype>(want.size()));
  // The two irregular records are told once, the counts agree with the
  // logger's announcement: only "時間不整合".
  ASSERT_EQ(events_.messages.size(), 1u);
  EXPECT_EQ(events_.messages[0].text, QStringLiteral("時間不整合"));
  EXPECT_TRUE(events_.errors.empty());
}

TEST_F(SessionCore, AWholeFirmwareImageGoesToTheLoaderLineByLine) {
  kova::sim::RecordPlan plan;
  plan.count = 10;
  StartLinked(plan);
  const std::vector<std::string> image = ImageLines();
  ASSERT_GT(image.size(), 1000u);
  for (const std::string& line : image) session_->FirmwareImage.Add(line);

  session_->EnterLoader();  // "Start": asked, answered yes
  ASSERT_EQ(session_->UpdateState, LoggerSession::UpdateStage::InLoader);
  ASSERT_TRUE(session_->ReplyArea.Lines() == image);
  session_->StartUpdate();  // "Update"
  ASSERT_TRUE(RunUntil([&] { return session_->UpdateState == LoggerSession::UpdateStage::None; }, 60000));

  const auto& received = logger_->logger().LoaderLines();
  ASSERT_EQ(received.size(), image.size() - 1);  // every data line; "qs" ends it in place of the end record
  for (size_t i = 0; i < received.size(); ++i) {
    ASSERT_EQ(received[i].text, image[i]) << "line " << i;
    ASSERT_TRUE(received[i].ok) << "line " << i << ": " << received[i].error;
  }
  ASSERT_FALSE(events_.messages.empty());
  EXPECT_EQ(events_.messages.back().text,
            QStringLiteral("ファームウェアの更新が完了しました。%1 行を送り、ロガーが終了を確認しました。")
                .arg(image.size() - 1));
  EXPECT_EQ(events_.messages.back().icon, MsgIcon::Information);
  EXPECT_EQ(logger_->Received().back(), 'm');  // the 'M' answered
  EXPECT_TRUE(events_.errors.empty());
}

// Steps a front end could ask at the wrong time leave the session usable:
// a download while the logger is in its loader writes nothing, and a
// download stopped after its line closed ends at once.
TEST_F(SessionCore, ADownloadNeverReachesTheLoaderAndAStopOnAClosedLineEndsAtOnce) {
  kova::sim::RecordPlan plan;
  plan.count = 5000;
  StartLinked(plan);
  for (const std::string& line : ImageLines()) session_->FirmwareImage.Add(line);
  session_->EnterLoader();
  const std::string before = logger_->Received();
  session_->StartDownload(kova::kDownloadG);
  EXPECT_FALSE(session_->DownloadActive());
  EXPECT_EQ(logger_->Received(), before);
  session_->Stop();  // the update ends where it stands
  ASSERT_FALSE(session_->LoaderHeld());

  // A logger out of its loader again.
  session_.reset();
  StartLinked(plan);
  logger_->logger().options().faults.push_back(*kova::sim::ParseFault("stall=forever@2000"));
  session_->StartDownload(kova::kDownloadG);
  ASSERT_TRUE(RunUntil([&] { return session_->ReceivedRecordLines > 0; }));
  session_->ApdComPort1->SetOpen(false);
  session_->Stop();
  EXPECT_FALSE(session_->TransferRunning());
  EXPECT_EQ(session_->Timer1->Interval(), 1000);
  EXPECT_TRUE(events_.errors.empty());
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
