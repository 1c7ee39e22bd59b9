// The command table: the main window's controls that write a command to the
// logger. Rows of one shape are data; the few handlers with their own steps
// follow the table.
#include "base/codec.h"
#include "app/form1.h"
#include "app/globals.h"
#include "control/command_args.h"
#include "link/apd_com_port.h"

namespace {

// Guards: return at once while not connected / while the port is open.
constexpr int kConnected = 1;
constexpr int kIdle = 2;
// Effects: M clears Memo1 before the command is written; R queues the status
// request "p" and stops Timer1; S stops Timer1 without queueing.
constexpr int kM = 1;
constexpr int kR = 2;
constexpr int kStop = 4;
constexpr int kPutChar = 8;

enum class Arg { None, SignedTwoDigit, Switch, Trimmed };

}  // namespace

// One row of the command table.
struct CommandRow {
  const char* command;
  int guards;
  int effects;
  Arg arg;
  TEdit* TForm1::*field;
  int timerAfter;  // interval set after writing; -1: unchanged
};

namespace {

// clang-format off
#define KOVA_COMMAND_ROWS(X)                                              \
  X(Button15Click, "m",  0,                  kM,            Arg::None, nullptr, -1)            \
  X(Button46Click, "m",  0,                  kPutChar,      Arg::None, nullptr, -1)            \
  X(Button44Click, "vp", 0,                  kM,            Arg::None, nullptr, -1)            \
  X(Button56Click, "E",  0,                  kPutChar,      Arg::None, nullptr, -1)            \
  X(Button5Click,  "#",  0,                  0,             Arg::None, nullptr, -1)            \
  X(Button54Click, "Kr", kConnected,         kStop,         Arg::None, nullptr, -1)            \
  X(Button7Click,  "o",  kConnected,         0,             Arg::None, nullptr, -1)            \
  X(Button14Click, "f",  kConnected,         0,             Arg::None, nullptr, -1)            \
  X(Button16Click, "t",  kConnected | kIdle, 0,             Arg::None, nullptr, -1)            \
  X(Button29Click, "n",  kConnected | kIdle, 0,             Arg::None, nullptr, -1)            \
  X(Button18Click, "Ox", kConnected,         kM | kR,       Arg::SignedTwoDigit, &TForm1::Edit1, -1)  \
  X(Button23Click, "OY", kConnected,         kM | kR,       Arg::SignedTwoDigit, &TForm1::Edit8, -1)  \
  X(Button24Click, "OZ", kConnected,         kM | kR,       Arg::SignedTwoDigit, &TForm1::Edit11, -1) \
  X(Button48Click, "L",  kConnected,         kM | kR,       Arg::SignedTwoDigit, &TForm1::Edit14, -1) \
  X(Button19Click, "Oy", kConnected,         kM | kR,       Arg::Switch, &TForm1::Edit2, -1)   \
  X(Button20Click, "Oz", kConnected,         kM | kR,       Arg::Switch, &TForm1::Edit6, -1)   \
  X(Button21Click, "OX", kConnected,         kM | kR,       Arg::Switch, &TForm1::Edit7, -1)   \
  X(Button53Click, "FX", kConnected,         kR,            Arg::Trimmed, &TForm1::Edit20, -1) \
  X(Button51Click, "FY", kConnected,         kR,            Arg::Trimmed, &TForm1::Edit16, -1) \
  X(Button52Click, "FZ", kConnected,         kR,            Arg::Trimmed, &TForm1::Edit17, -1) \
  X(Button35Click, "b0", kConnected,         kM | kR,       Arg::None, nullptr, -1)            \
  X(Button36Click, "b1", kConnected,         kM | kR,       Arg::None, nullptr, -1)            \
  X(Button43Click, "b0", kConnected,         kM,            Arg::None, nullptr, -1)            \
  X(Button33Click, "q5", kConnected,         kM | kR,       Arg::None, nullptr, -1)            \
  X(Button34Click, "q1", kConnected,         kM | kR,       Arg::None, nullptr, -1)            \
  X(Button25Click, "q7", kConnected,         kM,            Arg::None, nullptr, -1)            \
  X(Button31Click, "q8", kConnected,         kM,            Arg::None, nullptr, -1)            \
  X(Button32Click, "q9", kConnected,         kM,            Arg::None, nullptr, -1)            \
  X(Label36Click,  "e",  kConnected,         kM,            Arg::None, nullptr, -1)            \
  X(Button41Click, "Z",  kConnected,         kM,            Arg::None, nullptr, -1)            \
  X(Button49Click, "W",  0,                  kM,            Arg::None, nullptr, 3000)
// clang-format on

}  // namespace

