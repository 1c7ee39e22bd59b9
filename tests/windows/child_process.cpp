/*
 * Lets the test program start copies of itself in a child role and run that role. Hex and FromHex
 * carry a path through the command line as lowercase hex digits, two per byte. Quoted builds each
 * argument so the child's parser splits it back unchanged. RunChild performs the role in the child
 * and returns its exit code. ChildProcess starts the child, reports its exit code, and kills it if
 * it is still running when destroyed.
 */
#include "child_process.h"

#include <string_view>

#include "platform/single_instance.h"

namespace kova::test {
namespace {

std::optional<std::string> FromHex(std::string_view hex) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  // An odd length, or any character outside 0-9 and a-f (uppercase included), gives nullopt, which
  // RunChild reports as exit 3.
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = digit(hex[i]);
    const int lo = digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes.push_back(static_cast<char>(hi * 16 + lo));
  }
  return bytes;
}

// An argument as the runtime's parser splits it back: quoted, with the
// backslashes before a quote (and before the closing quote) doubled.
std::string Quoted(const std::string& arg) {
  std::string q = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    // A quote after n backslashes needs 2n+1 of them: for a\"b, the backslash already written plus
    // two more give three before the quote.
    if (c == '"') q.append(backslashes + 1, '\\');
    backslashes = c == '\\' ? backslashes + 1 : 0;
    q.push_back(c);
  }
  q.append(backslashes, '\\');
  q.push_back('"');
  return q;
}

}  // namespace

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex.push_back(digits[c >> 4]);
    hex.push_back(digits[c & 15]);
  }
  return hex;
}

std::optional<int> RunChild(int argc, char** argv) {
  if (argc < 2) return std::nullopt;
  const std::string_view role = argv[1];
  if (role == "--child-hand-over" && argc == 4) {
    const std::optional<std::string> path = FromHex(argv[3]);
    if (!path) return 3;
    // Taking the marker here means no other copy held it, so the child exits 2 instead of handing
    // over.
    if (TakeInstanceMarker(argv[2]) != nullptr) return 2;
    return HandOverToRunningCopy(argv[2], *path) ? 0 : 1;
  }
  if (role == "--child-hold" && argc == 4) {
    std::unique_ptr<InstanceMarker> marker = TakeInstanceMarker(argv[2]);
    if (marker == nullptr) return 2;
    HANDLE held = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[3]);
    if (held == nullptr || !SetEvent(held)) return 3;
    // Ended from outside, as a crash or a kill ends the program.
    Sleep(INFINITE);
  }
  return std::nullopt;
}

ChildProcess::ChildProcess(const std::vector<std::string>& args) {
  char self[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
  // A result of MAX_PATH may be a cut path, so the object stays unstarted.
  if (n == 0 || n == MAX_PATH) return;
  std::string line = Quoted(self);
  for (const std::string& a : args) {
    line += ' ';
    line += Quoted(a);
  }
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(self, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return;
  CloseHandle(pi.hThread);
  process_ = pi.hProcess;
}

ChildProcess::~ChildProcess() {
  if (process_ == nullptr) return;
  if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) Terminate();
  CloseHandle(process_);
}

std::optional<DWORD> ChildProcess::Wait(DWORD ms) {
  if (process_ == nullptr || WaitForSingleObject(process_, ms) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  if (!GetExitCodeProcess(process_, &code)) return std::nullopt;
  return code;
}

void ChildProcess::Terminate() {
  if (process_ == nullptr) return;
  TerminateProcess(process_, 9);
  WaitForSingleObject(process_, INFINITE);
}

}  // namespace kova::test
