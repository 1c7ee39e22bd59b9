// The write shared by the device ID and wait option dialogs.
#pragma once

#include <QString>
#include <string>

class TEdit;

namespace kova {

// The guards connected and idle of the main window's command handlers:
// false while there is no link or a reply is still being received.
bool MainWindowReadyToSend();

// Shows `text` in the field at once, writes `command` to the logger and
// queues the status refresh "p" with the main window's timer stopped.
void WriteSetting(TEdit& field, const QString& text, const std::string& command);

}  // namespace kova
