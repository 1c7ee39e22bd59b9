// Windows: the real registry, read-only, under HKEY_LOCAL_MACHINE.
#include "platform/win32.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace {

// Holds at most one open key under HKEY_LOCAL_MACHINE. Each OpenKeyReadOnly closes the previous
// key first, and the destructor closes the last one.
class WinRegistry final : public RegistryReader {
 public:
  ~WinRegistry() override { CloseKey(); }

  bool OpenKeyReadOnly(const std::string& key) override {
    CloseKey();
    // The root is fixed here, so the default SetRootKeyLocalMachine suffices.
    return RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &key_) == ERROR_SUCCESS;
  }

  std::vector<std::string> GetValueNames() override {
    std::vector<std::string> names;
    if (!key_) return names;
    for (DWORD i = 0;; ++i) {
      char name[16384];
      DWORD len = sizeof name;
      LONG r = RegEnumValueA(key_, i, name, &len, nullptr, nullptr, nullptr, nullptr);
      // The index still advances, so a too-long name is skipped rather than retried forever.
      if (r == ERROR_MORE_DATA) continue;  // a name longer than any the lookups ask for
      // The end of the list, or the key has gone (the device was removed):
      // every further index fails the same way.
      if (r != ERROR_SUCCESS) break;
      names.emplace_back(name, len);
    }
    return names;
  }

  std::string ReadString(const std::string& name) override {
    if (!key_) return {};
    char data[4096];
    // A value larger than 4096 bytes fails the query and reads as empty, as do values that are not
    // strings.
    DWORD len = sizeof data;
    DWORD type = 0;
    if (RegQueryValueExA(key_, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data), &len) != ERROR_SUCCESS)
      return {};
    if (type != REG_SZ && type != REG_EXPAND_SZ) return {};
    // len counts bytes including any terminating nulls; for example "COM3" stored with its null
    // gives len 5, and the trailing '\0' is stripped after this.
    std::string s(data, len);
    while (!s.empty() && s.back() == '\0') s.pop_back();
    return s;
  }

  void CloseKey() override {
    if (key_) RegCloseKey(key_);
    key_ = nullptr;
  }

 private:
  HKEY key_ = nullptr;
};

}  // namespace

// Windows ignores the root; it is used only by the sysfs backend.
std::unique_ptr<RegistryReader> CreateSystemRegistry(const std::string&) { return std::make_unique<WinRegistry>(); }

