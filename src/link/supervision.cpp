// Port discovery and connection supervision: the periodic tick and the four
// link buttons.
#include "base/codec.h"
#include "base/errors.h"
#include "app/form1.h"
#include "app/globals.h"
#include "link/apd_com_port.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "platform/shell.h"

namespace {

QString Q(std::string_view cp932) { return kova::FromCp932(cp932); }

}  // namespace

void TForm1::Timer1Timer() {
  // The logger is in its firmware loader: no search, no connect, no poll
  // reaches it until the update has ended.
  if (LoaderHeld()) return;
  // 1.
  const int remembered = Timer1->Interval();
  Timer1->SetInterval(0);
  Edit9->SetText(QString::number(remembered));
  // 2.
  ClockNow = kova::Now();
  ClockText = kova::FormatClockText(ClockNow);
  // 3. The delayed information request ends the tick; the reply's prompt
  // restarts the timer.
  if (InfoRequestArmed != 0 && InfoRequestTime <= ClockNow) {
    ApdComPort1->SetOpen(true);
    ApdComPort1->PutChar('m');
    InfoRequestArmed = 0;
    return;
  }
  // 4.
  Label6->SetCaption(Q(ClockText));
  ApdComPort1->SetOpen(false);
  Edit5->SetText(QString());
  // 5.
  Registry->SetRootKeyLocalMachine();
  ListBox1->Clear();
  const bool serialKeyOpen = Registry->OpenKeyReadOnly(kSerialCommKey);
  if (serialKeyOpen) {
    for (const std::string& name : Registry->GetValueNames()) ListBox1->AddItem(Q(name));
  }
  // 6.
  VcpFlags.assign(static_cast<size_t>(ListBox1->ItemCount()), 0);
  bool anyVcp = false;
  for (int i = 0; i < ListBox1->ItemCount(); ++i) {
    const qsizetype pos = ListBox1->Item(i).indexOf(QStringLiteral("VCP"));
    VcpFlags[static_cast<size_t>(i)] = static_cast<int>(pos + 1);
    anyVcp = anyVcp || pos >= 0;
  }

  if (!anyVcp) {
    // 15. No virtual COM port at all.
    if (serialKeyOpen) Registry->CloseKey();
    SetCaption(QStringLiteral("Can't find a KOVA") + Q(VersionText));
    Edit3->SetText(QStringLiteral("No Port"));
    Button4->SetCaption(QStringLiteral("接<->続"));
    Image4->setVisible(true);
    Image5->setVisible(false);
    Button45->setVisible(false);
    AutoConnectDone = 0;
    AutoConnectFaultShown.clear();
    ApdComPort1->SetOpen(false);
    Connected = 0;
    if (AxisMonitorActive == 1) Button10Click();
    Timer1->SetInterval(remembered);  // 16.
    return;
  }

  // 8.
  SetCaption(QStringLiteral("Serching KO-VA") + Q(VersionText));
  ListBox2->Clear();
  for (int i = 0; i < ListBox1->ItemCount(); ++i) {
    if (VcpFlags[static_cast<size_t>(i)] == 0) continue;
    Edit4->SetText(Q(Registry->ReadString(kova::ToCp932(ListBox1->Item(i)))));
    ListBox2->AddItem(Edit4->Text());
  }
  Registry->CloseKey();
  UpDown1->SetMax(ListBox2->ItemCount() - 1);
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
      Edit5->SetText(Q(LoggerPortName));
      Edit19->SetText(Q(LoggerPortName));
      for (int i = 0; i < ListBox2->ItemCount(); ++i) {
        if (ListBox2->Item(i) == Edit5->Text()) {
          found = true;
          Edit3->SetText(Edit5->Text());
        }
      }
    }
    Edit5->SetText(QStringLiteral("KOVA"));
  }

  // 10. A generic converter of the same chip family, when asked for.
  if (!found && CheckBox1->Checked()) {
    SetCaption(QStringLiteral("Serching FTDI") + Q(VersionText));
    if (Registry->OpenKeyReadOnly(kFallbackKey)) {
      Edit5->SetText(Q(Registry->ReadString("PortName")));
      Registry->CloseKey();
      for (int i = 0; i < ListBox2->ItemCount(); ++i) {
        if (ListBox2->Item(i) == Edit3->Text()) {
          found = true;
          Edit3->SetText(Edit5->Text());
        }
      }
      Edit5->SetText(QStringLiteral("FTDI"));
    }
  }

  // 11.
  repaint();
  Edit3->repaint();

  if (!found) {
    // 12. and 14. The logger's port is gone.
    Image4->setVisible(true);
    Image5->setVisible(false);
    Button45->setVisible(false);
    ApdComPort1->SetOpen(false);
    AutoConnectDone = 0;
    AutoConnectFaultShown.clear();
    if (AxisMonitorActive == 1) {
      Button10Click();
      Connected = 0;
      MonitorPollSent = 0;
      LinkUp = 0;
    }
    Timer1->SetInterval(remembered);  // 16.
    return;
  }

  // 13.
  SetCaption(Q(VersionText));
  if (AutoConnectDone == 0) {
    if (!AutoConnect()) return;  // ends as the told error ended it: the timer stays stopped
    AutoConnectDone = 1;
  }
  if (LinkUp == 0) return;  // stays stopped until the logger's first reply
  if (AxisMonitorActive == 0 && StatusReadRequest == 1 && MonitorPollSent == 0) {
    ApdComPort1->SetOpen(true);
    ApdComPort1->PutString("p");
    StatusReadRequest = 0;
  }
  if (AxisMonitorActive == 0 && PacedCommandIndex != -1) {
    if (!ApdComPort1->Open()) ApdComPort1->SetOpen(true);
    ApdComPort1->PutChar(PacedCommand[PacedCommandIndex]);
    ++PacedCommandIndex;
    if (PacedCommand[PacedCommandIndex] == '\0' || PacedCommandIndex > 4) PacedCommandIndex = -1;
  }
  if (AxisMonitorActive != 0) {
    if (MonitorCommand[0] == '\0' && MonitorPollSent == 0) {
      Memo1->Clear();
      ApdComPort1->SetOpen(true);
      while (ApdComPort1->CharReady()) ApdComPort1->GetChar();
      ApdComPort1->PutString("n");
      MonitorPollSent = 1;
      Label23->SetCaption(QStringLiteral("4"));
    } else if (MonitorPollSent == 0) {
      ApdComPort1->PutString(MonitorCommand);
      MonitorCommand[0] = '\0';
    }
  }
  Timer1->SetInterval(remembered);  // 16.
}

