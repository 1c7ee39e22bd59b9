// Port discovery and connection supervision: the periodic tick, the
// connect, "Hello" and the release of the ports.
#include "base/codec.h"
#include "base/errors.h"
#include "base/globals.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "session/logger_session.h"

using kova::Shown;

namespace {

QString Q(std::string_view cp932) { return kova::FromCp932(cp932); }

}  // namespace

void LoggerSession::Timer1Timer() {
  // The logger is in its firmware loader: no search, no connect, no poll
  // reaches it until the update has ended.
  if (LoaderHeld()) return;
  // 1.
  const int remembered = Timer1->Interval();
  Timer1->SetInterval(0);
  SetValue(Shown::TickInterval, QString::number(remembered));
  // 2.
  ReadClock();
  // Supervision never acts on the port under a step in flight: its answer
  // is that step's, however late. The timed request, the connect and the
  // periodic sends wait for the step's end.
  const bool inFlight = step_ != nullptr;
  // 3. The delayed information request ends the tick; the reply's prompt
  // restarts the timer.
  if (!inFlight && InfoRequestArmed != 0 && InfoRequestTime <= ClockNow) {
    InfoRequestArmed = 0;
    Send("m", true, kova::StepKind::Poll);
    return;
  }
  // 4.
  SetValue(Shown::ClockText, Q(ClockText));
  if (!inFlight) ApdComPort1->SetOpen(false);
  SetValue(Shown::PortSource, QString());
  if (FixedPortNumber != 0) {
    // The front end named the logger's port: nothing is searched.
    SetValue(Shown::PortFound, QStringLiteral("COM%1").arg(FixedPortNumber));
    TickOnPortSearched(true, remembered);
    return;
  }
  // 5.
  Registry->SetRootKeyLocalMachine();
  PortNames.clear();
  const bool serialKeyOpen = Registry->OpenKeyReadOnly(kSerialCommKey);
  if (serialKeyOpen) PortNames = Registry->GetValueNames();
  QStringList ports;
  for (const std::string& name : PortNames) ports << Q(name);
  events_.ShowPorts(ports);
  // 6.
  VcpFlags.assign(PortNames.size(), 0);
  bool anyVcp = false;
  for (size_t i = 0; i < PortNames.size(); ++i) {
    const qsizetype pos = Q(PortNames[i]).indexOf(QStringLiteral("VCP"));
    VcpFlags[i] = static_cast<int>(pos + 1);
    anyVcp = anyVcp || pos >= 0;
  }

  if (!anyVcp) {
    // 15. No virtual COM port at all.
    if (serialKeyOpen) Registry->CloseKey();
    SetValue(Shown::WindowTitle, QStringLiteral("Can't find a KOVA") + Q(VersionText));
    SetValue(Shown::PortFound, QStringLiteral("No Port"));
    events_.ShowLink(kova::LinkShown::NoPort);
    AutoConnectDone = 0;
    AutoConnectFaultShown.clear();
    // The logger's port has gone: so has the line of the step in flight.
    if (step_) step_->Lost();
    ApdComPort1->SetOpen(false);
    Connected = 0;
    if (AxisMonitorActive == 1) ToggleMonitor();
    Timer1->SetInterval(remembered);  // 16.
    return;
  }

  // 8.
  SetValue(Shown::WindowTitle, QStringLiteral("Serching KO-VA") + Q(VersionText));
  PortDevices.clear();
  for (size_t i = 0; i < PortNames.size(); ++i) {
    if (VcpFlags[i] == 0) continue;
    PortDevices.push_back(Registry->ReadString(PortNames[i]));
    SetValue(Shown::PortDevice, Q(PortDevices.back()));
  }
  Registry->CloseKey();
  QStringList devices;
  for (const std::string& device : PortDevices) devices << Q(device);
  events_.ShowDevices(devices);
  bool found = false;

  // 9. The logger's own converter.
  if (Registry->OpenKeyReadOnly(kLoggerKey)) {
    LoggerPortName = Registry->ReadString("FriendlyName");
    Registry->CloseKey();
    // The port name stands between the parentheses, at most 6 characters.
    const size_t open = LoggerPortName.find('(');
    bool named = false;
    if (open != std::string::npos) {
      int copied = 0;
      for (size_t k = open + 1; k < LoggerPortName.size(); ++k) {
        const char c = LoggerPortName[k];
        PortNameChars[copied++] = c;
        if (c == ')') {
          PortNameChars[copied - 1] = '\0';
          named = true;
          break;
        }
        if (copied == 7) return;  // too long: the tick ends, the timer stays stopped
      }
    }
    // A name without both parentheses names no port: nothing is connected.
    if (named) {
      LoggerPortName = PortNameChars;
      SetValue(Shown::PortSource, Q(LoggerPortName));
      SetValue(Shown::LoggerPort, Q(LoggerPortName));
      for (const std::string& device : PortDevices) {
        if (Q(device) == Value(Shown::PortSource)) {
          found = true;
          SetValue(Shown::PortFound, Value(Shown::PortSource));
        }
      }
    }
    SetValue(Shown::PortSource, QStringLiteral("KOVA"));
  }

  // 10. A generic converter of the same chip family, when asked for.
  if (!found && SearchGenericConverters) {
    SetValue(Shown::WindowTitle, QStringLiteral("Serching FTDI") + Q(VersionText));
    if (Registry->OpenKeyReadOnly(kFallbackKey)) {
      SetValue(Shown::PortSource, Q(Registry->ReadString("PortName")));
      Registry->CloseKey();
      for (const std::string& device : PortDevices) {
        if (Q(device) == Value(Shown::PortFound)) {
          found = true;
          SetValue(Shown::PortFound, Value(Shown::PortSource));
        }
      }
      SetValue(Shown::PortSource, QStringLiteral("FTDI"));
    }
  }
  // 11. (The front end shows each value as it changes.)
  TickOnPortSearched(found, remembered);
}

