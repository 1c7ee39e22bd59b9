// The receive dispatcher: every byte of the logger passes through
// ApdComPort1TriggerAvail, which hands it to the step in flight. The reply
// framing shared by the steps whose answers are lines closed by the prompt
// lives here (ReplyingStep).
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
  if (!step_) {
    // The loader awaits "Update": what it sends answers nothing.
    if (UpdateState != UpdateStage::None) {
      while (ApdComPort1->CharReady()) ApdComPort1->GetChar();
      return;
    }
    // Bytes nobody asked for on an open port: read as a reply, which its
    // prompt ends.
    BeginStep<kova::CommandStep>(kova::StepKind::Command);
  }
  step_->Deliver(Count);
}

namespace kova {

std::string ReplyingStep::Awaited() const { return SessionStep::Awaited(); }

void ReplyingStep::Deliver(uint16_t /*count*/) {
  LoggerSession& s = s_;
  if (s.LinkUp != 1) {
    // Link established: the waiting bytes stay for the next event.
    s.ApdComPort1->PutChar('m');
    Wrote("m", false);
    s.MarkLinkEstablished();
    return;
  }

  // The stage label changes once, when the delivery ends (also by an error):
  // what it shows then is what it would show had it followed every byte.
  s.DeliveryStage = nullptr;
  struct ShowAtEnd {
    ReplyingStep& step;
    ~ShowAtEnd() {
      LoggerSession& s = step.s_;
      if (!step.Ended()) step.DeliveryEnded();
      if (s.DeliveryStage != nullptr) s.SetValue(Shown::DeliveryStage, QString::fromLatin1(s.DeliveryStage));
    }
  } showAtEnd{*this};

  char block[kBlock];
  // A prompt that ends the exchange closes the port: the bytes after it are
  // not read, as the port reports none while it closes. Only a step that
  // answers (an ENQ, a line, a prompt) can close it.
  bool open = s.ApdComPort1->Open();
  while (open && !Ended()) {
    const size_t n = s.ApdComPort1->GetBlock(block, sizeof block);
    if (n == 0) break;
    for (size_t i = 0; i < n && open && !Ended(); ++i) {
      const char c = block[i];
      s.DeliveryStage = "1";
      // A line ends at CR, LF or CR LF: an LF right after a CR belongs to
      // the end the CR made.
      const bool crEnded = s.ReplyCrEnded;
      s.ReplyCrEnded = false;
      switch (c) {
        case kEnq:
          s.ApdComPort1->PutString(std::string_view(&kAck, 1));
          open = s.ApdComPort1->Open();
          break;
        case '\n':
          if (crEnded) break;
          [[fallthrough]];
        case '\r':
          // A line is the logger answering; an empty one or a lone
          // character (noise) is not.
          if (s.ReplyLength >= 2) s.NoteLineActivity();
          s.ReplyLine[s.ReplyLength] = '\0';
          s.ReplyCrEnded = c == '\r';
          OnLine();
          open = s.ApdComPort1->Open();
          break;
        case '!':
        case '?':
          break;
        case '#':
          s.NoteLineActivity();
          OnPrompt();
          open = s.ApdComPort1->Open();
          break;
        default:
          // Characters beyond the 127th of a line are dropped.
          if (s.ReplyLength < kReplyLineMax) s.ReplyLine[s.ReplyLength++] = c;
          break;
      }
    }
  }
}

void ReplyingStep::OnLine() {
  LoggerSession& s = s_;
  if (s.AxisMonitorActive == 1) {
    // Monitor lines accumulate up to the prompt; each line end parses them
    // all. The stage reads "2" during the parse and "3" after it; only the
    // latter can be seen.
    s.ParseMonitorLines();
    s.DeliveryStage = "3";
    return;
  }
  const size_t n = std::strlen(s.ReplyLine);
  // Every line of two or more characters is shown; status and model lines
  // are applied.
  if (n >= 2) s.ReplyArea.Add(std::string_view(s.ReplyLine, n));
  if (s.ReplyLine[0] == 'T') {
    s.CheckModelLine();
  } else if (s.ReplyLine[0] == '@') {
    s.ParseStatusLine();
  }
  s.ReplyLength = 0;
  s.ReplyLine[0] = '\0';
}

bool ReplyingStep::PromptReleasedCommand() {
  LoggerSession& s = s_;
  for (char* pending : {s.PendingCommand1, s.PendingCommand2, s.PendingCommand3}) {
    if (pending[0] != '\0') {
      // The logger answers the queued command and ends with a new prompt.
      const std::string command = pending;
      pending[0] = '\0';
      s.ApdComPort1->PutString(command);
      Wrote(command);
      return true;
    }
  }
  return false;
}

void ReplyingStep::OnPrompt() {
  s_.DeliveryStage = "3.5";
  if (answersOwed_ > 0) --answersOwed_;
  if (PromptReleasedCommand()) return;
  // An answer to a command written into this exchange is still to come.
  if (answersOwed_ > 0) {
    s_.ReplyLength = 0;
    s_.ReplyLine[0] = '\0';
    return;
  }
  AllAnswered();
}

void ReplyingStep::AllAnswered() { Complete(); }

void ReplyingStep::Complete() {
  LoggerSession& s = s_;
  s.ApdComPort1->SetOpen(false);
  // The text before the prompt ends here; without this the label would show
  // the tail of an earlier, longer line.
  s.ReplyLine[s.ReplyLength] = '\0';
  s.ReplyLength = 0;
  Listing();
  s.SetValue(Shown::ReplyTail, FromCp932(s.ReplyLine));
  s.ReplyLine[0] = '\0';
  if (s.Timer1->Interval() == 0) s.Timer1->SetInterval(1000);
  End(StepEnd::Done);
}

}  // namespace kova
