// The main window's controls that drive the exchange: each handler hands
// the texts the person set to a session command. The rows of one shape are
// a table.
#include "app/application.h"
#include "app/form1.h"
#include "app/ui_seam.h"
#include "base/errors.h"
#include "base/text_file.h"
#include "control/setting_tables.h"
#include "platform/shell.h"

namespace {

using kova::CommandArg;
using kova::kEffectClear;
using kova::kEffectPutChar;
using kova::kEffectRefresh;
using kova::kEffectStop;
using kova::kGuardConnected;
using kova::kGuardIdle;
// Guard flags are bits, so OR-ing them gives a row both guards at once; what each guard checks is
// up to RunCommandRow.
constexpr int kBoth = kGuardConnected | kGuardIdle;
// Rows with kClearRefresh ask for both the clear and the refresh effect after their command.
constexpr int kClearRefresh = kEffectClear | kEffectRefresh;

}  // namespace

// clang-format off
// handler, command, guards, effects, argument, the field it is read from, timer after
#define KOVA_COMMAND_ROWS(X)                                                                 \
  X(Button15Click, "m",  0,               kEffectClear,   CommandArg::None, nullptr, -1)           \
  X(Button46Click, "m",  0,               kEffectPutChar, CommandArg::None, nullptr, -1)           \
  X(Button44Click, "vp", 0,               kEffectClear,   CommandArg::None, nullptr, -1)           \
  X(Button56Click, "E",  0,               kEffectPutChar, CommandArg::None, nullptr, -1)           \
  X(Button5Click,  "#",  0,               0,              CommandArg::None, nullptr, -1)           \
  X(Button54Click, "Kr", kGuardConnected, kEffectStop,    CommandArg::None, nullptr, -1)           \
  X(Button7Click,  "o",  kGuardConnected, 0,              CommandArg::None, nullptr, -1)           \
  X(Button14Click, "f",  kGuardConnected, 0,              CommandArg::None, nullptr, -1)           \
  X(Button16Click, "t",  kBoth,           0,              CommandArg::None, nullptr, -1)           \
  X(Button29Click, "n",  kBoth,           0,              CommandArg::None, nullptr, -1)           \
  X(Button18Click, "Ox", kGuardConnected, kClearRefresh,  CommandArg::SignedTwoDigit, Edit1, -1)   \
  X(Button23Click, "OY", kGuardConnected, kClearRefresh,  CommandArg::SignedTwoDigit, Edit8, -1)   \
  X(Button24Click, "OZ", kGuardConnected, kClearRefresh,  CommandArg::SignedTwoDigit, Edit11, -1)  \
  X(Button48Click, "L",  kGuardConnected, kClearRefresh,  CommandArg::SignedTwoDigit, Edit14, -1)  \
  X(Button19Click, "Oy", kGuardConnected, kClearRefresh,  CommandArg::Switch, Edit2, -1)           \
  X(Button20Click, "Oz", kGuardConnected, kClearRefresh,  CommandArg::Switch, Edit6, -1)           \
  X(Button21Click, "OX", kGuardConnected, kClearRefresh,  CommandArg::Switch, Edit7, -1)           \
  X(Button53Click, "FX", kGuardConnected, kEffectRefresh, CommandArg::Trimmed, Edit20, -1)         \
  X(Button51Click, "FY", kGuardConnected, kEffectRefresh, CommandArg::Trimmed, Edit16, -1)         \
  X(Button52Click, "FZ", kGuardConnected, kEffectRefresh, CommandArg::Trimmed, Edit17, -1)         \
  X(Button35Click, "b0", kGuardConnected, kClearRefresh,  CommandArg::None, nullptr, -1)           \
  X(Button36Click, "b1", kGuardConnected, kClearRefresh,  CommandArg::None, nullptr, -1)           \
  X(Button43Click, "b0", kGuardConnected, kEffectClear,   CommandArg::None, nullptr, -1)           \
  X(Button33Click, "q5", kGuardConnected, kClearRefresh,  CommandArg::None, nullptr, -1)           \
  X(Button34Click, "q1", kGuardConnected, kClearRefresh,  CommandArg::None, nullptr, -1)           \
  X(Button25Click, "q7", kGuardConnected, kEffectClear,   CommandArg::None, nullptr, -1)           \
  X(Button31Click, "q8", kGuardConnected, kEffectClear,   CommandArg::None, nullptr, -1)           \
  X(Button32Click, "q9", kGuardConnected, kEffectClear,   CommandArg::None, nullptr, -1)           \
  X(Label36Click,  "e",  kGuardConnected, kEffectClear,   CommandArg::None, nullptr, -1)           \
  X(Button41Click, "Z",  kGuardConnected, kEffectClear,   CommandArg::None, nullptr, -1)           \
  X(Button49Click, "W",  0,               kEffectClear,   CommandArg::None, nullptr, 3000)
// clang-format on

namespace {

// The nullptr_t overload is picked for rows whose field column is nullptr, so the macro still
// compiles for them and passes an empty text.
QString TextOf(std::nullptr_t) { return {}; }
// Reads the edit's text each time the button is pressed, not when the row is built.
QString TextOf(const TEdit* field) { return field->Text(); }

}  // namespace

