// Run state, start modes, clock display, buzzer, the axis monitor switch and
// the window height arrow.
#include "base/codec.h"
#include "app/form1.h"
#include "app/globals.h"
#include "dialogs/form5.h"
#include "link/apd_com_port.h"

namespace {

void OpenIfClosed(TApdComPort& port) {
  if (!port.Open()) port.SetOpen(true);
}

// The controls the monitor hides, and those it shows.
using WidgetOf = QWidget* (*)(TForm1&);
#define KOVA_W(name) [](TForm1& f) -> QWidget* { return f.name; }
constexpr WidgetOf kHiddenInMonitor[] = {
    KOVA_W(ComboBox1), KOVA_W(ComboBox2), KOVA_W(ComboBox3), KOVA_W(ComboBox4), KOVA_W(ComboBox5), KOVA_W(Button30),
    KOVA_W(CheckBox2), KOVA_W(Label19),   KOVA_W(Button4),   KOVA_W(Button3),   KOVA_W(Button6),   KOVA_W(Button9),
    KOVA_W(Button2),   KOVA_W(Button11),  KOVA_W(Button12),  KOVA_W(Button17)};
constexpr WidgetOf kShownInMonitor[] = {KOVA_W(Button22), KOVA_W(TrackBar1), KOVA_W(TrackBar2), KOVA_W(TrackBar3),
                                        KOVA_W(Label1),   KOVA_W(Label2),    KOVA_W(Label3),    KOVA_W(Edit10)};
#undef KOVA_W

}  // namespace

void TForm1::ComboBox4Change() {
  if (Connected == 0) return;
  // Stays queued for the next prompt when nothing is written below.
  SetFixed(PendingCommand1, "k0");
  const QString text = ComboBox4->Text();
  if (text == QStringLiteral("今すぐ開始")) {
    OpenIfClosed(*ApdComPort1);
    ApdComPort1->PutString("s" + ClockText);
    SetFixed(PendingCommand1, "t");
    Timer1->SetInterval(0);
  } else if (text == QStringLiteral("Sleep")) {
    OpenIfClosed(*ApdComPort1);
    ApdComPort1->PutString("f");
    SetFixed(PendingCommand1, "p");
    Timer1->SetInterval(0);
  } else if (text == QStringLiteral("開始")) {
    ApdComPort1->SetOpen(true);
    ApdComPort1->PutString("o");
    SetFixed(PendingCommand1, "p");
    Timer1->SetInterval(0);
  } else if (text == QStringLiteral("予約開始") || text == QStringLiteral("予約開始*")) {
    if (ReservationState == 0) {
      // No reserved time yet: the dialog's confirmation runs this again.
      ReservationState = 2;
      Form5->Show();
      return;
    }
    // The chain: "s" now, then at the prompts "l" with the reserved time, "f", "t".
    SetFixed(PendingCommand1, "l" + ClockShort);
    Timer1->SetInterval(0);
    OpenIfClosed(*ApdComPort1);
    ApdComPort1->PutString("s" + ClockText);
    SetFixed(PendingCommand2, "f");
    SetFixed(PendingCommand3, "t");
  }
}

void TForm1::Button2Click() {
  if (Connected == 0 || ApdComPort1->Open()) return;
  ApdComPort1->SetOpen(true);
  ApdComPort1->PutString("s" + ClockText);
  SetFixed(PendingCommand1, "t");
  Timer1->SetInterval(0);
}

// Sets the clock and starts, then asks for the information 12 seconds later.
void TForm1::Button1Click() {
  ApdComPort1->SetOpen(true);
  ApdComPort1->PutString("s" + ClockText);
  SetFixed(PendingCommand1, "te");
  Timer1->SetInterval(0);
  InfoRequestTime = ClockNow + 12.0 / 86400.0;
  InfoRequestArmed = 1;
}

void TForm1::Label26DblClick() {
  if (Connected == 0) return;
  ApdComPort1->FlushInBuffer();
  ApdComPort1->SetOpen(true);
  ApdComPort1->PutString("t");
}

void TForm1::Label19DblClick() {
  if (Connected == 0 || ApdComPort1->Open()) return;
  ApdComPort1->SetOpen(true);
  ApdComPort1->PutString(Label19->Caption() == QStringLiteral("BZ-ON") ? "z1" : "z0");
  RequestStatusRefresh();
}

void TForm1::Button10Click() {
  if (ApdComPort1->Open()) ApdComPort1->SetOpen(false);
  if (AxisMonitorActive == 0) {
    Timer1->SetInterval(0);
    AxisMonitorActive = 1;
    Button10->SetCaption(QStringLiteral("もどる"));
    Memo1->Clear();
    Memo1->Add("On monitoring");
    for (WidgetOf w : kHiddenInMonitor) w(*this)->setVisible(false);
    for (WidgetOf w : kShownInMonitor) w(*this)->setVisible(true);
    Memo1->setVisible(false);
    Timer1->SetInterval(300);
  } else {
    Timer1->SetInterval(1000);
    AxisMonitorActive = 0;
    StatusReadRequest = 1;
    Button10->SetCaption(QStringLiteral("モニタ"));
    Button10->setPalette(QPalette());  // the system's window-text colour
    Memo1->Clear();
    for (WidgetOf w : kHiddenInMonitor) w(*this)->setVisible(true);
    for (WidgetOf w : kShownInMonitor) w(*this)->setVisible(false);
    Memo1->setVisible(true);
  }
}

void TForm1::Button22Click() { SetFixed(MonitorCommand, "hAAA"); }

void TForm1::Label20Click() {
  if (Label20->Caption() == QStringLiteral("↓")) {
    SetHeight(InitialWindowHeight + 160);
    Label20->SetCaption(QStringLiteral("↑"));
  } else {
    SetHeight(InitialWindowHeight);
    Label20->SetCaption(QStringLiteral("↓"));
  }
}