// The rest of the tick once the search has ended: the port gone, or the
// automatic connect and the polls of a linked logger.
void LoggerSession::TickOnPortSearched(bool found, int remembered) {
  if (!found) {
    // 12. and 14. The logger's port is gone, and the line of the step in
    // flight with it.
    events_.ShowLink(kova::LinkShown::PortGone);
    if (step_) step_->Lost();
    ApdComPort1->SetOpen(false);
    AutoConnectDone = 0;
    AutoConnectFaultShown.clear();
    if (AxisMonitorActive == 1) {
      ToggleMonitor();
      Connected = 0;
      LinkUp = 0;
    }
    Timer1->SetInterval(remembered);  // 16.
    return;
  }

  // 13.
  SetValue(Shown::WindowTitle, Q(VersionText));
  // A step in flight keeps the port: the connect and the periodic sends wait.
  if (step_) {
    if (AutoConnectDone == 0 || LinkUp != 0) Timer1->SetInterval(remembered);  // 16.
    return;
  }
  if (AutoConnectDone == 0) {
    if (!AutoConnect()) return;  // ends as the told error ended it: the timer stays stopped
    AutoConnectDone = 1;
  }
  if (LinkUp == 0) return;  // stays stopped until the logger's first reply
  // What this tick sends is one step, its answers awaited as one.
  if (AxisMonitorActive == 0 && StatusReadRequest == 1) {
    ApdComPort1->SetOpen(true);
    Send("p", false, kova::StepKind::Poll);
    StatusReadRequest = 0;
  }
  if (AxisMonitorActive == 0 && PacedCommandIndex != -1) {
    Send(std::string(1, PacedCommand[PacedCommandIndex]), true, kova::StepKind::Poll);
    ++PacedCommandIndex;
    if (PacedCommand[PacedCommandIndex] == '\0' || PacedCommandIndex > 4) PacedCommandIndex = -1;
  }
  if (AxisMonitorActive != 0) {
    if (MonitorCommand[0] == '\0') {
      ReplyArea.Clear();
      ApdComPort1->SetOpen(true);
      while (ApdComPort1->CharReady()) ApdComPort1->GetChar();
      Send("n", false, kova::StepKind::Poll);
      SetValue(Shown::DeliveryStage, QStringLiteral("4"));
    } else {
      const std::string command = MonitorCommand;
      MonitorCommand[0] = '\0';
      Send(command, false, kova::StepKind::Poll);
    }
  }
  Timer1->SetInterval(remembered);  // 16.
}

