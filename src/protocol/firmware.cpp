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

#include "base/codec.h"
#include "base/globals.h"
#include "protocol/firmware.h"
#include "protocol/intel_hex.h"
#include "protocol/upload_answers.h"
#include "session/logger_session.h"

namespace {

using Clock = std::chrono::steady_clock;

// During an update the session looks this often; the progress follows at
// every look, the line shown at every kLineEveryTicks-th.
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

void UploadAnswerReader::AfterPrompt(std::string_view with) {
  std::lock_guard<std::mutex> lock(mu_);
  answers_.AfterPrompt(with);
}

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

void LoggerSession::SetUpdateStage(UpdateStage stage) {
  UpdateState = stage;
  ShowStop(stage != UpdateStage::None);
  if (stage == UpdateStage::None) {
    ShowStatus(QString());
    if (FirmwareShowTimer != nullptr) FirmwareShowTimer->stop();
    return;
  }
  if (FirmwareShowTimer == nullptr) {
    FirmwareShowTimer = new QTimer(this);
    connect(FirmwareShowTimer, &QTimer::timeout, this, [this] { Guarded([this] { UpdateTick(); }); });
  }
  if (!FirmwareShowTimer->isActive()) FirmwareShowTimer->start(kShowIntervalMs);
}

void LoggerSession::ShowStop(bool shown) {
  StopShown = shown;
  events_.ShowSwitch(kova::Switch::StopButton, shown);
}

bool LoggerSession::ProgressTextDue() {
  const auto now = Clock::now();
  if (now - ProgressTextAt < std::chrono::milliseconds(100)) return false;
  ProgressTextAt = now;
  return true;
}

void LoggerSession::ShowStatus(const QString& text) {
  if (Value(kova::Shown::StatusText) != text) SetValue(kova::Shown::StatusText, text);
}

void LoggerSession::EnterLoader() {
  if (Connected == 0) return;
  // Without an image the logger must not even enter its loader.
  if (FirmwareImage.Count() == 0) {
    events_.Message(kNoImage, MsgIcon::Stop);
    return;
  }
  if (!events_.Question(QStringLiteral("ロガーをファームウェア更新用のローダーに切り替えます。\n"
                                    "ロガーは更新が完了するまでローダーにとどまり、記録も設定もできません。\n"
                                    "続けますか？"))) {
    return;
  }
  // The logger leaves whatever it was answering for its loader.
  DropStepInFlight();
  ReplyArea.Clear();
  ApdComPort1->SetOpen(true);
  ApdComPort1->PutString(std::string_view("\x03\x06\x03\x06\x03", 5));
  ReplyArea.Reserve(static_cast<size_t>(FirmwareImage.Count()));
  for (const std::string& line : FirmwareImage.Lines()) ReplyArea.Add(line);
  events_.ShowSwitch(kova::Switch::UpdateButton, true);
  if (!LoaderHeld()) SetUpdateStage(UpdateStage::InLoader);
}

kova::StepId LoggerSession::StartUpdate() {
  // A second press while an upload runs would start it again in the middle.
  if (UpdateState != UpdateStage::None && UpdateState != UpdateStage::InLoader) return 0;
  if (FirmwareImage.Count() == 0) {
    events_.Message(kNoImage, MsgIcon::Stop);
    return 0;
  }
  // Nothing is sent unless every line is a valid record.
  if (ReplyArea.Count() == 0) {
    events_.Message(QStringLiteral("送信するファームウェアの行がありません。何も送信していません"), MsgIcon::Stop);
    return 0;
  }
  if (auto bad = kova::CheckIntelHexImage(ReplyArea.Lines())) {
    events_.Message(QStringLiteral("ファームウェアイメージの %1 行目が不正です (%2)。何も送信していません")
                     .arg(bad->lineNumber)
                     .arg(QString::fromStdString(bad->reason)),
                 MsgIcon::Stop);
    return 0;
  }
  // Only the image the program carries reaches the loader.
  if (ReplyArea.Lines() != FirmwareImage.Lines()) {
    events_.Message(QStringLiteral("送信する行が、このプログラムの持つファームウェアイメージと一致しません。何も送信していません。"
                                   "「Start」からやり直してください"),
                    MsgIcon::Stop);
    return 0;
  }
  events_.Message(QStringLiteral("Do not Release or Power off until update completed"), MsgIcon::None);
  SavedTimerInterval = Timer1->Interval();
  Timer1->SetInterval(0);
  // The lines go out as the reply area holds them now: a command that clears
  // or fills it during the upload changes nothing of what is sent.
  FirmwareLines = ReplyArea.Lines();
  FirmwareRefusedLines.clear();
  ApdComPort1->SetOpen(true);
  ApdComPort1->PutChar('e');
  // The loader answers 'e' with '#' (after erasing, which may take long).
  kova::LoaderEraseStep& step = BeginStep<kova::LoaderEraseStep>();
  UpdateWaitSince = Clock::now();
  SetUpdateStage(UpdateStage::AwaitingPrompt);
  return step.Id();
}

// Line 0 goes out now; the port sends each further line the moment the
// loader has answered the one before, and "qs" in place of the end-of-file
// record.
void LoggerSession::StartSendingLines(std::string_view withPrompt) {
  const size_t dataLines = DataLinesToSend(FirmwareLines.size());
  std::vector<std::string> paced(FirmwareLines.begin(), FirmwareLines.begin() + static_cast<std::ptrdiff_t>(dataLines));
  paced.emplace_back("qs");
  FirmwareAnswers = std::make_unique<UploadAnswerReader>();
  FirmwareAnswers->AfterPrompt(withPrompt);
  BeginStep<kova::FirmwareLinesStep>();
  ApdComPort1->StartPacedLines(std::move(paced), dataLines + 1, FirmwareAnswers.get());
  DataLineCount = static_cast<int>(FirmwareLines.size());
  FirmwareLineIndex = 1;
  events_.ProgressTotal(DataLineCount);
  events_.ProgressAt(0);
  events_.ShowProgress(true);
  SetUpdateStage(UpdateStage::Sending);
  ShowUploadLine();
  ApdComPort1->SendNextPacedLine();
}

size_t LoggerSession::PacedDataLines() const { return DataLinesToSend(FirmwareLines.size()); }

// Takes over what the port did since the last look: the lines it sent, the
// refusals it saw; true when lines went out. When "qs" went out too, the
// update goes on to wait for the logger's 'M'.
bool LoggerSession::SyncUploadProgress() {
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
    events_.ShowProgress(false);
    ReplyArea.Clear();
    UpdateWaitSince = FirmwareAnswers->LastLineSentAt();
    SetUpdateStage(UpdateStage::AwaitingFinish);
  }
  return true;
}

