// Read-only access to the system registry: the serial port list and the USB
// converter's port name. Windows reads the real registry; Linux answers the
// same lookups from sysfs (registry_linux.cpp); tests and the demo use the
// in-memory reader.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

class RegistryReader {
 public:
  virtual ~RegistryReader() = default;
  // The root is always the local machine; kept for the order of the lookups.
  virtual void SetRootKeyLocalMachine() {}
  virtual bool OpenKeyReadOnly(const std::string& key) = 0;
  virtual std::vector<std::string> GetValueNames() = 0;
  // An absent value reads as the empty text.
  virtual std::string ReadString(const std::string& name) = 0;
  virtual void CloseKey() = 0;
};

// The real registry of this platform (sysfs under `root` on Linux).
std::unique_ptr<RegistryReader> CreateSystemRegistry(const std::string& root = "/");

// Keys with their values, in insertion order of the value names.
class MemoryRegistry : public RegistryReader {
 public:
  using Values = std::vector<std::pair<std::string, std::string>>;
  void SetKey(const std::string& key, Values values) { keys_[key] = std::move(values); }
  void RemoveKey(const std::string& key) { keys_.erase(key); }
  void Clear() { keys_.clear(); }

  bool OpenKeyReadOnly(const std::string& key) override;
  std::vector<std::string> GetValueNames() override;
  std::string ReadString(const std::string& name) override;
  void CloseKey() override { open_ = nullptr; }

 private:
  std::map<std::string, Values> keys_;
  const Values* open_ = nullptr;
};

// The registry locations the port search reads.
inline constexpr const char* kSerialCommKey = "HARDWARE\\DEVICEMAP\\SERIALCOMM";
inline constexpr const char* kLoggerKey = "SYSTEM\\ControlSet001\\Enum\\FTDIBUS\\VID_0FE3+PID_6002+00000001A\\0000";
inline constexpr const char* kFallbackKey =
    "SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS\\VID_0403+PID_6001+FTDI0001A\\0000\\Device Parameters";

namespace kova {

// A USB serial port of the system, with the USB identity of its converter.
struct UsbSerialPort {
  int number = 0;      // n of COMn
  std::string device;  // what opening it opens: /dev/ttyUSB<n-1> (under the root), \\.\COMn
  std::string driver;  // Linux: the port's driver (ftdi_sio, cdc_acm, ...)
  std::string vendor, product;  // USB ids, four lower-case hexadecimal digits; empty when unknown
  std::string serial;           // the converter's serial number
  int interfaceNumber = -1;
};

// The logger's converter, as the port search names it (kLoggerKey).
inline constexpr const char* kLoggerVendor = "0fe3";
inline constexpr const char* kLoggerProduct = "6002";
// The generic converter of the family (kFallbackKey).
inline constexpr const char* kGenericVendor = "0403";
inline constexpr const char* kGenericProduct = "6001";

// Every USB serial port, by number. Linux reads sysfs under `root` (as
// CreateSystemRegistry does) and names the devices under `root`/dev; Windows
// reads the serial port list and the converters' keys of the registry.
std::vector<UsbSerialPort> ListUsbSerialPorts(const std::string& root = "/");
// Where ListUsbSerialPorts looks, for a message that says what was searched.
std::string UsbSerialPortsSearched(const std::string& root = "/");

}  // namespace kova
