// Which port the command line talks to: the one named by --port (COM5, 5 or a
// device path) or the one logger found, and every logger found for list and
// --all. Searched as the window's port search reads the system (sysfs on
// Linux, the registry on Windows), liberal in one point: every converter of
// the logger's kind counts, whatever its serial number, so that many loggers
// can be told apart.
#pragma once

#include <QString>
#include <string>
#include <vector>

namespace kova::cli {

struct Port {
  int number = 0;      // COM<n>; 0 when the device path names no number
  std::string device;  // the path the port layer opens
  std::string vendor, product, serial;  // USB identity, when found by the search
  int slot = 0;  // the number the session opens it by (UsePorts)
  // "COM5 (/dev/ttyUSB4)", or the device path alone.
  QString Name() const;
  // "COM5", or the device path.
  QString ShortName() const;
  QString Usb() const;  // "0fe3:6002 00000001", empty when unknown
};

// The root under which /sys and /dev are read: "/" unless KOVA_SYSTEM_ROOT
// names another (a test rig's made-up tree with its devices).
std::string SystemRoot();

// --port: "COM5" (any case), "5", or a device path. A failure (usage) for
// anything else.
Port PortFromArgument(const QString& text);

// The ports of every logger found: the logger's USB converter (0FE3:6002,
// interface 0); with `generic` also the family's generic converter
// (0403:6001, serial FTDI0001), as the window's "FTDI" tick adds it.
std::vector<Port> LoggerPorts(bool generic);

// The one logger's port. Failures: none found (saying what was searched and
// which serial ports were seen), several found (listing them).
Port TheLoggerPort(bool generic);

// Every port the sessions may open: gives each its slot and makes the port
// layer open `device` for it.
void UsePorts(std::vector<Port>& ports);

}  // namespace kova::cli
