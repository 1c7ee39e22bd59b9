#include "dialogs/setting_write.h"

#include "app/form1.h"
#include "link/apd_com_port.h"

namespace kova {

bool MainWindowReadyToSend() {
  return Form1->Connected != 0 && !Form1->ApdComPort1->Open() && !Form1->LoaderHeld();
}

void WriteSetting(TEdit& field, const QString& text, const std::string& command) {
  field.SetText(text);
  field.repaint();
  Form1->ApdComPort1->SetOpen(true);
  Form1->ApdComPort1->PutString(command);
  Form1->Timer1->SetInterval(0);
  SetFixed(Form1->PendingCommand1, "p");
}

}  // namespace kova