void TForm1::RunCommandRow(const CommandRow& row) {
  if ((row.guards & kConnected) && Connected == 0) return;
  if ((row.guards & kIdle) && ApdComPort1->Open()) return;
  ApdComPort1->SetOpen(true);
  if (row.effects & kM) Memo1->Clear();
  std::string command = row.command;
  switch (row.arg) {
    case Arg::None:
      break;
    case Arg::SignedTwoDigit:
      command += kova::SignedTwoDigit((this->*row.field)->Text());
      break;
    case Arg::Switch:
      command += kova::SwitchArgument((this->*row.field)->Text());
      break;
    case Arg::Trimmed:
      command += kova::ToCp932(kova::TrimmedText((this->*row.field)->Text()));
      break;
  }
  if (row.effects & kPutChar) {
    ApdComPort1->PutChar(command[0]);
  } else {
    ApdComPort1->PutString(command);
  }
  if (row.effects & kR) RequestStatusRefresh();
  if (row.effects & kStop) Timer1->SetInterval(0);
  if (row.timerAfter >= 0) Timer1->SetInterval(row.timerAfter);
}

void TForm1::RequestStatusRefresh() {
  SetFixed(PendingCommand1, "p");
  Timer1->SetInterval(0);
}

#define KOVA_DEFINE_COMMAND(handler, command, guards, effects, arg, field, timer) \
  void TForm1::handler() {                                                        \
    static const CommandRow row{command, guards, effects, arg, field, timer};     \
    RunCommandRow(row);                                                          \
  }
KOVA_COMMAND_ROWS(KOVA_DEFINE_COMMAND)
#undef KOVA_DEFINE_COMMAND

// "VER": works without a link and marks the link as connected.
void TForm1::Button8Click() {
  MonitorPollSent = 0;
  Memo1->Clear();
  Connected = 1;
  ApdComPort1->SetOpen(true);
  ApdComPort1->PutString("p");
  Timer1->SetInterval(2000);
  Button39->setVisible(false);
}

// "S": no answer is read; the "m" button takes its place.
void TForm1::Button45Click() {
  ApdComPort1->SetOpen(true);
  ApdComPort1->PutChar('e');
  ApdComPort1->PutChar('p');
  Button45->setVisible(false);
  Button46->setVisible(true);
  ApdComPort1->SetOpen(false);
}

// "Wid": the ID text with a carriage return.
void TForm1::Button55Click() {
  if (Connected == 0) return;
  ApdComPort1->SetOpen(true);
  ApdComPort1->PutString("Kw" + kova::ToCp932(kova::TrimmedText(Edit21->Text())));
  ApdComPort1->PutChar(13);
  Timer1->SetInterval(0);
}

// The status request goes out one character per tick instead of at a prompt.
void TForm1::Button26Click() {
  ApdComPort1->SetOpen(true);
  ApdComPort1->PutString("N01");
  SetFixed(PacedCommand, "p");
  PacedCommandIndex = 0;
}

// WaitFlag, not the box, decides which command goes out; the handler also
// runs when the status reply turns the box over.
void TForm1::CheckBox2Click() {
  if (Connected == 0) return;
  if (WaitFlag == 0) {
    CheckBox2->SetChecked(true);
    WaitFlag = 1;
    ApdComPort1->SetOpen(true);
    ApdComPort1->PutString("k1");
  } else {
    CheckBox2->SetChecked(false);
    WaitFlag = 0;
    ApdComPort1->SetOpen(true);
    ApdComPort1->PutString("k0");
  }
  RequestStatusRefresh();
}

void TForm1::Label22DblClick() {}
