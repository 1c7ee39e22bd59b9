// Run state and start modes, the clock request, the buzzer and the axis
// monitor switch.
#include "base/codec.h"
#include "base/globals.h"
#include "session/logger_session.h"

namespace {

void OpenIfClosed(ByteLink& port) {
  if (!port.Open()) port.SetOpen(true);
}

}  // namespace

kova::StepId LoggerSession::SelectStartMode(const QString& text) {
  if (Connected == 0) return 0;
  // Stays queued for the next prompt when nothing is written below.
  SetFixed(PendingCommand1, "k0");
  if (text == QStringLiteral("今すぐ開始")) {
    OpenIfClosed(*ApdComPort1);
    Send("s" + ClockText);
    SetFixed(PendingCommand1, "t");
    Timer1->SetInterval(0);
  } else if (text == QStringLiteral("Sleep")) {
    OpenIfClosed(*ApdComPort1);
    Send("f");
    SetFixed(PendingCommand1, "p");
    Timer1->SetInterval(0);
  } else if (text == QStringLiteral("開始")) {
    ApdComPort1->SetOpen(true);
    Send("o");
    SetFixed(PendingCommand1, "p");
    Timer1->SetInterval(0);
  } else if (text == QStringLiteral("予約開始") || text == QStringLiteral("予約開始*")) {
    if (ReservationState == 0) {
      // No reserved time yet: the dialog's confirmation runs this again.
      ReservationState = 2;
      events_.AskReservation();
      return 0;
    }
    // The chain: "s" now, then at the prompts "l" with the reserved time, "f", "t".
    SetFixed(PendingCommand1, "l" + ClockShort);
    Timer1->SetInterval(0);
    OpenIfClosed(*ApdComPort1);
    Send("s" + ClockText);
    SetFixed(PendingCommand2, "f");
    SetFixed(PendingCommand3, "t");
  } else {
    return 0;
  }
  return InFlightId();
}

kova::StepId LoggerSession::StartNow() {
  if (Connected == 0 || ApdComPort1->Open()) return 0;
  ApdComPort1->SetOpen(true);
  Send("s" + ClockText);
  SetFixed(PendingCommand1, "t");
  Timer1->SetInterval(0);
  return InFlightId();
}

// Sets the clock and starts, then asks for the information 12 seconds later.
kova::StepId LoggerSession::SetClockAndStart() {
  ApdComPort1->SetOpen(true);
  Send("s" + ClockText);
  SetFixed(PendingCommand1, "te");
  Timer1->SetInterval(0);
  InfoRequestTime = ClockNow + 12.0 / 86400.0;
  InfoRequestArmed = 1;
  return InFlightId();
}

kova::StepId LoggerSession::RequestTime() {
  if (Connected == 0) return 0;
  ApdComPort1->FlushInBuffer();
  ApdComPort1->SetOpen(true);
  Send("t");
  return InFlightId();
}

kova::StepId LoggerSession::ToggleBuzzer() {
  if (Connected == 0 || ApdComPort1->Open()) return 0;
  ApdComPort1->SetOpen(true);
  Send(Value(kova::Shown::Buzzer) == QStringLiteral("BZ-ON") ? "z1" : "z0");
  RequestStatusRefresh();
  return InFlightId();
}

void LoggerSession::ToggleMonitor() {
  // The port is closed under what was in flight (a poll, a command).
  if (ApdComPort1->Open()) {
    DropStepInFlight();
    ApdComPort1->SetOpen(false);
  }
  if (AxisMonitorActive == 0) {
    Timer1->SetInterval(0);
    AxisMonitorActive = 1;
    ReplyArea.Clear();
    ReplyArea.Add("On monitoring");
    events_.ShowMonitor(true);
    Timer1->SetInterval(300);
  } else {
    Timer1->SetInterval(1000);
    AxisMonitorActive = 0;
    StatusReadRequest = 1;
    ReplyArea.Clear();
    events_.ShowMonitor(false);
  }
}

void LoggerSession::QueueMonitorCommand(std::string_view command) { SetFixed(MonitorCommand, command); }