// Each row becomes one TForm1 member handler, so a field name such as Edit1 resolves to
// this->Edit1. The static row is built on the first click and reused after that. Example:
// Button18Click sends "Ox" with Edit1's text as a SignedTwoDigit argument, with the connected
// guard and the clear and refresh effects. Button49's 3000 in the last column is passed on as the
// row's timer value; every other row passes -1.
#define KOVA_DEFINE_COMMAND(handler, command, guards, effects, arg, field, timer) \
  void TForm1::handler() {                                                       \
    static const kova::CommandRow row{command, guards, effects, arg, timer};    \
    Session->RunCommandRow(row, TextOf(field));                                 \
  }
// Defines 31 handlers. Each must match a Click, DblClick or Change handler that form1.h declares
// from the inventory, or the definition does not compile. The same command can appear in more than
// one row: Button35 and Button43 both send "b0" but with different effects.
KOVA_COMMAND_ROWS(KOVA_DEFINE_COMMAND)
#undef KOVA_DEFINE_COMMAND

// ---- link
void TForm1::Button4Click() { Session->Connect(); }
void TForm1::Button38Click() { Session->Hello(); }
// Opens the Windows Device Manager console through the shell. The session is not involved.
void TForm1::Button13Click() { ShellOpen("devmgmt.msc"); }
void TForm1::Button42Click() { Session->ReleasePorts(); }

// ---- downloads, capture, monitor, update
void TForm1::Button3Click() { Session->StartDownload(kova::kDownloadG); }
// Each download button passes a different download kind to the same StartDownload.
void TForm1::Button28Click() { Session->StartDownload(kova::kDownloadGPlain); }
void TForm1::Button30Click() { Session->StartDownload(kova::kDownloadD); }
void TForm1::Button47Click() { Session->StartDownload(kova::kDownloadC); }
void TForm1::Button40Click() { Session->StartOnlineCapture(); }
void TForm1::Button50Click() { Session->WriteRecordQuantity(Edit15->Text()); }
void TForm1::Button10Click() { Session->ToggleMonitor(); }
// Queues a fixed command text for the monitor instead of sending it at once.
void TForm1::Button22Click() { Session->QueueMonitorCommand("hAAA"); }
void TForm1::Button37Click() { Session->EnterLoader(); }
void TForm1::Button39Click() { Session->StartUpdate(); }
void TForm1::StopButtonClick() { Session->Stop(); }

// ---- commands with steps of their own
void TForm1::Button8Click() { Session->ReadVersion(); }
void TForm1::Button45Click() { Session->Standby(); }
void TForm1::Button55Click() { Session->WriteIdText(Edit21->Text()); }
void TForm1::Button26Click() { Session->PacedStatusRequest(); }
void TForm1::CheckBox2Click() { Session->ToggleWaitFlag(); }
// Left empty: the inventory gives Label22 a DblClick event, so a definition has to exist, but it
// does nothing.
void TForm1::Label22DblClick() {}

// ---- run state and start modes
void TForm1::ComboBox4Change() { Session->SelectStartMode(ComboBox4->Text()); }
void TForm1::Button2Click() { Session->StartNow(); }
void TForm1::Button1Click() { Session->SetClockAndStart(); }
void TForm1::Label26DblClick() { Session->RequestTime(); }
void TForm1::Label19DblClick() { Session->ToggleBuzzer(); }

// ---- recording settings
void TForm1::ComboBox3Change() { Session->SelectSamplingPeriod(ComboBox3->Text()); }
void TForm1::ComboBox2Change() { Session->SelectRecordInterval(ComboBox2->Text()); }
void TForm1::Button17Click() { Session->StepRecordInterval(); }
// The same combo text is written with true when the selection changes and with false from Button9.
void TForm1::ComboBox1Change() { Session->WriteDetection(ComboBox1->Text(), true); }
void TForm1::Button9Click() { Session->WriteDetection(ComboBox1->Text(), false); }

// ---- the window height arrow
void TForm1::Label20Click() {
  // The caption is the only record of which state the window is in. "↓" means the short height: a
  // click adds 160 pixels and shows "↑". Any other caption goes back to InitialWindowHeight. With
  // an initial height of 418, clicks alternate between 578 and 418.
  if (Label20->Caption() == QStringLiteral("↓")) {
    SetHeight(InitialWindowHeight + 160);
    Label20->SetCaption(QStringLiteral("↑"));
  } else {
    SetHeight(InitialWindowHeight);
    Label20->SetCaption(QStringLiteral("↓"));
  }
}

// ---- the setting lists, filled when the window is created
void TForm1::FillStartModeList() {
  // The items are string_views, so the size is passed explicitly rather than relying on a
  // terminating null. AddItem appends, so calling a fill function again would list every item
  // twice.
  for (auto item : kova::kStartModeItems) ComboBox4->AddItem(QString::fromUtf8(item.data(), static_cast<qsizetype>(item.size())));
}

void TForm1::FillRecordIntervalList() {
  for (auto item : kova::kRecordIntervalItems) ComboBox2->AddItem(QString::fromUtf8(item.data(), static_cast<qsizetype>(item.size())));
}

void TForm1::FillSamplingPeriodList() {
  for (auto item : kova::kSamplingPeriodItems) ComboBox3->AddItem(QString::fromUtf8(item.data(), static_cast<qsizetype>(item.size())));
}
