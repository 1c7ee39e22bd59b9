// The receive dispatcher: every byte of the logger passes through
// ApdComPort1TriggerAvail, which routes it by the mode in progress.
#include "base/codec.h"
#include "base/globals.h"
#include "protocol/record_decoder.h"
#include "session/logger_session.h"

namespace {

constexpr char kEnq = 5;
constexpr char kAck = 6;
constexpr int kReplyLineMax = 127;  // characters; the buffer holds a NUL too
// Bytes taken from the port at a time: a few hundred record lines.
constexpr size_t kBlock = 4096;

}  // namespace

void LoggerSession::ApdComPort1TriggerAvail(ByteLink* /*CP*/, uint16_t Count) {
  switch (CurrentMode()) {
    case Mode::LoaderPrompt:
      LoaderPromptBranch();
      return;
    case Mode::BytesAwaited:
      return;
    case Mode::InLoader:
      // The loader awaits "Update": what it sends answers nothing.
      while (ApdComPort1->CharReady()) ApdComPort1->GetChar();
      return;
    case Mode::Capture: {
      // A sample line stored is the stream alive; stray bytes are not.
      const int before = OnlineLineIndex;
      OnlineSampleBranch(Count);
      if (OnlineLineIndex != before) NoteLineActivity();
      return;
    }
    case Mode::Upload:
      UploadBranch();
      return;
    case Mode::Unlinked:
      // Link established: the waiting bytes stay for the next event.
      ApdComPort1->PutChar('m');
      MarkLinkEstablished();
      if (AwaitLinkAnswer) LinkAnswerOwed = 1;
      return;
    case Mode::Monitor:
    case Mode::DownloadDraining:
    case Mode::Download:
    case Mode::Replies:
      break;  // lines and prompts, below
  }

  // The stage label and the progress bar change once, when the delivery
  // ends (also by an error): what they show then is what they would show
  // had they followed every byte and every record.
  DeliveryStage = nullptr;
  ProgressBehind = false;
  struct ShowAtEnd {
    LoggerSession& f;
    ~ShowAtEnd() {
      if (f.ProgressBehind && f.DownloadActive != 0 && f.ProgressTextDue()) {
        // The count received, and the total where the logger announced one.
        f.ShowStatus(f.AnnouncedRecordCount
                         ? QStringLiteral("受信中: %1 / %2 件").arg(f.ReceivedRecordLines).arg(*f.AnnouncedRecordCount)
                         : QStringLiteral("受信中: %1 件").arg(f.ReceivedRecordLines));
      }
      if (f.ProgressBehind) f.Events().ProgressAt(f.RecordCount);
      f.ProgressBehind = false;
      if (f.DeliveryStage != nullptr) f.SetValue(kova::Shown::DeliveryStage, QString::fromLatin1(f.DeliveryStage));
    }
  } showAtEnd{*this};

  char block[kBlock];
  // A prompt that ends the exchange closes the port: the bytes after it are
  // not read, as the port reports none while it closes. Only a step that
  // answers (an ENQ, a line, a prompt) can close it.
  bool open = ApdComPort1->Open();
  while (open) {
    const size_t n = ApdComPort1->GetBlock(block, sizeof block);
    if (n == 0) break;
    for (size_t i = 0; i < n && open; ++i) {
      const char c = block[i];
      DeliveryStage = "1";
      switch (c) {
        case kEnq:
          ApdComPort1->PutString(std::string_view(&kAck, 1));
          open = ApdComPort1->Open();
          break;
        case '\n':
          // A line is the logger answering; an empty one or a lone
          // character (noise) is not.
          if (ReplyLength >= 2) NoteLineActivity();
          ReplyLineEnd();
          open = ApdComPort1->Open();
          break;
        case '\r':
        case '!':
        case '?':
          break;
        case '#':
          NoteLineActivity();
          ReplyPrompt();
          open = ApdComPort1->Open();
          break;
        default:
          // Characters beyond the 127th of a line are dropped.
          if (ReplyLength < kReplyLineMax) ReplyLine[ReplyLength++] = c;
          break;
      }
    }
  }
}

void LoggerSession::ReplyLineEnd() {
  ReplyLine[ReplyLength] = '\0';
  const Mode mode = CurrentMode();
  if (mode == Mode::Monitor) {
    // Monitor lines accumulate up to the prompt; each line end parses them
    // all. The stage reads "2" during the parse and "3" after it; only the
    // latter can be seen.
    ParseMonitorLines();
    DeliveryStage = "3";
    return;
  }
  if (mode == Mode::DownloadDraining) {
    // The rest of a stopped download: read and dropped.
    ReplyLength = 0;
    ReplyLine[0] = '\0';
    return;
  }
  const size_t n = std::strlen(ReplyLine);
  const std::string_view line(ReplyLine, n);
  const bool download = mode == Mode::Download;
  if (download && kova::IsRecordLine(line)) {
    // A record: stored as text, decoded at the end of the download. Records
    // beyond the table's capacity are counted, and the end says so.
    ++ReceivedRecordLines;
    if (RecordCount < kRecordLinesCapacity) {
      RecordLines[static_cast<size_t>(RecordCount)].assign(line);
      ++RecordCount;
    } else {
      OverflowRecordLines.emplace_back(line);
    }
    ProgressBehind = true;
  } else {
    // Every other line of two or more characters is shown, in a download
    // between the header lines and the data lines, in the order it came.
    if (n >= 2) ReplyArea.Add(line);
    // The logger's own words in a download (not its status and model lines,
    // applied below) are counted for the message at the end.
    if (download && n >= 4 && ReplyLine[0] != '@' && ReplyLine[0] != 'T') ++NonRecordLines;
    if (ReplyLine[0] == 'T') {
      CheckModelLine();
    } else if (ReplyLine[0] == '@') {
      ParseStatusLine();
    }
  }
  ReplyLength = 0;
  ReplyLine[0] = '\0';
}

void LoggerSession::ReplyPrompt() {
  MonitorPollSent = 0;
  DeliveryStage = "3.5";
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
  // The answer to the link's own 'm' comes last; a front end that reads it
  // (AwaitLinkAnswer) keeps the port open for its prompt.
  if (LinkAnswerOwed != 0) {
    LinkAnswerOwed = 0;
    return;
  }
  // The exchange is over.
  ApdComPort1->SetOpen(false);
  if (DownloadDraining != 0) {
    // A stopped download's answer has ended: the line is clean again.
    DownloadDraining = 0;
    ShowStop(false);
    ShowStatus(KeptStatusText());
  }
  // The text before the prompt ends here; without this the label would show
  // the tail of an earlier, longer line.
  ReplyLine[ReplyLength] = '\0';
  ReplyLength = 0;
  if (DownloadActive == 1) {
    if (ProgressBehind) events_.ProgressAt(RecordCount);
    ProgressBehind = false;
    EndOfDownload();
  }
  SetValue(kova::Shown::ReplyTail, kova::FromCp932(ReplyLine));
  ReplyLine[0] = '\0';
  if (Timer1->Interval() == 0) Timer1->SetInterval(1000);
  events_.ExchangeEnded(kova::ExchangeEnd::Prompt);
}
