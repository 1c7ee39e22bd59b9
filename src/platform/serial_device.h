// The operating system's serial device, as the port layer needs it: an
// exclusive open with fixed line settings, a blocking read that a second
// thread can wake, one-call writes, a receive purge and the transmit queue
// level. One backend per OS (serial_device_posix.cpp, serial_device_win.cpp).
//
// Threads: WaitReadable and ReadAvailable run on the port's reader thread;
// Wake, Write, PurgeInput and OutQueued may run on another thread at the same
// time. Open and Close must not overlap any other call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kova {

struct SerialSettings {
  uint32_t baud = 115200;
  uint16_t dataBits = 8;
  uint16_t stopBits = 1;
  bool dtr = true;          // raised while open
  bool rts = false;         // held low while open
  uint16_t inQueue = 4096;  // driver queue sizes, where the OS has them
  uint16_t outQueue = 512;
};

// Why an open failed, sorted into the cases the port layer names.
enum class SerialFault {
  None,
  NotFound,  // no such device
  Busy,      // held by another program (or another handle of ours)
  Permission,  // exists, but this user may not open it
  TooManyFiles,
  InvalidHandle,
  NoMemory,  // also: the wake-up object could not be made
  Other,     // see osText
};

struct SerialOpenResult {
  SerialFault fault = SerialFault::None;
  std::string osText;  // the OS's own text for Other
  bool ok() const { return fault == SerialFault::None; }
};

// Whether a port could be opened right now, for the port choice list.
enum class PortAvailability { Free, Held, Unavailable };

enum class SerialWait { Readable, Woken, Gone };

struct SerialRead {
  enum Status { Data, Gone };
  Status status = Gone;
  size_t count = 0;  // bytes read, for Data; may be 0
};

// The process that holds a port, as far as the system tells.
struct PortHolder {
  long pid = 0;
  std::string name;  // the program's name (Linux: its command name)
};

// Who holds `path` now: the process with the advisory lock on the device or,
// failing that, one that has it open. Nothing when the system does not say
// (Windows) or nobody holds it. This process is never named.
std::optional<PortHolder> FindPortHolder(const std::string& path);

// Holds a port for this process between the openings of its SerialDevice, so
// that no other program takes the logger between two exchanges: on Linux the
// advisory lock that an open takes, on a descriptor of its own. An open of the
// port by this process passes the claim; other programs meet it as Busy (and
// FindPortHolder names this process). On Windows a claim holds nothing: the
// system's exclusive open is all there is.
class PortClaim {
 public:
  // Takes the claim, or nothing with `result` saying why (NotFound, Busy,
  // Permission, ...).
  static std::unique_ptr<PortClaim> Take(const std::string& path, SerialOpenResult& result);
  ~PortClaim();
  PortClaim(const PortClaim&) = delete;
  PortClaim& operator=(const PortClaim&) = delete;

  struct Handle;

 private:
  explicit PortClaim(std::unique_ptr<Handle> h);
  std::unique_ptr<Handle> h_;
};

class SerialDevice {
 public:
  SerialDevice();
  ~SerialDevice();  // closes
  SerialDevice(const SerialDevice&) = delete;
  SerialDevice& operator=(const SerialDevice&) = delete;

  // The device of port number n when nothing else is configured.
  static std::string DefaultPath(int number);
  // Tries an open without taking the port and without changing its settings.
  static PortAvailability Probe(const std::string& path);
  // What a user refused a port for lack of permission can do about it.
  static std::string PermissionRemedy();

  // Opens for exclusive reading and writing and applies `settings` in raw
  // mode; when a step after the open fails, the device is closed again.
  SerialOpenResult Open(const std::string& path, const SerialSettings& settings);
  void Close();
  bool IsOpen() const;

  // Blocks until received bytes wait in the driver, the device is gone
  // (unplugged, other end closed), or Wake() was called. A wake stays in
  // force until Close, so it cannot be missed.
  SerialWait WaitReadable();
  void Wake();
  // Takes what the driver holds, at most `capacity` bytes, without waiting.
  // Kept apart from the wait so that the caller can read and store under one
  // lock, atomically with respect to PurgeInput.
  SerialRead ReadAvailable(char* buffer, size_t capacity);

  // Hands the whole block to the driver in one call; false when the driver
  // takes less or refuses it.
  bool Write(const char* data, size_t size);
  // Discards what the driver has received and not yet handed out.
  void PurgeInput();
  // Bytes handed to the driver and not yet sent.
  size_t OutQueued();

 private:
  struct Handle;
  std::unique_ptr<Handle> h_;
};

}  // namespace kova
