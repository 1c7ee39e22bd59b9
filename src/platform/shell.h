// Opening a document with the system's default program.
#pragma once

#include <string>

// Asks the shell to open `document` with its default verb; the result is ignored.
void ShellOpen(const std::string& document);
