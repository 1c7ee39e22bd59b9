// The one place where the session's events meet the main window's controls.
#include <QDir>
#include <QSignalBlocker>

#include "app/application.h"
#include "app/form1.h"
#include "app/ui_seam.h"
#include "dialogs/form5.h"

namespace {

using kova::Shown;

// The control that shows each value (nullptr: the window's caption).
QWidget* ShownIn(TForm1& f, Shown what) {
  // Maps each Shown value to the control that displays it, by a fixed table. Among the listed
  // cases only WindowTitle yields nullptr, which ShowValue takes to mean the window caption.
  switch (what) {
    case Shown::OptionOx: return f.Edit1;
    case Shown::OptionOy: return f.Edit2;
    case Shown::OptionOz: return f.Edit6;
    case Shown::OptionOX: return f.Edit7;
    case Shown::OptionOY: return f.Edit8;
    case Shown::OptionOZ: return f.Edit11;
    case Shown::FilterX: return f.Edit20;
    case Shown::FilterY: return f.Edit16;
    case Shown::FilterZ: return f.Edit17;
    case Shown::Level: return f.Edit14;
    case Shown::RecQuantity: return f.Edit15;
    case Shown::IdText: return f.Edit21;
    case Shown::RecordCountText: return f.Label13;
    case Shown::CountNote: return f.Label39;
    case Shown::StartYear: return f.Label15;
    case Shown::DeviceId: return f.Label18;
    case Shown::Buzzer: return f.Label19;
    case Shown::WaitValue: return f.Label31;
    case Shown::Information: return f.Label33;
    case Shown::Detection: return f.ComboBox1;
    case Shown::RecordInterval: return f.ComboBox2;
    case Shown::SamplingPeriod: return f.ComboBox3;
    case Shown::StartMode: return f.ComboBox4;
    case Shown::Scale: return f.ComboBox5;
    case Shown::UploadLine: return f.Edit12;
    case Shown::WindowTitle: return nullptr;
    case Shown::TickInterval: return f.Edit9;
    case Shown::ClockText: return f.Label6;
    case Shown::LinkClock: return f.Label25;
    case Shown::PortFound: return f.Edit3;
    case Shown::PortDevice: return f.Edit4;
    case Shown::PortSource: return f.Edit5;
    case Shown::LoggerPort: return f.Edit19;
    case Shown::DeliveryStage: return f.Label23;
    case Shown::ReplyTail: return f.Label24;
    case Shown::Temperature: return f.Edit10;
    case Shown::AxisX: return f.Label11;
    case Shown::AxisY: return f.Label27;
    case Shown::AxisZ: return f.Label32;
    case Shown::StatusText: return f.StatusLabel;
  }
  // Reached only by a value outside the listed cases. ShowValue then writes such a value to the
  // caption, the same as WindowTitle.
  return nullptr;
}

// The controls the monitor hides, and those it shows.
using WidgetOf = QWidget* (*)(TForm1&);
// Each entry is a captureless lambda that converts to a plain function pointer. This lets the
// tables be constexpr even though the controls exist only once a form is built; each control is
// read at call time from the form passed in.
#define KOVA_W(name) [](TForm1& f) -> QWidget* { return f.name; }
// ShowMonitor shows every control in this table when the monitor is off and hides it when the
// monitor is on; the controls in kShownInMonitor get the opposite.
constexpr WidgetOf kHiddenInMonitor[] = {
    KOVA_W(ComboBox1), KOVA_W(ComboBox2), KOVA_W(ComboBox3), KOVA_W(ComboBox4), KOVA_W(ComboBox5), KOVA_W(Button30),
    KOVA_W(CheckBox2), KOVA_W(Label19),   KOVA_W(Button4),   KOVA_W(Button3),   KOVA_W(Button6),   KOVA_W(Button9),
    KOVA_W(Button2),   KOVA_W(Button11),  KOVA_W(Button12),  KOVA_W(Button17)};
constexpr WidgetOf kShownInMonitor[] = {KOVA_W(Button22), KOVA_W(TrackBar1), KOVA_W(TrackBar2), KOVA_W(TrackBar3),
                                        KOVA_W(Label1),   KOVA_W(Label2),    KOVA_W(Label3),    KOVA_W(Edit10)};
#undef KOVA_W

}  // namespace

// A control from ShownIn gets the text through SetControlText; a nullptr result sets the window
// caption instead.
void TForm1::ShowValue(Shown what, const QString& text) {
  if (QWidget* w = ShownIn(*this, what)) {
    SetControlText(w, text);
  } else {
    SetCaption(text);
  }
}

void TForm1::ShowLink(kova::LinkShown link) {
  using L = kova::LinkShown;
  // These are three separate tests, so a LinkShown value other than these three leaves the button
  // caption unchanged. The image and Button45 visibility below still follow it.
  if (link == L::NoPort) Button4->SetCaption(QStringLiteral("接<->続"));
  if (link == L::Connecting) Button4->SetCaption(QStringLiteral("|=|"));
  if (link == L::Established) Button4->SetCaption(QStringLiteral("接続"));
  // Only Established counts as up: Image5 and Button45 show then, and Image4 otherwise. NoPort and
  // Connecting differ only in the caption.
  const bool up = link == L::Established;
  Image4->setVisible(!up);
  Image5->setVisible(up);
  // ShowSwitch with StandbyButton also sets Button45, so whichever of the two calls runs last
  // decides its visibility.
  Button45->setVisible(up);
}