// The tick's connect. A port this user may not open, or one that another
// program holds (the command line, for its whole run), is told once: until a
// connect succeeds or fails otherwise (or the port goes away), the ticks that
// try again end as the first one ended, without the message. False then.
bool LoggerSession::AutoConnect() {
  const auto tellOnce = [this](const std::exception& e) {
    const bool told = AutoConnectFaultShown == e.what();
    AutoConnectFaultShown = e.what();
    return told;
  };
  try {
    Connect();
  } catch (const EPortAccessDenied& e) {
    if (tellOnce(e)) return false;
    throw;
  } catch (const EPortBusy& e) {
    if (tellOnce(e)) return false;
    throw;
  } catch (...) {
    AutoConnectFaultShown.clear();
    throw;
  }
  AutoConnectFaultShown.clear();
  return true;
}

kova::StepId LoggerSession::Connect() {
  // "COMn": the digits after the first three characters.
  SetFixed(PortNumberText, kova::ToCp932(Value(Shown::PortFound)));
  std::memmove(PortNumberText, PortNumberText + 3, 5);
  PortNumberText[5] = '\0';
  int number = 0;
  for (const char* p = PortNumberText; *p >= '0' && *p <= '9'; ++p) number = number * 10 + (*p - '0');
  // The port is chosen again: what was in flight on it ends.
  DropStepInFlight();
  ApdComPort1->SetComNumber(static_cast<uint16_t>(number));
  ApdComPort1->SetOpen(false);
  ApdComPort1->SetOpen(true);
  ApdComPort1->FlushInBuffer();
  events_.ShowLink(kova::LinkShown::Connecting);
  ApdComPort1->PutString("m");
  LinkUp = 0;
  return BeginStep<kova::ConnectStep>().Id();
}

void LoggerSession::ReadClock() {
  ClockNow = kova::Now();
  ClockText = kova::FormatClockText(ClockNow);
}

kova::StepId LoggerSession::Hello() {
  if (LinkUp == 1) {
    if (Connected == 0) return 0;
    ApdComPort1->SetOpen(true);
    Send("n", true);
    return InFlightId();
  }
  MarkLinkEstablished();
  return 0;
}

// The link is established: the one place that says so (the first bytes of
// the logger after a connect, or "Hello").
void LoggerSession::MarkLinkEstablished() {
  LinkUp = 1;
  events_.ShowLink(kova::LinkShown::Established);
  ReplyArea.Clear();
  Connected = 1;
  ReservationState = 0;
  ClockShort = ClockShortOf(ClockText);
  SetValue(Shown::LinkClock, Q(ClockShort));
}

void LoggerSession::ReleasePorts() {
  DropStepInFlight();
  for (uint16_t n : {0, 1, 2, 3}) {
    ApdComPort1->SetComNumber(n);
    ApdComPort1->SetOpen(false);
  }
}

// ---------------------------------------------------------------- the connect

namespace kova {

ConnectStep::ConnectStep(LoggerSession& s) : ReplyingStep(s, StepKind::Connect) { Wrote("m"); }

std::string ConnectStep::Awaited() const { return SessionStep::Awaited(); }

void ConnectStep::Deliver(uint16_t count) {
  if (s_.LinkUp != 1) linkM_ = true;  // the link's own 'm' goes out now
  ReplyingStep::Deliver(count);
}

void ConnectStep::OnLine() {
  if (s_.ReplyLine[0] == '@') ++statusLinesSincePrompt_;
  ReplyingStep::OnLine();
}

void ConnectStep::OnPrompt() {
  ++prompts_;
  const bool status = statusLinesSincePrompt_ > 0;
  statusLinesSincePrompt_ = 0;
  if (prompts_ == 1) {
    // After a connect, two status requests at the first prompt.
    SetFixed(s_.PendingCommand1, "p");
    SetFixed(s_.PendingCommand2, "p");
  } else if (prompts_ == 2 && linkM_ && !status) {
    // The answer after the first one holds no status line: it answers the
    // link's own 'm', which the logger took; both "p" are still owed.
    ++answersOwed_;
  }
  ReplyingStep::OnPrompt();
}

void ConnectStep::Lost() {
  // The logger never answered the connect: connect again at the next tick.
  if (s_.LinkUp == 0) s_.AutoConnectDone = 0;
  ReplyingStep::Lost();
}

}  // namespace kova
