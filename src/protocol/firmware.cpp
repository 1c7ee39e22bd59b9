// Firmware upload: "Start" puts the logger into its loader and copies the
// image into the reply area; "Update" sends it one line per answer.
//
// Stages: InLoader ("Start" was pressed) -> AwaitingPrompt ('e' went out) ->
// Sending (the port answers each answer with the next line, "qs" in place of
// the end-of-file record) -> AwaitingFinish (the logger's 'M') -> None ('m'
// went out). No wait is given up by the program: after a few quiet seconds
// the status text says what the update waits for and since when, and the
// person may stop it. A lost line ends it at once.
#include <QDateTime>
#include <QTimer>
#include <algorithm>

#include "app/application.h"
#include "base/codec.h"
#include "app/form1.h"
#include "app/globals.h"
#include "app/ui_seam.h"
#include "link/apd_com_port.h"
#include "protocol/firmware.h"
#include "protocol/intel_hex.h"
#include "protocol/upload_answers.h"

namespace {

using Clock = std::chrono::steady_clock;

// During an update the window looks this often; the progress bar follows at
// every look, Edit12 at every kLineEveryTicks-th.
constexpr int kShowIntervalMs = 33;
constexpr int kLineEveryTicks = 3;

const QString kNoImage =
    QStringLiteral("このプログラムにはファームウェアイメージが含まれていません。何も送信していません");
const QString kInLoader = QStringLiteral("ロガーはローダーにいます。");
const QString kAgain = QStringLiteral("「Update」を押すと更新を最初からやり直します。");

// The image's lines that are sent: all but the end-of-file record, which
// "qs" replaces (line 0 goes out even when it is the only one).
size_t DataLinesToSend(size_t imageLines) { return std::max<size_t>(imageLines, 2) - 1; }

QString WallClockOf(Clock::time_point t) {
  const auto ago = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t);
  return QDateTime::currentDateTime().addMSecs(-ago.count()).toString(QStringLiteral("HH:mm:ss"));
}

// "5, 9, qs" style list of refused lines (1-based; past the data lines: "qs").
QString RefusalList(const std::vector<int>& lines, int dataLines) {
  QStringList parts;
  for (int line : lines) parts << (line > dataLines ? QStringLiteral("qs") : QString::number(line));
  return parts.join(QStringLiteral(", "));
}

// The line of a closing message that names the refused lines; empty without any.
QString RefusalNote(const std::vector<int>& lines, int dataLines) {
  if (lines.empty()) return {};
  return QStringLiteral("\nロガーが受け付けなかった行 ('!'): %1 行目").arg(RefusalList(lines, dataLines));
}

}  // namespace

// ---------------------------------------------------------------- answers

void UploadAnswerReader::LineSent(size_t index) {
  std::lock_guard<std::mutex> lock(mu_);
  answers_.LineSent();
  inFlight_ = index;
  sentAt_ = Clock::now();
}

bool UploadAnswerReader::Answered(std::string_view read) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!answers_.Feed(read)) return false;
  if (answers_.Refused()) refusals_.push_back(inFlight_);
  return true;
}

std::vector<size_t> UploadAnswerReader::Refusals() const {
  std::lock_guard<std::mutex> lock(mu_);
  return refusals_;
}

UploadAnswerReader::Clock::time_point UploadAnswerReader::LastLineSentAt() const {
  std::lock_guard<std::mutex> lock(mu_);
  return sentAt_;
}

// ---------------------------------------------------------------- stages

void TForm1::SetUpdateStage(UpdateStage stage) {
  UpdateState = stage;
  FirmwareAwaitingPrompt = stage == UpdateStage::AwaitingPrompt ? 1 : 0;
  FirmwareUploadActive = stage == UpdateStage::Sending || stage == UpdateStage::AwaitingFinish ? 1 : 0;
  ShowStop(stage != UpdateStage::None);
  if (stage == UpdateStage::None) {
    ShowStatus(QString());
    if (FirmwareShowTimer != nullptr) FirmwareShowTimer->stop();
    return;
  }
  if (FirmwareShowTimer == nullptr) {
    FirmwareShowTimer = new QTimer(this);
    connect(FirmwareShowTimer, &QTimer::timeout, this, [this] { RunHandler([this] { UpdateTick(); }); });
  }
  if (!FirmwareShowTimer->isActive()) FirmwareShowTimer->start(kShowIntervalMs);
}

