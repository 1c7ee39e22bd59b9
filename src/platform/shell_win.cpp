/*
 * Opens a document through the Windows shell's "open" verb, ignoring its result.
 */
#include "platform/win32.h"
#include <shellapi.h>

#include "platform/shell.h"

void ShellOpen(const std::string& document) {
  ShellExecuteA(nullptr, "open", document.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}
