// This test program started again as a second copy, for the single-instance
// tests: main() runs RunChild when the first argument names a child role.
#pragma once

#include "platform/win32.h"

#include <optional>
#include <string>
#include <vector>

namespace kova::test {

// Roles, as the first argument:
//   --child-hand-over NAME HEXPATH  takes the marker NAME; when another copy
//       holds it, hands it the path (hex-encoded bytes) and exits 0, else 2;
//       1 when the hand-over failed.
//   --child-hold NAME EVENT  takes the marker NAME (exit 2 when it cannot),
//       signals the named event EVENT and waits to be ended.
std::optional<int> RunChild(int argc, char** argv);

std::string Hex(const std::string& bytes);

// A running copy of this program with `args`; ends it (TerminateProcess)
// when destroyed while it runs.
class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& args);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return process_ != nullptr; }
  HANDLE handle() const { return process_; }
  // Waits for the exit, at most `ms`; nullopt when it has not ended.
  std::optional<DWORD> Wait(DWORD ms);
  void Terminate();

 private:
  HANDLE process_ = nullptr;
};

}  // namespace kova::test