void TForm1::ShowStop(bool shown) {
  StopButton->setVisible(shown);
  if (shown) StopButton->raise();
}

bool TForm1::ProgressTextDue() {
  const auto now = Clock::now();
  if (now - ProgressTextAt < std::chrono::milliseconds(100)) return false;
  ProgressTextAt = now;
  return true;
}

void TForm1::ShowStatus(const QString& text) {
  if (StatusLabel->Caption() != text) StatusLabel->SetCaption(text);
}

void TForm1::Button37Click() {
  if (Connected == 0) return;
  // Without an image the logger must not even enter its loader.
  if (Memo2->Count() == 0) {
    Ui().Message(kNoImage, MsgIcon::Stop);
    return;
  }
  if (!Ui().Question(QStringLiteral("ロガーをファームウェア更新用のローダーに切り替えます。\n"
                                    "ロガーは更新が完了するまでローダーにとどまり、記録も設定もできません。\n"
                                    "続けますか？"))) {
    return;
  }
  Memo1->Clear();
  ApdComPort1->SetOpen(true);
  ApdComPort1->PutString(std::string_view("\x03\x06\x03\x06\x03", 5));
  Memo1->Reserve(static_cast<size_t>(Memo2->Count()));
  for (const std::string& line : Memo2->Lines()) Memo1->Add(line);
  Button39->setVisible(true);
  if (!LoaderHeld()) SetUpdateStage(UpdateStage::InLoader);
}

void TForm1::Button39Click() {
  // A second press while an upload runs would start it again in the middle.
  if (UpdateState != UpdateStage::None && UpdateState != UpdateStage::InLoader) return;
  if (Memo2->Count() == 0) {
    Ui().Message(kNoImage, MsgIcon::Stop);
    return;
  }
  // Nothing is sent unless every line is a valid record.
  if (Memo1->Count() == 0) {
    Ui().Message(QStringLiteral("送信するファームウェアの行がありません。何も送信していません"), MsgIcon::Stop);
    return;
  }
  if (auto bad = kova::CheckIntelHexImage(Memo1->Lines())) {
    Ui().Message(QStringLiteral("ファームウェアイメージの %1 行目が不正です (%2)。何も送信していません")
                     .arg(bad->lineNumber)
                     .arg(QString::fromStdString(bad->reason)),
                 MsgIcon::Stop);
    return;
  }
  Ui().Message(QStringLiteral("Do not Release or Power off until update completed"), MsgIcon::None);
  SavedTimerInterval = Timer1->Interval();
  Timer1->SetInterval(0);
  // The lines go out as Memo1 holds them now: a command that clears or
  // fills Memo1 during the upload changes nothing of what is sent.
  FirmwareLines = Memo1->Lines();
  FirmwareRefusedLines.clear();
  ApdComPort1->SetOpen(true);
  ApdComPort1->PutChar('e');
  // The loader answers 'e' with '#' (after erasing, which may take long);
  // the dispatcher hands the bytes to LoaderPromptBranch meanwhile.
  UpdateWaitSince = Clock::now();
  SetUpdateStage(UpdateStage::AwaitingPrompt);
}

// Bytes while the update waits for the loader's '#': what comes before it is
// dropped, and so is what came with it (it came before line 0 went out, so
// it answers nothing).
void TForm1::LoaderPromptBranch() {
  bool prompt = false;
  while (ApdComPort1->CharReady()) {
    if (ApdComPort1->GetChar() == '#') {
      prompt = true;
      break;
    }
  }
  if (!prompt) return;
  while (ApdComPort1->CharReady()) ApdComPort1->GetChar();
  StartSendingLines();
}

// Line 0 goes out now; the port sends each further line the moment the
// loader has answered the one before, and "qs" in place of the end-of-file
// record.
void TForm1::StartSendingLines() {
  const size_t dataLines = DataLinesToSend(FirmwareLines.size());
  std::vector<std::string> paced(FirmwareLines.begin(), FirmwareLines.begin() + static_cast<std::ptrdiff_t>(dataLines));
  paced.emplace_back("qs");
  FirmwareAnswers = std::make_unique<UploadAnswerReader>();
  ApdComPort1->StartPacedLines(std::move(paced), dataLines + 1, FirmwareAnswers.get());
  DataLineCount = static_cast<int>(FirmwareLines.size());
  FirmwareLineIndex = 1;
  ProgressBar1->SetMax(DataLineCount);
  ProgressBar1->SetPosition(0);
  ProgressBar1->setVisible(true);
  SetUpdateStage(UpdateStage::Sending);
  ShowUploadLine();
  ApdComPort1->SendNextPacedLine();
}

