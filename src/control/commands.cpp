// The commands that write to the logger: one row of the command table (its
// front end supplies the argument's text) and the few commands with steps
// of their own. Each returns the step that runs what it wrote.
#include "base/codec.h"
#include "base/globals.h"
#include "control/command_args.h"
#include "session/logger_session.h"

kova::StepId LoggerSession::RunCommandRow(const kova::CommandRow& row, const QString& argument) {
  if ((row.guards & kova::kGuardConnected) && Connected == 0) return 0;
  if ((row.guards & kova::kGuardIdle) && ApdComPort1->Open()) return 0;
  ApdComPort1->SetOpen(true);
  if (row.effects & kova::kEffectClear) ReplyArea.Clear();
  std::string command = row.command;
  switch (row.arg) {
    case kova::CommandArg::None:
      break;
    case kova::CommandArg::SignedTwoDigit:
      command += kova::SignedTwoDigit(argument);
      break;
    case kova::CommandArg::Switch:
      command += kova::SwitchArgument(argument);
      break;
    case kova::CommandArg::Trimmed:
      command += kova::ToCp932(kova::TrimmedText(argument));
      break;
  }
  Send(command, (row.effects & kova::kEffectPutChar) != 0);
  if (row.effects & kova::kEffectRefresh) RequestStatusRefresh();
  if (row.effects & kova::kEffectStop) Timer1->SetInterval(0);
  if (row.timerAfter >= 0) Timer1->SetInterval(row.timerAfter);
  return InFlightId();
}

void LoggerSession::RequestStatusRefresh() {
  SetFixed(PendingCommand1, "p");
  Timer1->SetInterval(0);
}

// "VER": works without a link and marks the link as connected.
kova::StepId LoggerSession::ReadVersion() {
  ReplyArea.Clear();
  Connected = 1;
  ApdComPort1->SetOpen(true);
  Send("p");
  Timer1->SetInterval(2000);
  events_.ShowSwitch(kova::Switch::UpdateButton, false);
  return InFlightId();
}

// "S": no answer is read; the "m" button takes its place. The port closes at
// once, under whatever was in flight.
void LoggerSession::Standby() {
  ApdComPort1->SetOpen(true);
  ApdComPort1->PutChar('e');
  ApdComPort1->PutChar('p');
  events_.ShowSwitch(kova::Switch::StandbyButton, false);
  events_.ShowSwitch(kova::Switch::WakeButton, true);
  DropStepInFlight();
  ApdComPort1->SetOpen(false);
}

// "Wid": the ID text with a carriage return, one command in two writes.
kova::StepId LoggerSession::WriteIdText(const QString& text) {
  if (Connected == 0) return 0;
  const std::string command = "Kw" + kova::ToCp932(kova::TrimmedText(text));
  ApdComPort1->SetOpen(true);
  ApdComPort1->PutString(command);
  ApdComPort1->PutChar(13);
  NoteSent(command + '\r');
  Timer1->SetInterval(0);
  return InFlightId();
}

// The status request goes out one character per tick instead of at a prompt.
kova::StepId LoggerSession::PacedStatusRequest() {
  ApdComPort1->SetOpen(true);
  Send("N01");
  SetFixed(PacedCommand, "p");
  PacedCommandIndex = 0;
  return InFlightId();
}

// WaitFlag, not the box, decides which command goes out; this also runs
// when the status reply turns the box over.
kova::StepId LoggerSession::ToggleWaitFlag() {
  if (Connected == 0) return 0;
  if (WaitFlag == 0) {
    WaitBoxChecked = true;
    events_.ShowWaitBox(true);
    WaitFlag = 1;
    ApdComPort1->SetOpen(true);
    Send("k1");
  } else {
    WaitBoxChecked = false;
    events_.ShowWaitBox(false);
    WaitFlag = 0;
    ApdComPort1->SetOpen(true);
    Send("k0");
  }
  RequestStatusRefresh();
  return InFlightId();
}

bool LoggerSession::ReadyToSend() const { return Connected != 0 && !ApdComPort1->Open() && !LoaderHeld(); }

// A setting of the device ID or wait option dialogs: written at once, then
// the status refresh "p" at the prompt, with the tick stopped.
kova::StepId LoggerSession::WriteSetting(const std::string& command) {
  ApdComPort1->SetOpen(true);
  Send(command);
  Timer1->SetInterval(0);
  SetFixed(PendingCommand1, "p");
  return InFlightId();
}