namespace {

// Enumeration stops at the first failing index, so a key name longer than 255 characters also ends
// the list.
std::vector<std::string> SubkeyNames(HKEY key) {
  std::vector<std::string> names;
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD len = sizeof name;
    if (RegEnumKeyExA(key, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(name, len);
  }
  return names;
}

// Opens a fresh key per lookup; the reader's destructor closes it. Returns empty when the key or
// the value is absent.
std::string StringValue(const std::string& key, const char* name) {
  WinRegistry r;
  if (!r.OpenKeyReadOnly(key)) return {};
  return r.ReadString(name);
}

// Accepts "COM" in any case followed only by digits: "com12" gives 12, while "COM" and "COM1a"
// give 0. Callers treat 0 as no port.
int ComNumber(const std::string& name) {
  if (name.size() < 4 || _strnicmp(name.c_str(), "COM", 3) != 0) return 0;
  int n = 0;
  for (size_t i = 3; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
    n = n * 10 + (name[i] - '0');
  }
  return n;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

}  // namespace

std::vector<kova::UsbSerialPort> kova::ListUsbSerialPorts(const std::string&) {
  std::vector<UsbSerialPort> ports;
  WinRegistry r;
  if (r.OpenKeyReadOnly(kSerialCommKey)) {
    for (const std::string& value : r.GetValueNames()) {
      const int number = ComNumber(r.ReadString(value));
      if (number == 0) continue;
      // \Device\VCP4: the FTDI driver's port; \Device\USBSER003: the system's;
      // a port listed twice (Wine adds \Device\SerialN) is one port.
      const std::string driver =
          value.find("VCP") != std::string::npos ? "ftdibus" : value.find("USBSER") != std::string::npos ? "usbser" : "";
      // Merges a port listed twice: a later value replaces the driver only when it names one.
      auto same = std::find_if(ports.begin(), ports.end(), [number](const UsbSerialPort& p) { return p.number == number; });
      if (same != ports.end()) {
        if (!driver.empty()) same->driver = driver;
        continue;
      }
      UsbSerialPort port;
      port.number = number;
      port.device = "\\\\.\\COM" + std::to_string(number);
      port.driver = driver;
      ports.push_back(std::move(port));
    }
  }
  // Fills only ports that still have no vendor, so the first identification wins. That is why the
  // logger's key is read before the FTDIBUS devices.
  auto identify = [&ports](int number, const std::string& vendor, const std::string& product, const std::string& serial,
                           int interfaceNumber) {
    for (UsbSerialPort& p : ports) {
      if (p.number != number || !p.vendor.empty()) continue;
      p.vendor = vendor;
      p.product = product;
      p.serial = serial;
      p.interfaceNumber = interfaceNumber;
    }
  };
  // The logger's own key first, as the port search reads it; then the FTDI
  // driver's devices fill in the ports it does not name.
  const std::string friendly = StringValue(kLoggerKey, "FriendlyName");
  // "USB Serial Port (COM5)" yields "COM5" and so port 5. A text without both parentheses
  // identifies nothing, and number 0 matches no listed port.
  const size_t open = friendly.find('(');
  const size_t close = friendly.find(')', open == std::string::npos ? 0 : open);
  if (open != std::string::npos && close != std::string::npos) {
    identify(ComNumber(friendly.substr(open + 1, close - open - 1)), kLoggerVendor, kLoggerProduct, "00000001", 0);
  }
  // VID_xxxx+PID_yyyy+<serial><interface letter>\<instance>\Device Parameters.
  const std::string bus = "SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS";
  HKEY busKey = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, bus.c_str(), 0, KEY_READ, &busKey) == ERROR_SUCCESS) {
    for (const std::string& device : SubkeyNames(busKey)) {
      // "VID_0FE3+PID_6002+00000001A"
      if (device.size() < 18 || device.compare(0, 4, "VID_") != 0 || device.compare(8, 5, "+PID_") != 0) continue;
      // For "VID_0FE3+PID_6002+00000001A": the vendor is "0fe3", the product is "6002", and the
      // serial is "00000001A". Its trailing capital gives interface 0 ('A' minus 'A') and leaves
      // the serial "00000001".
      const std::string vendor = Lower(device.substr(4, 4));
      const std::string product = Lower(device.substr(13, 4));
      std::string serial = device.size() > 18 ? device.substr(18) : std::string();
      int interfaceNumber = -1;
      if (!serial.empty() && serial.back() >= 'A' && serial.back() <= 'Z') {
        interfaceNumber = serial.back() - 'A';
        serial.pop_back();
      }
      HKEY deviceKey = nullptr;
      if (RegOpenKeyExA(busKey, device.c_str(), 0, KEY_READ, &deviceKey) != ERROR_SUCCESS) continue;
      // Each instance subkey's Device Parameters may name a port. An absent PortName gives 0 and
      // matches nothing.
      for (const std::string& instance : SubkeyNames(deviceKey)) {
        const std::string portName =
            StringValue(bus + "\\" + device + "\\" + instance + "\\Device Parameters", "PortName");
        identify(ComNumber(portName), vendor, product, serial, interfaceNumber);
      }
      RegCloseKey(deviceKey);
    }
    RegCloseKey(busKey);
  }
  // The SERIALCOMM values come in registry order, so the result is sorted by COM number.
  std::sort(ports.begin(), ports.end(), [](const UsbSerialPort& a, const UsbSerialPort& b) { return a.number < b.number; });
  return ports;
}

std::string kova::UsbSerialPortsSearched(const std::string&) {
  return std::string("HKLM\\") + kSerialCommKey + ", HKLM\\SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS";
}