// The tick's connect. A port this user may not open is told once: until a
// connect succeeds or fails otherwise (or the port goes away), the ticks that
// try again end as the first one ended, without the message. False then.
bool TForm1::AutoConnect() {
  try {
    Button4Click();
  } catch (const EPortAccessDenied& e) {
    const bool told = AutoConnectFaultShown == e.what();
    AutoConnectFaultShown = e.what();
    if (told) return false;
    throw;
  } catch (...) {
    AutoConnectFaultShown.clear();
    throw;
  }
  AutoConnectFaultShown.clear();
  return true;
}

void TForm1::Button4Click() {
  // "COMn": the digits after the first three characters.
  SetFixed(PortNumberText, kova::ToCp932(Edit3->Text()));
  std::memmove(PortNumberText, PortNumberText + 3, 5);
  PortNumberText[5] = '\0';
  int number = 0;
  for (const char* p = PortNumberText; *p >= '0' && *p <= '9'; ++p) number = number * 10 + (*p - '0');
  ApdComPort1->SetComNumber(static_cast<uint16_t>(number));
  ApdComPort1->SetOpen(false);
  ApdComPort1->SetOpen(true);
  ApdComPort1->FlushInBuffer();
  Button4->SetCaption(QStringLiteral("|=|"));
  ApdComPort1->PutString("m");
  StatusRefreshPending = 1;
  Image4->setVisible(true);
  Image5->setVisible(false);
  Button45->setVisible(false);
  LinkUp = 0;
}

void TForm1::Button38Click() {
  if (LinkUp == 1) {
    if (Connected == 0) return;
    ApdComPort1->SetOpen(true);
    ApdComPort1->PutChar('n');
    return;
  }
  MarkLinkEstablished();
}

// The link is established: the one place that says so (the first bytes of
// the logger after a connect, or "Hello").
void TForm1::MarkLinkEstablished() {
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
  Label25->SetCaption(Q(ClockShort));
}

void TForm1::Button13Click() { ShellOpen("devmgmt.msc"); }

void TForm1::Button42Click() {
  for (uint16_t n : {0, 1, 2, 3}) {
    ApdComPort1->SetComNumber(n);
    ApdComPort1->SetOpen(false);
  }
}