size_t TForm1::PacedDataLines() const { return DataLinesToSend(FirmwareLines.size()); }

// Takes over what the port did since the last look: the lines it sent, the
// refusals it saw; true when lines went out. When "qs" went out too, the
// update goes on to wait for the logger's 'M'.
bool TForm1::SyncUploadProgress() {
  if (UpdateState != UpdateStage::Sending || !FirmwareAnswers) return false;
  if (ApdComPort1->PacedLineOwed()) ApdComPort1->SendNextPacedLine();
  const std::vector<size_t> refusals = FirmwareAnswers->Refusals();
  if (refusals.size() > FirmwareRefusedLines.size()) {
    for (size_t i = FirmwareRefusedLines.size(); i < refusals.size(); ++i) {
      FirmwareRefusedLines.push_back(static_cast<int>(refusals[i]) + 1);
    }
  }
  const int sent = static_cast<int>(ApdComPort1->PacedLinesSent());
  if (sent <= FirmwareLineIndex) return false;
  const int lines = static_cast<int>(PacedDataLines());
  FirmwareLineIndex = std::min(sent, lines);
  if (sent > lines) {
    // "qs" has gone out in place of the end-of-file record. Timer1 stays
    // stopped until the 'M', so that no tick closes the port.
    ShowUploadLine();
    ProgressBar1->setVisible(false);
    Memo1->Clear();
    UpdateWaitSince = FirmwareAnswers->LastLineSentAt();
    SetUpdateStage(UpdateStage::AwaitingFinish);
  }
  return true;
}

// Each look of the update's timer: progress, the first refusal, and what the
// update waits for once the logger has been quiet for a while.
void TForm1::UpdateTick() {
  if (UpdateState == UpdateStage::None) return;
  SyncUploadProgress();
  if (UpdateState == UpdateStage::Sending) {
    const int index = FirmwareLineIndex - 1;
    if (index >= 0 && index < static_cast<int>(FirmwareLines.size())) ProgressBar1->SetPosition(index);
    if (++FirmwareShowTicks % kLineEveryTicks == 0 && FirmwareLineShown != FirmwareLineIndex) ShowUploadLine();
    UpdateWaitSince = FirmwareAnswers->LastLineSentAt();
  }
  const bool quiet = Clock::now() - UpdateWaitSince > kova::kUploadQuietNotice;
  QString text;
  switch (UpdateState) {
    case UpdateStage::None:
      return;
    case UpdateStage::InLoader:
      text = QStringLiteral("ローダー中。「Update」で更新を始めます");
      break;
    case UpdateStage::AwaitingPrompt:
      text = quiet ? QStringLiteral("ローダーの準備 ('#') 待ち (%1 から)").arg(WallClockOf(UpdateWaitSince))
                   : QStringLiteral("ローダーの準備を待っています");
      break;
    case UpdateStage::Sending:
      if (quiet) {
        text = QStringLiteral("%1 行目の応答待ち (%2 から)").arg(FirmwareLineIndex).arg(WallClockOf(UpdateWaitSince));
      } else if (!FirmwareRefusedLines.empty()) {
        // Told once while the update runs; the end names every refused line.
        text = QStringLiteral("err: %1 行目が拒否されました ('!')")
                   .arg(RefusalList({FirmwareRefusedLines.front()}, static_cast<int>(PacedDataLines())));
      } else {
        text = QStringLiteral("ファームウェアを送っています");
      }
      break;
    case UpdateStage::AwaitingFinish:
      text = quiet ? QStringLiteral("終了の確認 ('M') 待ち (%1 から)").arg(WallClockOf(UpdateWaitSince))
                   : QStringLiteral("終了の確認を待っています");
      break;
  }
  ShowStatus(text);
}

// Shows the line in flight: its text in Edit12 (after line 0 followed by its
// index and the line count) and its index on the progress bar.
void TForm1::ShowUploadLine() {
  const int index = FirmwareLineIndex - 1;
  if (index < 0 || index >= static_cast<int>(FirmwareLines.size())) return;
  ProgressBar1->SetPosition(index);
  const QString line = kova::FromCp932(FirmwareLines[static_cast<size_t>(index)]);
  Edit12->SetText(index == 0 ? line : line + QString::number(index) + QString::number(DataLineCount));
  FirmwareLineShown = FirmwareLineIndex;
}

