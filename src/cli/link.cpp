#include "cli/link.h"

#include <QCoreApplication>
#include <QEventLoop>

#include "base/errors.h"
#include "cli/exit_codes.h"
#include "cli/terminal.h"
#include "cli/texts.h"
#include "link/apd_com_port.h"
#include "platform/serial_device.h"

namespace kova::cli {

Failure BusyFailure(const Port& port, long pid, const std::string& name) {
  if (pid <= 0) {
    return {kExitPortBusy, T("%1 is in use by another program", "%1 はほかのプログラムが使用中です").arg(port.Name())};
  }
  return {kExitPortBusy, T("%1 is in use by process %2 (%3)", "%1 はプロセス %2（%3）が使用中です")
                             .arg(port.Name())
                             .arg(pid)
                             .arg(QString::fromStdString(name))};
}

Failure FailureOf(const std::exception& e, const Port& port) {
  if (const auto* busy = dynamic_cast<const EPortBusy*>(&e)) return BusyFailure(port, busy->HolderPid(), busy->HolderName());
  const QString text = QString::fromUtf8(e.what());
  if (dynamic_cast<const EPortAccessDenied*>(&e) != nullptr) return {kExitFailed, Localized(text)};
  if (text == QLatin1String(kErrBadId)) {
    return {kExitNoLogger, T("%1: no such port", "%1: そのポートはありません").arg(port.Name())};
  }
  if (text == QLatin1String(kErrPutBlock) || text == QLatin1String(kErrNotOpen) ||
      text == QLatin1String(kErrOutputTooSmall)) {
    return {kExitNoAnswer, T("the line to the logger on %1 was lost (%2)", "%1 のロガーとの回線が切れました (%2)")
                               .arg(port.Name(), text)};
  }
  return {kExitFailed, Localized(text)};
}

LoggerLink::LoggerLink(Port port) : port_(std::move(port)) {}

LoggerLink::~LoggerLink() {
  // The session (and its port) goes before the claim that covers it.
  session_.reset();
  claim_.reset();
}

void LoggerLink::BeginConnect() {
  kova::SerialOpenResult result;
  claim_ = kova::PortClaim::Take(port_.device, result);
  switch (result.fault) {
    case kova::SerialFault::None:
      break;
    case kova::SerialFault::NotFound:
      throw Failure{kExitNoLogger, T("%1: no such port", "%1: そのポートはありません").arg(port_.Name())};
    case kova::SerialFault::Busy: {
      const std::optional<kova::PortHolder> holder = kova::FindPortHolder(port_.device);
      throw holder ? BusyFailure(port_, holder->pid, holder->name) : BusyFailure(port_, 0, {});
    }
    case kova::SerialFault::Permission:
      throw Failure{kExitFailed, T("no permission to open %1. %2", "%1 を開く権限がありません。%2")
                                     .arg(port_.Name(), Localized(QString::fromStdString(kova::SerialDevice::PermissionRemedy())))};
    default:
      throw Failure{kExitFailed, T("%1 cannot be opened: %2", "%1 を開けません: %2")
                                     .arg(port_.Name(), QString::fromStdString(result.osText.empty() ? "?" : result.osText))};
  }
  session_ = std::make_unique<LoggerSession>(std::make_unique<TApdComPort>(), *this);
  session_->FixedPortNumber = port_.slot;
  session_->FrontEnd = "kova";
  session_->KeepRecordings = false;
  session_->AwaitLinkAnswer = true;
  try {
    session_->Start();  // the first tick: the connect, at once
  } catch (const std::exception& e) {
    throw FailureOf(e, port_);
  }
}

bool LoggerLink::ConnectEnded() const { return failure.has_value() || (session_ && exchangesEnded > 0); }

bool LoggerLink::Connect() {
  BeginConnect();
  if (!RunUntil([this] { return exchangesEnded > 0; })) return false;
  if (lastEnd != kova::ExchangeEnd::Prompt || session_->LinkUp != 1) {
    throw Failure{kExitNoAnswer, lastEnd == kova::ExchangeEnd::LineLost
                                     ? T("the line to the logger on %1 was lost", "%1 のロガーとの回線が切れました").arg(port_.Name())
                                     : T("no logger answered on %1", "%1 でロガーが応答しません").arg(port_.Name())};
  }
  return true;
}

bool LoggerLink::RunUntil(const std::function<bool()>& done) {
  for (;;) {
    if (failure) throw *failure;
    if (done()) return true;
    if (Interrupts() > interruptsSeen_) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
}

void LoggerLink::SeeInterrupts() { interruptsSeen_ = Interrupts(); }

bool LoggerLink::Idle() const {
  return !session_->ApdComPort1->Open() && session_->PendingCommand1[0] == '\0' &&
         session_->PendingCommand2[0] == '\0' && session_->PendingCommand3[0] == '\0';
}

bool LoggerLink::AwaitExchange() {
  const int before = exchangesEnded;
  // A command that wrote nothing (its guards said no) has no exchange.
  if (Idle()) return true;
  if (!RunUntil([&] { return exchangesEnded > before; })) return false;
  if (lastEnd != kova::ExchangeEnd::Prompt) {
    throw Failure{kExitNoAnswer, lastEnd == kova::ExchangeEnd::LineLost
                                     ? T("the line to the logger on %1 was lost", "%1 のロガーとの回線が切れました").arg(port_.Name())
                                     : T("the logger on %1 stopped answering", "%1 のロガーが応答しなくなりました").arg(port_.Name())};
  }
  return true;
}

void LoggerLink::ShowValue(kova::Shown what, const QString&) { reported.insert(what); }

void LoggerLink::ShowSwitch(kova::Switch what, bool shown) {
  if (what == kova::Switch::StartButton && shown) modelAccepted = true;
}

void LoggerLink::ExchangeEnded(kova::ExchangeEnd how) {
  ++exchangesEnded;
  lastEnd = how;
  if (onExchangeEnded) onExchangeEnded();
}

void LoggerLink::Message(const QString& text, MsgIcon icon) { messages.push_back({text, icon}); }

bool LoggerLink::Question(const QString&) { return answerYes; }

// The window's input box is modal: the reply to the command before it (the
// capture's 'n') arrives while the person types. Here the answer is known;
// it is given once that exchange has ended.
bool LoggerLink::InputQuery(const QString&, const QString&, QString& value) {
  const int before = exchangesEnded;
  if (!RunUntil([&] { return exchangesEnded > before || Idle(); })) return false;
  if (lastEnd && *lastEnd != kova::ExchangeEnd::Prompt && exchangesEnded > before) return false;
  value = inputAnswer;
  return true;
}

void LoggerLink::Error(const std::exception& e) {
  if (!failure) failure = FailureOf(e, port_);
}

}  // namespace kova::cli
