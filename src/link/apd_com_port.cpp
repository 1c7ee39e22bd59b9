// Placeholder until the port layer lands: every open fails as a missing device.
#include "link/apd_com_port.h"

#include "app/errors.h"

namespace {
std::function<std::string(int)> g_resolver;
}

void SetPortPathResolver(std::function<std::string(int)> resolver) { g_resolver = std::move(resolver); }
std::string PortPath(int number) {
  if (g_resolver) return g_resolver(number);
  return "/dev/ttyUSB" + std::to_string(number - 1);
}

struct TApdComPort::Impl {
  uint16_t com = 1;
};

TApdComPort::TApdComPort(QObject* parent) : QObject(parent), d_(std::make_unique<Impl>()) {}
TApdComPort::~TApdComPort() = default;
uint16_t TApdComPort::ComNumber() const { return d_->com; }
void TApdComPort::SetComNumber(uint16_t n) { d_->com = n; }
bool TApdComPort::Open() const { return false; }
void TApdComPort::SetOpen(bool open) {
  if (open) throw KovaError(std::string(kErrBadId));
}
void TApdComPort::PutString(std::string_view s) {
  if (!s.empty()) SetOpen(true);
}
void TApdComPort::PutChar(char) { SetOpen(true); }
bool TApdComPort::CharReady() {
  SetOpen(true);
  return false;
}
char TApdComPort::GetChar() {
  SetOpen(true);
  return 0;
}
void TApdComPort::FlushInBuffer() { SetOpen(true); }
bool TApdComPort::HungUp() const { return false; }
