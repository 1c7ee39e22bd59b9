// Windows: a named mutex created owned; ERROR_ALREADY_EXISTS (or any error)
// means another copy runs. An unprefixed name lives in the session's own
// namespace, so copies in other sessions do not see it. Hand-overs travel over
// a named pipe whose name carries the session id (pipe names are machine-wide);
// its default security lets only the creating user, administrators and the
// system write to it. A thread of the marker's own serves the pipe.
#include "platform/win32.h"

#include <thread>
#include <utility>

#include "platform/single_instance.h"

namespace {

constexpr DWORD kPipeBuffer = static_cast<DWORD>(kova::kMaxHandOverPath + 64);
constexpr DWORD kReadTimeoutMs = 1000;

std::string PipeName(const std::string& name) {
  DWORD session = 0;
  ProcessIdToSessionId(GetCurrentProcessId(), &session);
  return "\\\\.\\pipe\\" + name + "." + std::to_string(session);
}

// Waits for an overlapped operation, for `stop` or for the time limit; the
// operation is cancelled unless it finished. True when it finished well.
bool Finish(HANDLE pipe, OVERLAPPED& ov, HANDLE stop, DWORD timeoutMs, DWORD& bytes, bool& stopped) {
  HANDLE waits[2] = {ov.hEvent, stop};
  const DWORD w = WaitForMultipleObjects(2, waits, FALSE, timeoutMs);
  if (w != WAIT_OBJECT_0) {
    stopped = w == WAIT_OBJECT_0 + 1;
    CancelIoEx(pipe, &ov);
    GetOverlappedResult(pipe, &ov, &bytes, TRUE);
    return false;
  }
  return GetOverlappedResult(pipe, &ov, &bytes, FALSE) != 0;
}

class MutexMarker final : public InstanceMarker {
 public:
  MutexMarker(HANDLE mutex, std::string pipeName) : namedMutex_(mutex), pipeName_(std::move(pipeName)) {}

  ~MutexMarker() override {
    if (reader_.joinable()) {
      SetEvent(stop_);
      reader_.join();
    }
    for (HANDLE h : {stop_, io_}) {
      if (h != nullptr) CloseHandle(h);
    }
    ReleaseMutex(namedMutex_);
    CloseHandle(namedMutex_);
  }

  void Listen(std::function<void()> arrived) override {
    if (reader_.joinable()) return;
    stop_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    io_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (stop_ == nullptr || io_ == nullptr) return;
    reader_ = std::thread([this, arrived = std::move(arrived)] { ReadLoop(arrived); });
  }

 private:
  void ReadLoop(const std::function<void()>& arrived) {
    for (;;) {
      HANDLE pipe = CreateNamedPipeA(pipeName_.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                     PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
                                     kPipeBuffer, 0, nullptr);
      if (pipe == INVALID_HANDLE_VALUE) return;
      bool stopped = false;
      OVERLAPPED ov{};
      ov.hEvent = io_;
      ResetEvent(io_);
      bool connected = ConnectNamedPipe(pipe, &ov) != 0;
      const DWORD err = GetLastError();
      DWORD bytes = 0;
      if (!connected && err == ERROR_PIPE_CONNECTED) connected = true;
      if (!connected && err == ERROR_IO_PENDING) connected = Finish(pipe, ov, stop_, INFINITE, bytes, stopped);
      if (connected && ReadOne(pipe, stopped) && arrived) arrived();
      DisconnectNamedPipe(pipe);
      CloseHandle(pipe);
      if (stopped) return;
    }
  }

  // Reads one message from a connected client; a client that sends nothing
  // within a second, or too much, is dropped.
  bool ReadOne(HANDLE pipe, bool& stopped) {
    std::string data(kPipeBuffer, '\0');
    OVERLAPPED ov{};
    ov.hEvent = io_;
    ResetEvent(io_);
    DWORD bytes = 0;
    bool done = ReadFile(pipe, data.data(), kPipeBuffer, &bytes, &ov) != 0;
    if (!done && GetLastError() == ERROR_IO_PENDING) done = Finish(pipe, ov, stop_, kReadTimeoutMs, bytes, stopped);
    if (!done) return false;
    data.resize(bytes);
    std::optional<std::string> path = kova::HandOverPath(data);
    if (!path) return false;
    Received(std::move(*path));
    return true;
  }

  HANDLE namedMutex_;
  std::string pipeName_;
  HANDLE stop_ = nullptr;
  HANDLE io_ = nullptr;
  std::thread reader_;
};

}  // namespace

std::string InstanceMarkerAddress(const std::string& name) { return name; }

std::unique_ptr<InstanceMarker> TakeInstanceMarker(const std::string& name) {
  HANDLE h = CreateMutexA(nullptr, TRUE, name.c_str());
  DWORD err = GetLastError();
  if (err != 0) {
    if (h) CloseHandle(h);
    return nullptr;
  }
  if (!h) return nullptr;
  return std::make_unique<MutexMarker>(h, PipeName(name));
}

bool HandOverToRunningCopy(const std::string& name, const std::string& path) {
  if (path.size() > kova::kMaxHandOverPath) return false;
  // The running copy may then bring its window to the front.
  AllowSetForegroundWindow(ASFW_ANY);
  const std::string pipe = PipeName(name);
  if (!WaitNamedPipeA(pipe.c_str(), kReadTimeoutMs)) return false;
  HANDLE h = CreateFileA(pipe.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const std::string message = kova::HandOverMessage(path);
  DWORD written = 0;
  const bool ok = WriteFile(h, message.data(), static_cast<DWORD>(message.size()), &written, nullptr) != 0 &&
                  written == message.size();
  CloseHandle(h);
  return ok;
}
