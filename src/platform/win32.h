// <windows.h> as every Windows backend takes it: without the min/max macros
// (they break std::min and std::max) and without the rarely used parts.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace kova {

// A console program's output in UTF-8 while it runs (its help and messages
// name the window's buttons); the console gets its code page back after.
struct Utf8ConsoleOutput {
  UINT saved = GetConsoleOutputCP();
  Utf8ConsoleOutput() { SetConsoleOutputCP(CP_UTF8); }
  ~Utf8ConsoleOutput() { SetConsoleOutputCP(saved); }
  Utf8ConsoleOutput(const Utf8ConsoleOutput&) = delete;
  Utf8ConsoleOutput& operator=(const Utf8ConsoleOutput&) = delete;
};

}  // namespace kova
