// The receive dispatcher: every byte of the logger passes through
// ApdComPort1TriggerAvail, which routes it by the mode in progress.
#include "app/codec.h"
#include "app/form1.h"
#include "app/globals.h"
#include "link/apd_com_port.h"

namespace {

constexpr char kEnq = 5;
constexpr char kAck = 6;
constexpr int kReplyLineMax = 127;  // characters; the buffer holds a NUL too

}  // namespace

void TForm1::ApdComPort1TriggerAvail(TApdComPort* /*CP*/, uint16_t Count) {
  if (FirmwareAwaitingPrompt != 0) return;
  if (OnlineLineIndex != 0) {
    OnlineSampleBranch(Count);
    return;
  }
  if (FirmwareUploadActive != 0) {
    UploadBranch();
    return;
  }
  if (LinkUp != 1) {
    // Link established: the waiting bytes stay for the next event.
    ApdComPort1->PutChar('m');
    LinkUp = 1;
    Button4->SetCaption(QStringLiteral("接続"));
    Image4->setVisible(false);
    Image5->setVisible(true);
    Button45->setVisible(true);
    Memo1->Clear();
    MonitorPollSent = 0;
    Connected = 1;
    ReservationState = 0;
    ClockShort = ClockShortOf(ClockText);
    Label25->SetCaption(kova::FromCp932(ClockShort));
    return;
  }

  while (ApdComPort1->CharReady()) {
    Label23->SetCaption(QStringLiteral("1"));
    const char c = ApdComPort1->GetChar();
    switch (c) {
      case kEnq:
        ApdComPort1->PutString(std::string_view(&kAck, 1));
        break;
      case '\n':
        ReplyLineEnd();
        break;
      case '\r':
      case '!':
      case '?':
        break;
      case '#':
        ReplyPrompt();
        break;
      default:
        // Characters beyond the 127th of a line are dropped.
        if (ReplyLength < kReplyLineMax) ReplyLine[ReplyLength++] = c;
        break;
    }
  }
}

void TForm1::ReplyLineEnd() {
  ReplyLine[ReplyLength] = '\0';
  if (AxisMonitorActive == 1) {
    // Monitor lines accumulate up to the prompt; each line end parses them all.
    Label23->SetCaption(QStringLiteral("2"));
    ParseMonitorLines();
    Label23->SetCaption(QStringLiteral("3"));
    return;
  }
  const size_t n = std::strlen(ReplyLine);
  if (DownloadActive != 0 && n >= 4) {
    // A record: stored as text, decoded at the end of the download. Lines
    // beyond the table's capacity are dropped.
    if (RecordCount < kRecordLinesCapacity) {
      RecordLines[static_cast<size_t>(RecordCount)].assign(ReplyLine, n);
      ++RecordCount;
      ProgressBar1->SetPosition(RecordCount);
    }
  } else if (n >= 2) {
    Memo1->Add(std::string_view(ReplyLine, n));
  }
  if (ReplyLine[0] == 'T') {
    CheckModelLine();
  } else if (ReplyLine[0] == '@') {
    ParseStatusLine();
  }
  ReplyLength = 0;
  ReplyLine[0] = '\0';
}

void TForm1::ReplyPrompt() {
  MonitorPollSent = 0;
  Label23->SetCaption(QStringLiteral("3.5"));
  if (StatusRefreshPending == 1) {
    StatusRefreshPending = 0;
    SetFixed(PendingCommand1, "p");
    SetFixed(PendingCommand2, "p");
  }
  for (char* pending : {PendingCommand1, PendingCommand2, PendingCommand3}) {
    if (pending[0] != '\0') {
      // The logger answers the queued command and ends with a new prompt.
      ApdComPort1->PutString(pending);
      pending[0] = '\0';
      return;
    }
  }
  // The exchange is over.
  ApdComPort1->SetOpen(false);
  // The text before the prompt ends here; without this the label would show
  // the tail of an earlier, longer line.
  ReplyLine[ReplyLength] = '\0';
  ReplyLength = 0;
  if (DownloadActive == 1) EndOfDownload();
  Label24->SetCaption(kova::FromCp932(ReplyLine));
  ReplyLine[0] = '\0';
  if (Timer1->Interval() == 0) Timer1->SetInterval(1000);
}
