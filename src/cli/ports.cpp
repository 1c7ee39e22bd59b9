/*
 * Turns a --port argument, or a search of the system's USB serial ports, into Port values and
 * hands the chosen ports to the port layer. PortFromArgument parses a COM name, a bare number or a
 * device path. LoggerPorts and TheLoggerPort list the ports under SystemRoot, keep those IsLogger
 * accepts and convert each with FromSystem. UsePorts then gives every port a slot and installs a
 * resolver from slot to device path, so it has to run before a session opens a port by its slot.
 */
#include "cli/ports.h"

#include <QRegularExpression>
#include <QStringList>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "cli/exit_codes.h"
#include "cli/failure.h"
#include "cli/texts.h"
#include "link/apd_com_port.h"
#include "platform/registry.h"
#include "platform/serial_device.h"

namespace kova::cli {
namespace {

// The logger's own converter counts on interface 0 or below, whatever its serial; the generic
// converter counts only when generic is set and its serial is exactly FTDI0001.
bool IsLogger(const kova::UsbSerialPort& p, bool generic) {
  if (p.vendor == kLoggerVendor && p.product == kLoggerProduct && p.interfaceNumber <= 0) return true;
  return generic && p.vendor == kGenericVendor && p.product == kGenericProduct && p.serial == "FTDI0001";
}

Port FromSystem(const kova::UsbSerialPort& p) {
  Port port;
  port.number = p.number;
  port.device = p.device;
  port.vendor = p.vendor;
  port.product = p.product;
  port.serial = p.serial;
  return port;
}

// The device of port number n as the port layer names it, under the root.
std::string DeviceOf(int number) {
  const std::string root = SystemRoot();
  const std::string device = kova::SerialDevice::DefaultPath(number);
#ifdef _WIN32
  return device;
#else
  // Under another root the device path loses its leading slash and is joined below the root, so
  // /dev/x under /tmp/rig becomes /tmp/rig/dev/x.
  if (root == "/") return device;
  return (std::filesystem::path(root) / std::filesystem::path(device).relative_path()).string();
#endif
}

}  // namespace

QString Port::ShortName() const {
  return number > 0 ? QStringLiteral("COM%1").arg(number) : QString::fromStdString(device);
}

QString Port::Name() const {
  return number > 0 ? QStringLiteral("COM%1 (%2)").arg(number).arg(QString::fromStdString(device))
                    : QString::fromStdString(device);
}

QString Port::Usb() const {
  if (vendor.empty()) return {};
  return QString::fromStdString(vendor + ":" + product + (serial.empty() ? "" : " " + serial));
}

std::string SystemRoot() {
  const char* root = std::getenv("KOVA_SYSTEM_ROOT");
  return root != nullptr && *root != '\0' ? std::string(root) : std::string("/");
}

Port PortFromArgument(const QString& text) {
  // An optional COM prefix in any case, then 1 to 999 with no leading zero: " com12 " gives COM12,
  // while "0" and "COM0" fall through.
  static const QRegularExpression com(QStringLiteral("^(?:[Cc][Oo][Mm])?([1-9][0-9]{0,2})$"));
  const QString t = text.trimmed();
  if (const QRegularExpressionMatch m = com.match(t); m.hasMatch()) {
    Port port;
    port.number = m.captured(1).toInt();
    port.device = DeviceOf(port.number);
    return port;
  }
#ifdef _WIN32
  static const QRegularExpression device(QStringLiteral("^\\\\\\\\\\.\\\\[Cc][Oo][Mm]([1-9][0-9]{0,2})$"));
  // The \\.\COM12 form retries with its digits alone, which the first pattern takes.
  if (const QRegularExpressionMatch m = device.match(t); m.hasMatch()) return PortFromArgument(m.captured(1));
#else
  if (t.startsWith(QLatin1Char('/')) || t.startsWith(QLatin1Char('.'))) {
    Port port;
    port.device = t.toStdString();
    // /dev/ttyUSB4 is COM5, as the port layer names it.
    static const QRegularExpression usb(QStringLiteral("/ttyUSB([0-9]{1,3})$"));
    // The number is set only when the port layer's own path for that number, under the root,
    // equals the path given, so the same device spelled another way keeps number 0.
    if (const QRegularExpressionMatch m = usb.match(t); m.hasMatch() && DeviceOf(m.captured(1).toInt() + 1) == port.device) {
      port.number = m.captured(1).toInt() + 1;
    }
    return port;
  }
#endif
  throw Failure{kExitUsage, T("--port: \"%1\" is no port: give COM5, 5 or a device path",
                              "--port: 「%1」はポートではありません。COM5、5 またはデバイスのパスを指定してください")
                                .arg(text)};
}

std::vector<Port> LoggerPorts(bool generic) {
  std::vector<Port> ports;
  for (const kova::UsbSerialPort& p : kova::ListUsbSerialPorts(SystemRoot())) {
    if (IsLogger(p, generic)) ports.push_back(FromSystem(p));
  }
  return ports;
}

Port TheLoggerPort(bool generic) {
  // The system is listed once, so the error below reports the same ports the count was taken from.
  // Exactly one logger is returned, none is a no-logger failure, and more than one is a usage
  // failure listing them.
  const std::vector<kova::UsbSerialPort> all = kova::ListUsbSerialPorts(SystemRoot());
  std::vector<Port> loggers;
  for (const kova::UsbSerialPort& p : all) {
    if (IsLogger(p, generic)) loggers.push_back(FromSystem(p));
  }
  if (loggers.size() == 1) return loggers.front();
  if (loggers.empty()) {
    QStringList seen;
    for (const kova::UsbSerialPort& p : all) seen << FromSystem(p).Name() + QLatin1Char(' ') + FromSystem(p).Usb();
    const QString kinds = generic ? QStringLiteral("0fe3:6002, 0403:6001 FTDI0001") : QStringLiteral("0fe3:6002");
    const QString searched = QString::fromStdString(kova::UsbSerialPortsSearched(SystemRoot()));
    throw Failure{kExitNoLogger,
                  T("no logger found: searched %1 for the logger's USB converter (%2); serial ports seen: %3",
                    "ロガーが見つかりません: %1 でロガーの USB 変換器 (%2) を探しました。見つかったシリアルポート: %3")
                      .arg(searched, kinds, seen.isEmpty() ? T("none", "なし") : seen.join(QStringLiteral(", ")))};
  }
  QStringList names;
  for (const Port& p : loggers) names << p.Name();
  throw Failure{kExitUsage, T("%1 loggers found: %2; name one with --port (or use --all where a command takes it)",
                              "ロガーが %1 台見つかりました: %2。--port でどれか一つを指定してください")
                                .arg(loggers.size())
                                .arg(names.join(QStringLiteral(", ")))};
}

void UsePorts(std::vector<Port>& ports) {
  std::map<int, std::string> devices;
  int spare = 1000;  // above every COM number, for device paths that name none
  for (Port& p : ports) {
    // A port with a COM number uses it as its slot; one without takes 1001, 1002 and on in list
    // order, e.g. COM5, /dev/a, /dev/b get 5, 1001, 1002. Two ports with one number share a slot,
    // and the later device wins.
    p.slot = p.number > 0 ? p.number : ++spare;
    devices[p.slot] = p.device;
  }
  // The resolver keeps its own copy of the map; any other number resolves to the fixed path
  // /nonexistent/kova-port, not to a default device.
  SetPortPathResolver([devices](int n) {
    const auto it = devices.find(n);
    return it != devices.end() ? it->second : std::string("/nonexistent/kova-port");
  });
}

}  // namespace kova::cli