// Each look of the update's timer: progress, the first refusal, and what the
// update waits for once the logger has been quiet for a while.
void LoggerSession::UpdateTick() {
  if (UpdateState == UpdateStage::None) return;
  if (step_ && step_->Kind() == kova::StepKind::FirmwareLines) static_cast<kova::FirmwareLinesStep&>(*step_).Sync();
  if (UpdateState == UpdateStage::Sending) {
    const int index = FirmwareLineIndex - 1;
    if (index >= 0 && index < static_cast<int>(FirmwareLines.size())) events_.ProgressAt(index);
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

// Shows the line in flight: its text (after line 0 followed by its
// index and the line count) and its index on the progress bar.
void LoggerSession::ShowUploadLine() {
  const int index = FirmwareLineIndex - 1;
  if (index < 0 || index >= static_cast<int>(FirmwareLines.size())) return;
  events_.ProgressAt(index);
  const QString line = kova::FromCp932(FirmwareLines[static_cast<size_t>(index)]);
  SetValue(kova::Shown::UploadLine,
           index == 0 ? line : line + QString::number(index) + QString::number(DataLineCount));
  FirmwareLineShown = FirmwareLineIndex;
}

void LoggerSession::FinishUpdate() {
  ApdComPort1->StopPacedLines();
  const int sent = static_cast<int>(PacedDataLines());
  const std::vector<int> refused = FirmwareRefusedLines;
  FirmwareAnswers.reset();
  FirmwareLines.clear();
  SetUpdateStage(UpdateStage::None);
  Timer1->SetInterval(SavedTimerInterval > 0 ? SavedTimerInterval : 1000);
  // The logger comes back from its loader and answers 'm' as ever: an
  // ordinary command, read as a reply.
  Send("m", true);
  events_.Message(
      QStringLiteral("ファームウェアの更新が完了しました。%1 行を送り、ロガーが終了を確認しました。").arg(sent) +
          RefusalNote(refused, sent),
      refused.empty() ? MsgIcon::Information : MsgIcon::Stop);
}

void LoggerSession::EndUpdate(bool lineLost) {
  if (UpdateState == UpdateStage::None) return;
  SyncUploadProgress();
  const UpdateStage stage = UpdateState;
  const int dataLines = static_cast<int>(PacedDataLines());
  const int sent = stage == UpdateStage::Sending ? static_cast<int>(ApdComPort1->PacedLinesSent()) : 0;
  const std::vector<int> refused = FirmwareRefusedLines;
  ApdComPort1->StopPacedLines();
  ApdComPort1->SetOpen(false);
  FirmwareAnswers.reset();
  events_.ShowProgress(false);
  const bool wasSending =
      stage == UpdateStage::AwaitingPrompt || stage == UpdateStage::Sending || stage == UpdateStage::AwaitingFinish;
  SetUpdateStage(UpdateStage::None);
  if (wasSending) Timer1->SetInterval(SavedTimerInterval);
  if (Timer1->Interval() == 0) Timer1->SetInterval(1000);
  if (stage == UpdateStage::AwaitingFinish) ReplyArea.Clear();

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
  events_.Message(text + RefusalNote(refused, dataLines), MsgIcon::Stop);
}

// "中止" and Escape: end the work in flight.
void LoggerSession::Stop() {
  if (step_) {
    step_->Stop();
  } else if (LoaderHeld()) {
    EndUpdate(false);
  }
}

bool LoggerSession::TransferRunning() const {
  if (!step_) return false;
  if (step_->Kind() == kova::StepKind::Download) return true;
  return step_->Kind() == kova::StepKind::Capture && Capture()->Streaming();
}

// ---------------------------------------------------------------- the update's steps

namespace kova {

LoaderEraseStep::LoaderEraseStep(LoggerSession& s) : SessionStep(s, StepKind::LoaderErase) { Wrote("e", false); }

// Bytes while the update waits for the loader's '#': what comes before it is
// dropped, and so is what came with it (it came before line 0 went out, so
// it answers nothing); the answers' framing starts from it.
void LoaderEraseStep::Deliver(uint16_t /*count*/) {
  LoggerSession& s = s_;
  bool prompt = false;
  while (s.ApdComPort1->CharReady()) {
    if (s.ApdComPort1->GetChar() == '#') {
      prompt = true;
      break;
    }
  }
  if (!prompt) return;
  s.NoteLineActivity();
  std::string with = "#";
  while (s.ApdComPort1->CharReady()) with += s.ApdComPort1->GetChar();
  End(StepEnd::Done);
  s.StartSendingLines(with);
}

void LoaderEraseStep::Stop() {
  s_.EndUpdate(false);
  End(StepEnd::Stopped);
}

void LoaderEraseStep::Lost() {
  s_.EndUpdate(true);
  End(StepEnd::LineLost);
}

FirmwareLinesStep::FirmwareLinesStep(LoggerSession& s) : SessionStep(s, StepKind::FirmwareLines) {}

// Bytes delivered while lines are sent: only what the port could not handle
// itself comes here (a line it had no room to send); the 'M' may come with
// the last answer.
void FirmwareLinesStep::Deliver(uint16_t /*count*/) {
  LoggerSession& s = s_;
  std::string bytes;
  while (s.ApdComPort1->CharReady()) bytes += s.ApdComPort1->GetChar();
  Sync();
  if (!Ended() || s.UpdateState != LoggerSession::UpdateStage::AwaitingFinish) return;
  if (bytes.find('M') != std::string::npos) {
    if (SessionStep* finish = s.StepInFlight(); finish != nullptr && finish->Kind() == StepKind::LoaderFinish) {
      static_cast<LoaderFinishStep&>(*finish).Confirmed();
    }
  }
}

void FirmwareLinesStep::Sync() {
  LoggerSession& s = s_;
  if (Ended()) return;
  s.SyncUploadProgress();
  if (s.UpdateState != LoggerSession::UpdateStage::AwaitingFinish) return;
  // "qs" has gone out: the loader's 'M' is awaited next.
  Wrote("qs", false);
  End(StepEnd::Done);
  s.BeginStep<LoaderFinishStep>();
}

void FirmwareLinesStep::Stop() {
  s_.EndUpdate(false);
  End(StepEnd::Stopped);
}

void FirmwareLinesStep::Lost() {
  s_.EndUpdate(true);
  End(StepEnd::LineLost);
}

LoaderFinishStep::LoaderFinishStep(LoggerSession& s) : SessionStep(s, StepKind::LoaderFinish) {}

// The logger's 'M', with or without a line end after it.
void LoaderFinishStep::Deliver(uint16_t /*count*/) {
  LoggerSession& s = s_;
  std::string bytes;
  while (s.ApdComPort1->CharReady()) bytes += s.ApdComPort1->GetChar();
  if (bytes.find('M') != std::string::npos) Confirmed();
}

void LoaderFinishStep::Confirmed() {
  s_.NoteLineActivity();
  End(StepEnd::Done);
  s_.FinishUpdate();
}

void LoaderFinishStep::Stop() {
  s_.EndUpdate(false);
  End(StepEnd::Stopped);
}

void LoaderFinishStep::Lost() {
  s_.EndUpdate(true);
  End(StepEnd::LineLost);
}

}  // namespace kova