// Bytes delivered while lines are sent or the 'M' is awaited. While lines
// are sent, only what the port could not handle itself comes here (a line it
// had no room to send); after "qs", every byte.
void TForm1::UploadBranch() {
  std::string bytes;
  while (ApdComPort1->CharReady()) bytes += ApdComPort1->GetChar();
  SyncUploadProgress();
  if (UpdateState != UpdateStage::AwaitingFinish) return;
  // The logger's 'M', with or without a line end after it.
  if (bytes.find('M') == std::string::npos) return;
  FinishUpdate();
}

void TForm1::FinishUpdate() {
  ApdComPort1->StopPacedLines();
  ApdComPort1->PutChar('m');
  const int sent = static_cast<int>(PacedDataLines());
  const std::vector<int> refused = FirmwareRefusedLines;
  FirmwareAnswers.reset();
  FirmwareLines.clear();
  SetUpdateStage(UpdateStage::None);
  Timer1->SetInterval(SavedTimerInterval > 0 ? SavedTimerInterval : 1000);
  Ui().Message(
      QStringLiteral("ファームウェアの更新が完了しました。%1 行を送り、ロガーが終了を確認しました。").arg(sent) +
          RefusalNote(refused, sent),
      refused.empty() ? MsgIcon::Information : MsgIcon::Stop);
}

void TForm1::EndUpdate(bool lineLost) {
  if (UpdateState == UpdateStage::None) return;
  SyncUploadProgress();
  const UpdateStage stage = UpdateState;
  const int dataLines = static_cast<int>(PacedDataLines());
  const int sent = stage == UpdateStage::Sending ? static_cast<int>(ApdComPort1->PacedLinesSent()) : 0;
  const std::vector<int> refused = FirmwareRefusedLines;
  ApdComPort1->StopPacedLines();
  ApdComPort1->SetOpen(false);
  FirmwareAnswers.reset();
  ProgressBar1->setVisible(false);
  const bool wasSending =
      stage == UpdateStage::AwaitingPrompt || stage == UpdateStage::Sending || stage == UpdateStage::AwaitingFinish;
  SetUpdateStage(UpdateStage::None);
  if (wasSending) Timer1->SetInterval(SavedTimerInterval);
  if (Timer1->Interval() == 0) Timer1->SetInterval(1000);
  if (stage == UpdateStage::AwaitingFinish) Memo1->Clear();

  QString text = lineLost ? QStringLiteral("ファームウェア更新中にロガーとの回線が切れました。")
                          : QStringLiteral("ファームウェアの更新を中止しました。");
  switch (stage) {
    case UpdateStage::None:
      return;
    case UpdateStage::InLoader:
      text = lineLost ? text + QStringLiteral("更新はまだ始めていません。")
                      : QStringLiteral("ファームウェアの更新を始めずに終えました。");
      text += kInLoader + QStringLiteral("更新するには「Update」を押してください。");
      break;
    case UpdateStage::AwaitingPrompt:
      text += QStringLiteral("ローダーの準備 ('#') を待っている間で、ファームウェアの行はまだ何も送っていません。") +
              kInLoader + kAgain;
      break;
    case UpdateStage::Sending:
      text += QStringLiteral("%1 行のうち %2 行を送りました。更新は完了していません。").arg(dataLines).arg(sent) +
              kInLoader + kAgain;
      break;
    case UpdateStage::AwaitingFinish:
      text += QStringLiteral(
                  "すべての行 (%1 行) と終了のコマンドを送りましたが、ロガーの終了の確認 ('M') は届いていません。"
                  "ロガーがローダーにいる場合は「Update」でやり直してください。")
                  .arg(dataLines);
      break;
  }
  FirmwareLines.clear();
  Ui().Message(text + RefusalNote(refused, dataLines), MsgIcon::Stop);
}

// "中止" and Escape: end the long work that runs.
void TForm1::StopButtonClick() {
  if (LoaderHeld()) {
    EndUpdate(false);
  } else if (OnlineLineIndex != 0) {
    StopOnlineCapture();
  } else if (DownloadActive != 0) {
    StopDownload();
  }
}
