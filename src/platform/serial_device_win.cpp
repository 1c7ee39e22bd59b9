// Serial device over Win32 communications functions. The handle is opened
// overlapped so that the reader's pending WaitCommEvent can be abandoned
// through a wake-up event, and writes return without waiting for
// transmission.
//
// Latency: FTDI converters hold short replies for their latency timer (16 ms
// by default). On Windows that timer is the LatencyTimer value in the device's
// registry parameters (set by the driver's property page), not something a
// handle can change, so nothing is requested here.
#include "platform/win32.h"

#include <string>
#include <utility>
#include <vector>

#include "platform/serial_device.h"

namespace kova {

struct SerialDevice::Handle {
  HANDLE port = INVALID_HANDLE_VALUE;
  HANDLE wake = nullptr;      // manual reset: stays set until Close
  HANDLE readDone = nullptr;  // the reader's OVERLAPPED events
  HANDLE commEvent = nullptr;
  HANDLE writeDone = nullptr;  // the last write's OVERLAPPED event
  OVERLAPPED writeOv{};
  std::vector<char> writeBuffer;  // must outlive a pending write
  bool writePending = false;

  // Waits for the previous write to finish before its buffer is reused. A
  // block is at most the transmit queue size (45 ms on the line); a converter
  // that stops sending does not hold the window thread for longer than a
  // second.
  void FinishPendingWrite() {
    if (!writePending) return;
    if (WaitForSingleObject(writeDone, 1000) != WAIT_OBJECT_0) CancelIoEx(port, &writeOv);
    DWORD done = 0;
    GetOverlappedResult(port, &writeOv, &done, TRUE);
    writePending = false;
  }

  void CloseEvents() {
    for (HANDLE* e : {&wake, &readDone, &commEvent, &writeDone}) {
      if (*e != nullptr) CloseHandle(*e);
      *e = nullptr;
    }
  }
};

namespace {

// The system's text for an error code, in UTF-8 (the port layer's texts are
// UTF-8; the ANSI variant would give the local code page).
std::string SystemText(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD n =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  std::string s;
  if (n != 0 && text != nullptr) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    if (size > 0) {
      s.resize(static_cast<size_t>(size));
      WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), s.data(), size, nullptr, nullptr);
    }
  }
  if (text != nullptr) LocalFree(text);
  // The exception box adds its own full stop.
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '.')) s.pop_back();
  return s.empty() ? "Error " + std::to_string(code) : s;
}

SerialOpenResult FromError(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_UNIT:
    case ERROR_DEV_NOT_EXIST:
      return {SerialFault::NotFound, {}};
    case ERROR_ACCESS_DENIED:  // a COM port held by another program
    case ERROR_SHARING_VIOLATION:
      return {SerialFault::Busy, {}};
    case ERROR_TOO_MANY_OPEN_FILES:
      return {SerialFault::TooManyFiles, {}};
    case ERROR_INVALID_HANDLE:
      return {SerialFault::InvalidHandle, {}};
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return {SerialFault::NoMemory, {}};
    default:
      return {SerialFault::Other, SystemText(code)};
  }
}

HANDLE OpenPort(const std::string& path) {
  return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0 /* exclusive */, nullptr, OPEN_EXISTING,
                     FILE_FLAG_OVERLAPPED, nullptr);
}

}  // namespace

// A COM port refused with ERROR_ACCESS_DENIED is held by another program
// (SerialFault::Busy); a permission fault does not arise here.
std::optional<PortHolder> FindPortHolder(const std::string&) { return std::nullopt; }

struct PortClaim::Handle {};

PortClaim::PortClaim(std::unique_ptr<Handle> h) : h_(std::move(h)) {}
PortClaim::~PortClaim() = default;

// A second handle would refuse the port's own opening: the claim holds nothing.
std::unique_ptr<PortClaim> PortClaim::Take(const std::string&, SerialOpenResult& result) {
  result = {};
  return std::unique_ptr<PortClaim>(new PortClaim(std::make_unique<Handle>()));
}

std::string SerialDevice::PermissionRemedy() { return "ポートを使う権限をシステム管理者に確かめてください"; }

std::string SerialDevice::DefaultPath(int number) { return "\\\\.\\COM" + std::to_string(number); }

PortAvailability SerialDevice::Probe(const std::string& path) {
  HANDLE h = OpenPort(path);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD e = GetLastError();
    return e == ERROR_ACCESS_DENIED || e == ERROR_SHARING_VIOLATION ? PortAvailability::Held
                                                                    : PortAvailability::Unavailable;
  }
  CloseHandle(h);
  return PortAvailability::Free;
}

SerialDevice::SerialDevice() : h_(std::make_unique<Handle>()) {}
SerialDevice::~SerialDevice() { Close(); }

bool SerialDevice::IsOpen() const { return h_->port != INVALID_HANDLE_VALUE; }