void TForm1::ShowSwitch(kova::Switch what, bool shown) {
  using S = kova::Switch;
  switch (what) {
    case S::StartButton: Button37->setVisible(shown); break;
    case S::UpdateButton: Button39->setVisible(shown); break;
    case S::StandbyButton: Button45->setVisible(shown); break;
    case S::WakeButton: Button46->setVisible(shown); break;
    case S::StopButton:
      StopButton->setVisible(shown);
      // raise() puts the button above its sibling controls in stacking order, so while shown it is
      // not covered by them.
      if (shown) StopButton->raise();
      break;
  }
}

void TForm1::ShowPorts(const QStringList& ports) {
  // The list is rebuilt whole on each call; an empty list leaves it empty.
  ListBox1->Clear();
  for (const QString& port : ports) ListBox1->AddItem(port);
}

void TForm1::ShowDevices(const QStringList& devices) {
  ListBox2->Clear();
  for (const QString& device : devices) ListBox2->AddItem(device);
  // The up-down's upper bound is the last item's index: three devices give 2, and no devices give
  // -1.
  UpDown1->SetMax(ListBox2->ItemCount() - 1);
}

void TForm1::ShowProgress(bool shown) { ProgressBar1->setVisible(shown); }
void TForm1::ProgressTotal(int total) { ProgressBar1->SetMax(total); }
void TForm1::ProgressAt(int position) { ProgressBar1->SetPosition(position); }

// busy=true hides the memo, saves the current height in SavedFormHeight and shrinks the window;
// busy=false restores that height. Calls need to alternate: a second busy=true in a row saves the
// already shrunken height.
void TForm1::ListingBusy(bool busy, kova::ListingLayout layout) {
  if (!busy) {
    SetHeight(SavedFormHeight);
    Memo1->setVisible(true);
    return;
  }
  Memo1->setVisible(false);
  // The height is saved before shrinking so that busy=false returns to it. A layout other than
  // Small or BelowProgress keeps the height. With the progress bar at y 100, BelowProgress gives
  // 145.
  SavedFormHeight = Height();
  if (layout == kova::ListingLayout::Small) SetHeight(160);
  if (layout == kova::ListingLayout::BelowProgress) SetHeight(ProgressBar1->y() + 45);
}

void TForm1::ShowMonitor(bool on) {
  Button10->SetCaption(on ? QStringLiteral("もどる") : QStringLiteral("モニタ"));
  // The palette is reset only when leaving the monitor; entering it leaves the button's palette as
  // it is.
  if (!on) Button10->setPalette(QPalette());  // the system's window-text colour
  for (WidgetOf w : kHiddenInMonitor) w(*this)->setVisible(!on);
  for (WidgetOf w : kShownInMonitor) w(*this)->setVisible(on);
  // Memo1 follows the hidden group: it is visible only outside the monitor.
  Memo1->setVisible(!on);
}

void TForm1::ShowAxisGauge(char axis, int position) {
  // Any axis other than 'X' or 'Y' moves TrackBar3, 'Z' and any unexpected character alike.
  TTrackBar* bar = axis == 'X' ? TrackBar1 : axis == 'Y' ? TrackBar2 : TrackBar3;
  bar->SetPosition(position);
}

// The session writes the wait option back itself when the status reply
// turns the box over: setting it here runs no handler.
void TForm1::ShowWaitBox(bool checked) {
  // The focus moves to the box before it changes. The blocker stops CheckBox2's signals until the
  // function returns, so SetChecked runs no connected handler.
  CheckBox2->setFocus();
  const QSignalBlocker quiet(CheckBox2);
  CheckBox2->SetChecked(checked);
}

void TForm1::RecordingKept(const QString& path) {
  // An empty path clears the tooltip; otherwise the tooltip shows the path with the platform's
  // separators.
  StatusLabel->setToolTip(path.isEmpty() ? QString() : QDir::toNativeSeparators(path));
}

// These go to whatever seam Ui() returns at the moment, so a seam installed with SetUi, such as a
// hand-over round's gatherer, receives them in place of the Qt dialogs.
void TForm1::Message(const QString& text, MsgIcon icon) { Ui().Message(text, icon); }
bool TForm1::Question(const QString& text) { return Ui().Question(text); }
bool TForm1::InputQuery(const QString& caption, const QString& prompt, QString& value) {
  return Ui().InputQuery(caption, prompt, value);
}
std::optional<int> TForm1::ChoosePort(const QStringList& ports) { return Ui().ChoosePort(ports); }
void TForm1::AskReservation() { Form5->Show(); }
void TForm1::Error(const std::exception& e) { ShowException(e); }
