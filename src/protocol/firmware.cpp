// Firmware upload: "Start" puts the logger into its loader and copies the
// image into the reply area; "Update" sends it one line per answer.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>

#include "app/application.h"
#include "app/codec.h"
#include "app/form1.h"
#include "app/globals.h"
#include "app/ui_seam.h"
#include "link/apd_com_port.h"
#include "protocol/firmware.h"
#include "protocol/intel_hex.h"

namespace {

kova::UploadWaitLimits g_limits;

// During an upload the progress bar is refreshed this often, Edit12 at every
// kLineEveryTicks-th time.
constexpr qint64 kShowIntervalMs = 33;
constexpr int kLineEveryTicks = 3;
// The longest the window goes without painting while it waits for the prompt.
constexpr int kPromptPollMs = 10;

const QString kNoImage =
    QStringLiteral("このプログラムにはファームウェアイメージが含まれていません。何も送信していません");

// Checks `done` until it holds or `timeoutMs` have passed, each time bytes
// arrive (and at least every few milliseconds). The window keeps painting
// meanwhile and the port's deliveries run (the dispatcher leaves the bytes to
// `done`), but it takes no input, so no other handler runs into the upload
// (Timer1 is stopped or restored only afterwards).
template <class Done>
bool WaitFor(TApdComPort& port, Done done, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  for (;;) {
    if (done()) return true;
    if (clock.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    port.WaitForBytes(kPromptPollMs);
  }
}

// The image's lines that are sent: all but the end-of-file record, which
// "qs" replaces (line 0 goes out even when it is the only one).
size_t DataLinesToSend(size_t imageLines) { return std::max<size_t>(imageLines, 2) - 1; }

// Called on the port's reader thread with each read while lines are paced.
bool IsLoaderAcknowledgement(std::string_view read) {
  return kova::ReadLoaderAnswer(read) == kova::LoaderAnswer::kTaken;
}

}  // namespace

void kova::SetUploadWaitLimitsForTests(UploadWaitLimits limits) { g_limits = limits; }

kova::LoaderAnswer kova::ReadLoaderAnswer(std::string_view bytes) {
  for (char c : bytes) {
    if (c == '*') return LoaderAnswer::kTaken;
    if (c == '!') return LoaderAnswer::kRefused;
  }
  return LoaderAnswer::kNone;
}

void TForm1::Button37Click() {
  if (Connected == 0) return;
  // Without an image the logger must not even enter its loader.
  if (Memo2->Count() == 0) {
    Ui().Message(kNoImage, MsgIcon::Stop);
    return;
  }
  Memo1->Clear();
  ApdComPort1->SetOpen(true);
  ApdComPort1->PutString(std::string_view("\x03\x06\x03\x06\x03", 5));
  Memo1->Reserve(static_cast<size_t>(Memo2->Count()));
  for (const std::string& line : Memo2->Lines()) Memo1->Add(line);
  Button39->setVisible(true);
}

void TForm1::Button39Click() {
  // A second press while an upload runs would start it again in the middle.
  if (FirmwareUploadActive != 0 || FirmwareAwaitingPrompt != 0) return;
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
  // The lines go out as Memo1 holds them now (nothing can change it during
  // the wait below; a command that clears or fills Memo1 during the upload
  // changes nothing of what is sent). Copied now, so that line 0 follows the
  // prompt at once.
  std::vector<std::string> lines = Memo1->Lines();
  const size_t dataLines = DataLinesToSend(lines.size());
  std::vector<std::string> paced(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(dataLines));
  paced.emplace_back("qs");
  ApdComPort1->SetOpen(true);
  ApdComPort1->PutChar('e');
  // The loader answers 'e' with '#'; what comes before it is dropped. The
  // dispatcher leaves the bytes to this wait.
  FirmwareAwaitingPrompt = 1;
  const bool prompt = WaitFor(
      *ApdComPort1,
      [this] {
        while (ApdComPort1->CharReady()) {
          if (ApdComPort1->GetChar() == '#') return true;
        }
        return false;
      },
      g_limits.promptMs);
  FirmwareAwaitingPrompt = 0;
  if (!prompt) {
    ApdComPort1->SetOpen(false);
    Timer1->SetInterval(SavedTimerInterval);
    Ui().Message(QStringLiteral("ロガーのローダーが応答しません。何も送信していません"), MsgIcon::Stop);
    return;
  }
  // Line 0 goes out now; the port sends each further line the moment the
  // loader acknowledges the one before, and "qs" in place of the end-of-file
  // record. What is not a plain acknowledgement comes to UploadBranch.
  ApdComPort1->StartPacedLines(std::move(paced), dataLines + 1, IsLoaderAcknowledgement);
  ApdComPort1->SendNextPacedLine();
  FirmwareLines = std::move(lines);
  DataLineCount = static_cast<int>(FirmwareLines.size());
  FirmwareLineIndex = 1;
  ++FirmwareUploadRun;
  FirmwareRefusalsInARow = 0;
  FirmwareErrShown = false;
  ProgressBar1->SetMax(DataLineCount);
  ProgressBar1->SetPosition(0);
  ProgressBar1->setVisible(true);
  ShowUploadLine();
  FirmwareUploadActive = 1;
  if (FirmwareShowTimer == nullptr) {
    FirmwareShowTimer = new QTimer(this);
    connect(FirmwareShowTimer, &QTimer::timeout, this, [this] {
      if (FirmwareUploadActive != 0 && !AwaitingUploadConfirmation()) SyncUploadProgress();
      if (FirmwareUploadActive == 0 || AwaitingUploadConfirmation()) {
        FirmwareShowTimer->stop();
        return;
      }
      // The bar follows at every tick; the line's text, a text layout each
      // time and too fast to read anyway, at every third.
      const int index = FirmwareLineIndex - 1;
      if (index >= 0 && index < static_cast<int>(FirmwareLines.size())) ProgressBar1->SetPosition(index);
      if (++FirmwareShowTicks % kLineEveryTicks == 0 && FirmwareLineShown != FirmwareLineIndex) ShowUploadLine();
    });
  }
  FirmwareShowTimer->start(static_cast<int>(kShowIntervalMs));
}

size_t TForm1::PacedDataLines() const { return DataLinesToSend(FirmwareLines.size()); }

// Takes over the lines the port sent on acknowledgements since the last look;
// true when there were any. Each was an answer taken, so a run of refusals
// ended with it, and the line was alive. When "qs" went out too, the upload
// goes on to wait for the logger's 'M' (unless `finish` is false).
bool TForm1::SyncUploadProgress(bool finish) {
  const int sent = static_cast<int>(ApdComPort1->PacedLinesSent());
  if (sent <= FirmwareLineIndex) return false;
  const int lines = static_cast<int>(PacedDataLines());
  FirmwareLineIndex = std::min(sent, lines);
  FirmwareRefusalsInARow = 0;
  NoteLineActivity();
  if (sent > lines && finish) AfterLastLine();
  return true;
}

// "qs" has gone out in place of the end-of-file record.
void TForm1::AfterLastLine() {
  ShowUploadLine();
  ProgressBar1->setVisible(false);
  Memo1->Clear();
  FirmwareLines.clear();
  ApdComPort1->StopPacedLines();
  // The 'M' is looked for in the deliveries to come. Timer1 stays stopped
  // until then, so that no tick closes the port.
  QTimer::singleShot(g_limits.finishMs, this, [this, run = FirmwareUploadRun] {
    if (run != FirmwareUploadRun || !AwaitingUploadConfirmation()) return;
    RunHandler([this] {
      FirmwareUploadActive = 0;
      ApdComPort1->SetOpen(false);
      Timer1->SetInterval(SavedTimerInterval);
      Ui().Message(QStringLiteral("ロガーが更新の終了を確認しませんでした"), MsgIcon::Stop);
    });
  });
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

void TForm1::UploadBranch() {
  std::string bytes;
  while (ApdComPort1->CharReady()) bytes += ApdComPort1->GetChar();

  if (!AwaitingUploadConfirmation()) SyncUploadProgress();
  if (AwaitingUploadConfirmation()) {
    // After "qs": each delivery is one pass; a pass whose last byte is 'M' ends the wait.
    if (bytes.empty() || bytes.back() != 'M') return;
    FirmwareUploadActive = 0;
    Timer1->SetInterval(SavedTimerInterval);
    ApdComPort1->PutChar('m');
    return;
  }

  // Only an answer releases the next line; anything else leaves the line in flight.
  const kova::LoaderAnswer answer = kova::ReadLoaderAnswer(bytes);
  if (answer == kova::LoaderAnswer::kNone) return;
  if (answer == kova::LoaderAnswer::kTaken) {
    FirmwareRefusalsInARow = 0;
  } else if (++FirmwareRefusalsInARow >= kova::kRefusalsToStop) {
    // The loader keeps refusing: stop before more of the image goes astray.
    const int index = FirmwareLineIndex - 1;
    const QString line = kova::FromCp932(FirmwareLines[static_cast<size_t>(index)]);
    ShowUploadLine();
    FirmwareUploadActive = 0;
    FirmwareLines.clear();
    ProgressBar1->setVisible(false);
    ApdComPort1->SetOpen(false);
    Timer1->SetInterval(SavedTimerInterval);
    Ui().Message(QStringLiteral("ロガーが %1 行続けて受け付けなかったため、ファームウェアの更新を中止しました "
                                "(最後の行: %2 行目 %3)。更新は完了していません")
                     .arg(kova::kRefusalsToStop)
                     .arg(index + 1)
                     .arg(line),
                 MsgIcon::Stop);
    return;
  } else if (!FirmwareErrShown) {
    // Reported once per upload; the next line follows.
    FirmwareErrShown = true;
    ShowUploadLine();
    Ui().Message(QStringLiteral("err"), MsgIcon::None);
  }

  // The next line, or "qs" in place of the end-of-file record.
  ApdComPort1->SendNextPacedLine();
  if (FirmwareLineIndex < static_cast<int>(PacedDataLines())) {
    ++FirmwareLineIndex;
  } else {
    AfterLastLine();
  }
}