SerialOpenResult SerialDevice::Open(const std::string& path, const SerialSettings& s) {
  Close();
  HANDLE port = OpenPort(path);
  if (port == INVALID_HANDLE_VALUE) return FromError(GetLastError());

  Handle& h = *h_;
  auto fail = [&](SerialOpenResult r) {
    h.CloseEvents();
    CloseHandle(port);
    return r;
  };

  if (!SetupComm(port, s.inQueue, s.outQueue)) return fail(FromError(GetLastError()));

  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(port, &dcb)) return fail(FromError(GetLastError()));
  dcb.BaudRate = s.baud;
  dcb.ByteSize = static_cast<BYTE>(s.dataBits);
  dcb.Parity = NOPARITY;
  dcb.StopBits = s.stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
  dcb.fBinary = TRUE;
  dcb.fParity = FALSE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDtrControl = s.dtr ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fTXContinueOnXoff = TRUE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  dcb.fRtsControl = s.rts ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
  dcb.fAbortOnError = FALSE;  // a line error must not stall reading until ClearCommError
  dcb.XonChar = 17;
  dcb.XoffChar = 19;
  if (!SetCommState(port, &dcb)) return fail(FromError(GetLastError()));
  // No old input in a freshly opened port.
  PurgeComm(port, PURGE_RXCLEAR);

  // Reads return at once with whatever is waiting; the reader waits for
  // EV_RXCHAR instead. Writes have no timeout.
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = MAXDWORD;
  timeouts.ReadTotalTimeoutMultiplier = 0;
  timeouts.ReadTotalTimeoutConstant = 0;
  timeouts.WriteTotalTimeoutMultiplier = 0;
  timeouts.WriteTotalTimeoutConstant = 0;
  if (!SetCommTimeouts(port, &timeouts)) return fail(FromError(GetLastError()));
  if (!SetCommMask(port, EV_RXCHAR)) return fail(FromError(GetLastError()));

  h.wake = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  h.readDone = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  h.commEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  h.writeDone = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (h.wake == nullptr || h.readDone == nullptr || h.commEvent == nullptr || h.writeDone == nullptr) {
    return fail({SerialFault::NoMemory, {}});
  }
  h.port = port;
  h.writePending = false;
  return {};
}

void SerialDevice::Close() {
  Handle& h = *h_;
  if (h.port != INVALID_HANDLE_VALUE) {
    h.FinishPendingWrite();
    CloseHandle(h.port);
    h.port = INVALID_HANDLE_VALUE;
  }
  h.CloseEvents();
}

SerialWait SerialDevice::WaitReadable() {
  Handle& h = *h_;
  if (h.port == INVALID_HANDLE_VALUE) return SerialWait::Gone;
  for (;;) {
    if (WaitForSingleObject(h.wake, 0) == WAIT_OBJECT_0) return SerialWait::Woken;
    DWORD errors = 0;
    COMSTAT stat{};
    // Fails once the converter is unplugged.
    if (!ClearCommError(h.port, &errors, &stat)) return SerialWait::Gone;
    if (stat.cbInQue > 0) return SerialWait::Readable;

    OVERLAPPED ov{};
    ResetEvent(h.commEvent);
    ov.hEvent = h.commEvent;
    DWORD mask = 0;
    if (!WaitCommEvent(h.port, &mask, &ov)) {
      if (GetLastError() != ERROR_IO_PENDING) return SerialWait::Gone;
      HANDLE events[2] = {h.commEvent, h.wake};
      const DWORD w = WaitForMultipleObjects(2, events, FALSE, INFINITE);
      if (w != WAIT_OBJECT_0) {
        // Woken: a new mask completes the pending wait; let it finish.
        SetCommMask(h.port, EV_RXCHAR);
        DWORD unused = 0;
        GetOverlappedResult(h.port, &ov, &unused, TRUE);
        return SerialWait::Woken;
      }
      DWORD unused = 0;
      if (!GetOverlappedResult(h.port, &ov, &unused, FALSE)) return SerialWait::Gone;
    }
    // Any event (also a mask of 0 after SetCommMask): look at the queue again.
  }
}

SerialRead SerialDevice::ReadAvailable(char* buffer, size_t capacity) {
  Handle& h = *h_;
  if (h.port == INVALID_HANDLE_VALUE) return {SerialRead::Gone, 0};
  if (capacity == 0) return {SerialRead::Data, 0};
  const DWORD want = capacity > 65536 ? 65536 : static_cast<DWORD>(capacity);
  // With the read timeouts set at open, ReadFile completes at once with what
  // the driver holds.
  OVERLAPPED ov{};
  ResetEvent(h.readDone);
  ov.hEvent = h.readDone;
  DWORD got = 0;
  if (!ReadFile(h.port, buffer, want, &got, &ov)) {
    if (GetLastError() != ERROR_IO_PENDING) return {SerialRead::Gone, 0};
    if (!GetOverlappedResult(h.port, &ov, &got, TRUE)) return {SerialRead::Gone, 0};
  }
  return {SerialRead::Data, got};
}

void SerialDevice::Wake() {
  if (h_->wake != nullptr) SetEvent(h_->wake);
}

bool SerialDevice::Write(const char* data, size_t size) {
  Handle& h = *h_;
  if (h.port == INVALID_HANDLE_VALUE) return false;
  h.FinishPendingWrite();
  h.writeBuffer.assign(data, data + size);
  h.writeOv = OVERLAPPED{};
  ResetEvent(h.writeDone);
  h.writeOv.hEvent = h.writeDone;
  DWORD written = 0;
  if (WriteFile(h.port, h.writeBuffer.data(), static_cast<DWORD>(size), &written, &h.writeOv)) {
    return written == size;
  }
  if (GetLastError() != ERROR_IO_PENDING) return false;
  // Accepted by the driver; it completes while the line sends.
  h.writePending = true;
  return true;
}

void SerialDevice::PurgeInput() {
  if (h_->port != INVALID_HANDLE_VALUE) PurgeComm(h_->port, PURGE_RXCLEAR);
}

size_t SerialDevice::OutQueued() {
  if (h_->port == INVALID_HANDLE_VALUE) return 0;
  DWORD errors = 0;
  COMSTAT stat{};
  if (!ClearCommError(h_->port, &errors, &stat)) return 0;
  return stat.cbOutQue;
}

}  // namespace kova
