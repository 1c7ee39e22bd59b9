/*
 * Hands the dialogs' readiness check and setting write to the main window's session.
 */
#include "dialogs/setting_write.h"

#include "app/form1.h"

namespace kova {

bool MainWindowReadyToSend() { return Form1->Session->ReadyToSend(); }

void WriteSetting(TEdit& field, const QString& text, const std::string& command) {
  field.SetText(text);
  // Draws the new text at once, before the command is written.
  field.repaint();
  Form1->Session->WriteSetting(command);
}

}  // namespace kova
