// Firmware upload: "Start" puts the logger into its loader and copies the
// image into the reply area; "Update" sends it one line per answer.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include "app/codec.h"
#include "app/form1.h"
#include "app/globals.h"
#include "app/ui_seam.h"
#include "link/apd_com_port.h"
#include "protocol/firmware.h"
#include "protocol/intel_hex.h"

namespace {

kova::UploadWaitLimits g_limits;

// Polls `done` until it holds or `timeoutMs` have passed. The window keeps
// painting meanwhile, but takes no input, so no other handler runs into the
// upload (Timer1 is stopped or restored only afterwards).
template <class Done>
bool WaitFor(Done done, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  for (;;) {
    if (done()) return true;
    if (clock.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    QThread::msleep(1);
  }
}

}  // namespace

void kova::SetUploadWaitLimitsForTests(UploadWaitLimits limits) { g_limits = limits; }

void TForm1::Button37Click() {
  if (Connected == 0) return;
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
  // Nothing is sent unless every line is a valid record.
  if (Memo1->Count() == 0) {
    Ui().Message(QStringLiteral("There are no firmware lines to send"), MsgIcon::Stop);
    return;
  }
  if (auto bad = kova::CheckIntelHexImage(Memo1->Lines())) {
    Ui().Message(QStringLiteral("The firmware image is refused at line %1: %2; nothing was sent")
                     .arg(bad->lineNumber)
                     .arg(QString::fromStdString(bad->reason)),
                 MsgIcon::Stop);
    return;
  }
  Ui().Message(QStringLiteral("Do not Release or Power off until update completed"), MsgIcon::None);
  SavedTimerInterval = Timer1->Interval();
  Timer1->SetInterval(0);
  ApdComPort1->SetOpen(true);
  ApdComPort1->PutChar('e');
  // The loader answers 'e' with '#'; what comes before it is dropped. The
  // dispatcher leaves the bytes to this wait.
  FirmwareAwaitingPrompt = 1;
  const bool prompt = WaitFor(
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
    Ui().Message(QStringLiteral("The logger's loader did not answer; nothing was sent"), MsgIcon::Stop);
    return;
  }
  // The lines go out as Memo1 holds them now; a command that clears or fills
  // Memo1 during the upload changes nothing of what is sent.
  FirmwareLines = Memo1->Lines();
  DataLineCount = Memo1->Count();
  ProgressBar1->SetMax(DataLineCount);
  ProgressBar1->SetPosition(0);
  ProgressBar1->setVisible(true);
  FirmwareLineIndex = 0;
  Edit12->SetText(kova::FromCp932(FirmwareLines[0]));
  ProgressBar1->SetPosition(0);
  ApdComPort1->PutString(FirmwareLines[0]);
  FirmwareLineIndex = 1;
  FirmwareUploadActive = 1;
}

void TForm1::UploadBranch() {
  // Any answer releases the next line; '!' in it is reported.
  int errors = 0;
  while (ApdComPort1->CharReady()) {
    if (ApdComPort1->GetChar() == '!') ++errors;
  }
  for (int k = 0; k < errors; ++k) Ui().Message(QStringLiteral("err"), MsgIcon::None);

  if (FirmwareLineIndex >= static_cast<int>(FirmwareLines.size()) - 1) {
    // The end-of-file record is not sent: "qs" takes its place.
    ProgressBar1->setVisible(false);
    Memo1->Clear();
    FirmwareLines.clear();
    ApdComPort1->PutString("qs");
    FirmwareUploadActive = 0;
    const bool confirmed = WaitFor(
        [this] {
          char last = '\0';
          while (ApdComPort1->CharReady()) last = ApdComPort1->GetChar();
          return last == 'M';
        },
        g_limits.finishMs);
    // Restored after the wait, so that no tick closes the port during it.
    Timer1->SetInterval(SavedTimerInterval);
    if (!confirmed) {
      Ui().Message(QStringLiteral("The logger did not confirm the end of the update"), MsgIcon::Stop);
      return;
    }
    ApdComPort1->PutChar('m');
    return;
  }
  ProgressBar1->SetPosition(FirmwareLineIndex);
  const std::string& line = FirmwareLines[static_cast<size_t>(FirmwareLineIndex)];
  Edit12->SetText(kova::FromCp932(line) + QString::number(FirmwareLineIndex) + QString::number(DataLineCount));
  ApdComPort1->PutString(line);
  ++FirmwareLineIndex;
}
