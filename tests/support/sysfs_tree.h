// A crafted sysfs tree of USB serial ports, as the kernel presents them, for
// the Linux port search (registry_linux.cpp) and the command line's.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

struct UsbTty {
  int k;  // ttyUSB<k>
  std::string driver, vendor, product, serial;
  int interfaceNumber = 0;
};

inline void WriteSysfsFile(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p) << text << "\n";
}

// One USB serial port: the USB device with its identity, its interface, the
// port with its driver link, and the tty class entry, all linked with
// relative links so the tree works wherever it is mounted.
inline void AddUsbTty(const std::filesystem::path& root, const UsbTty& t) {
  namespace fs = std::filesystem;
  const std::string usb = "1-" + std::to_string(t.k + 1);
  const fs::path device = root / "sys/devices/pci0000:00/0000:00:14.0/usb1" / usb;
  const fs::path iface = device / (usb + ":1." + std::to_string(t.interfaceNumber));
  const std::string name = "ttyUSB" + std::to_string(t.k);
  const fs::path port = iface / name;
  WriteSysfsFile(device / "idVendor", t.vendor);
  WriteSysfsFile(device / "idProduct", t.product);
  WriteSysfsFile(device / "serial", t.serial);
  char num[8];
  std::snprintf(num, sizeof num, "%02x", t.interfaceNumber);
  WriteSysfsFile(iface / "bInterfaceNumber", num);
  fs::create_directories(port / "tty" / name);
  fs::create_directories(root / "sys/bus/usb-serial/drivers" / t.driver);
  fs::create_directory_symlink(fs::relative(root / "sys/bus/usb-serial/drivers" / t.driver, port), port / "driver");
  fs::create_directory_symlink(fs::relative(port, port / "tty" / name), port / "tty" / name / "device");
  fs::create_directories(root / "sys/class/tty");
  fs::create_directory_symlink(fs::relative(port / "tty" / name, root / "sys/class/tty"), root / "sys/class/tty" / name);
}

inline void RemoveUsbTty(const std::filesystem::path& root, int k) {
  std::filesystem::remove(root / "sys/class/tty" / ("ttyUSB" + std::to_string(k)));
}
