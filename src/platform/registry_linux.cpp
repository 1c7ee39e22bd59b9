// Linux stand-in for the registry lookups: the USB serial ports are read from
// sysfs directly (the way /sys/class/tty is walked for serial port lists),
// without libudev, so that a crafted tree mounted over /sys answers the same.
//
// Naming (fixed, see README "Linux port naming"):
//  - SERIALCOMM has one value per /sys/class/tty/ttyUSB<k>: name \Device\VCP<k>
//    when the port's driver is ftdi_sio, \Device\USBSER<k> otherwise; data COM<k+1>.
//  - The logger's key (USB 0FE3:6002, serial 00000001, interface 0) exists while
//    such a port is present; FriendlyName "USB Serial Port (COM<k+1>)".
//  - The fallback key (USB 0403:6001, serial FTDI0001, interface 0): PortName COM<k+1>.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/registry.h"

namespace fs = std::filesystem;

namespace {

struct UsbPort {
  int index = 0;  // k of ttyUSB<k>
  std::string driver;
  std::string vendor, product, serial;
  int interfaceNumber = -1;
};

std::string ReadAttribute(const fs::path& p) {
  std::ifstream in(p);
  std::string s;
  std::getline(in, s);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  return s;
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::optional<UsbPort> ReadPort(const fs::path& ttyDir, int index) {
  std::error_code ec;
  fs::path port = fs::canonical(ttyDir / "device", ec);
  if (ec) return std::nullopt;
  UsbPort p;
  p.index = index;
  fs::path driver = fs::read_symlink(port / "driver", ec);
  if (!ec) p.driver = driver.filename().string();
  // Up from the port to its USB interface, then to the USB device.
  fs::path dir = port;
  for (int depth = 0; depth < 8 && dir.has_parent_path() && dir != dir.root_path(); ++depth) {
    if (p.interfaceNumber < 0 && fs::exists(dir / "bInterfaceNumber", ec)) {
      try {
        p.interfaceNumber = std::stoi(ReadAttribute(dir / "bInterfaceNumber"), nullptr, 16);
      } catch (const std::exception&) {
        p.interfaceNumber = -1;
      }
    }
    if (fs::exists(dir / "idVendor", ec)) {
      p.vendor = Lower(ReadAttribute(dir / "idVendor"));
      p.product = Lower(ReadAttribute(dir / "idProduct"));
      p.serial = ReadAttribute(dir / "serial");
      break;
    }
    dir = dir.parent_path();
  }
  return p;
}

std::vector<UsbPort> ListUsbPorts(const fs::path& root) {
  std::vector<UsbPort> ports;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(root / "sys/class/tty", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("ttyUSB", 0) != 0 || name.size() == 6) continue;
    const std::string digits = name.substr(6);
    if (!std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); })) continue;
    if (digits.size() > 6) continue;
    if (auto p = ReadPort(entry.path(), std::stoi(digits))) ports.push_back(*p);
  }
  std::sort(ports.begin(), ports.end(), [](const UsbPort& a, const UsbPort& b) { return a.index < b.index; });
  return ports;
}

std::string ComName(int index) { return "COM" + std::to_string(index + 1); }

class SysfsRegistry final : public RegistryReader {
 public:
  explicit SysfsRegistry(fs::path root) : root_(std::move(root)) {}

  bool OpenKeyReadOnly(const std::string& key) override {
    values_.clear();
    open_ = false;
    if (key == kSerialCommKey) {
      for (const UsbPort& p : ListUsbPorts(root_)) {
        const std::string name =
            (p.driver == "ftdi_sio" ? "\\Device\\VCP" : "\\Device\\USBSER") + std::to_string(p.index);
        values_.emplace_back(name, ComName(p.index));
      }
      open_ = true;
    } else if (key == kLoggerKey) {
      if (auto p = Find("0fe3", "6002", "00000001")) {
        values_.emplace_back("FriendlyName", "USB Serial Port (" + ComName(p->index) + ")");
        open_ = true;
      }
    } else if (key == kFallbackKey) {
      if (auto p = Find("0403", "6001", "FTDI0001")) {
        values_.emplace_back("PortName", ComName(p->index));
        open_ = true;
      }
    }
    return open_;
  }

  std::vector<std::string> GetValueNames() override {
    std::vector<std::string> names;
    for (const auto& [n, v] : values_) names.push_back(n);
    return names;
  }

  std::string ReadString(const std::string& name) override {
    for (const auto& [n, v] : values_) {
      if (n == name) return v;
    }
    return {};
  }

  void CloseKey() override {
    values_.clear();
    open_ = false;
  }

 private:
  std::optional<UsbPort> Find(const char* vendor, const char* product, const char* serial) const {
    for (const UsbPort& p : ListUsbPorts(root_)) {
      if (p.vendor == vendor && p.product == product && p.serial == serial && p.interfaceNumber == 0) return p;
    }
    return std::nullopt;
  }

  fs::path root_;
  std::vector<std::pair<std::string, std::string>> values_;
  bool open_ = false;
};

}  // namespace

std::unique_ptr<RegistryReader> CreateSystemRegistry(const std::string& root) {
  return std::make_unique<SysfsRegistry>(root);
}

std::vector<kova::UsbSerialPort> kova::ListUsbSerialPorts(const std::string& root) {
  std::vector<UsbSerialPort> ports;
  for (const UsbPort& p : ListUsbPorts(root)) {
    UsbSerialPort port;
    port.number = p.index + 1;
    port.device = (fs::path(root) / "dev" / ("ttyUSB" + std::to_string(p.index))).string();
    port.driver = p.driver;
    port.vendor = p.vendor;
    port.product = p.product;
    port.serial = p.serial;
    port.interfaceNumber = p.interfaceNumber;
    ports.push_back(std::move(port));
  }
  return ports;
}

std::string kova::UsbSerialPortsSearched(const std::string& root) {
  return (fs::path(root) / "sys/class/tty").string() + "/ttyUSB*";
}
