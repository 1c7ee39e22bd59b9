/*
 * Lets a command drive one logger step by step and wait for the result. LoggerLink claims the
 * port, starts a LoggerSession on it, and records the session's events (values reported, steps
 * ended, messages, the first error) in public fields that its waiting methods read. BeginConnect
 * comes first. Connect, RunUntil, AwaitStep and AwaitDone then spin the Qt event loop until a step
 * id appears in `ended`, throw a recorded failure, or return false on a new interruption.
 * FailureOf and BusyFailure map port and session errors to exit codes and messages that name the
 * port.
 */
#include "cli/link.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QStringList>

#include "base/codec.h"
#include "base/errors.h"
#include "cli/exit_codes.h"
#include "cli/terminal.h"
#include "cli/texts.h"
#include "link/apd_com_port.h"
#include "platform/serial_device.h"

namespace kova::cli {

// A pid of zero or less means the holder is not known, so the message names no process.
Failure BusyFailure(const Port& port, long pid, const std::string& name) {
  if (pid <= 0) {
    return {kExitPortBusy, T("%1 is in use by another program", "%1 はほかのプログラムが使用中です").arg(port.Name())};
  }
  return {kExitPortBusy, T("%1 is in use by process %2 (%3)", "%1 はプロセス %2（%3）が使用中です")
                             .arg(port.Name())
                             .arg(pid)
                             .arg(QString::fromStdString(name))};
}

// The checks run in order: a busy port first, whose holder comes with the exception, then access
// denied, then errors known by their exact text. kErrBadId means the port does not exist.
// Put-block, not-open and output-too-small mean the line went away and give kExitNoAnswer. Any
// other text gives kExitFailed.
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

LoggerLink::LoggerLink(Port port, std::chrono::milliseconds silenceLimit)
    : port_(std::move(port)), silenceLimit_(silenceLimit) {}

LoggerLink::~LoggerLink() {
  // The session (and its port) goes before the claim that covers it.
  session_.reset();
  claim_.reset();
}

void LoggerLink::BeginConnect() {
  kova::SerialOpenResult result;
  // The claim is taken before the session opens the port and is held in claim_ for the whole run;
  // result.fault tells why it could not be taken.
  claim_ = kova::PortClaim::Take(port_.device, result);
  switch (result.fault) {
    case kova::SerialFault::None:
      break;
    case kova::SerialFault::NotFound:
      throw Failure{kExitNoLogger, T("%1: no such port", "%1: そのポートはありません").arg(port_.Name())};
    case kova::SerialFault::Busy: {
      // The holder is looked up only on this path; when the system does not tell, pid 0 makes
      // BusyFailure leave out the process.
      const std::optional<kova::PortHolder> holder = kova::FindPortHolder(port_.device);
      throw holder ? BusyFailure(port_, holder->pid, holder->name) : BusyFailure(port_, 0, {});
    }
    case kova::SerialFault::Permission:
      throw Failure{kExitFailed, T("no permission to open %1. %2", "%1 を開く権限がありません。%2")
                                     .arg(port_.Name(), Localized(QString::fromStdString(kova::SerialDevice::PermissionRemedy())))};
    default:
      // An empty system text is shown as "?", so the message never ends on an empty reason.
      throw Failure{kExitFailed, T("%1 cannot be opened: %2", "%1 を開けません: %2")
                                     .arg(port_.Name(), QString::fromStdString(result.osText.empty() ? "?" : result.osText))};
  }
  session_ = std::make_unique<LoggerSession>(std::make_unique<TApdComPort>(), *this);
  // The session is pinned to this port's slot instead of searching, and it keeps no recordings.
  session_->FixedPortNumber = port_.slot;
  session_->FrontEnd = "kova";
  session_->KeepRecordings = false;
  session_->SilenceLimit = silenceLimit_;
  try {
    session_->Start();  // the first tick: the connect, at once
  } catch (const std::exception& e) {
    // A throw from Start becomes a Failure that names the port, the same mapping that Error
    // applies to later errors.
    throw FailureOf(e, port_);
  }
  // Only a connect step in flight sets connectId_; otherwise it stays 0, and ConnectEnded and
  // AwaitStep then treat the connect as already ended.
  if (const kova::SessionStep* step = session_->StepInFlight(); step && step->Kind() == kova::StepKind::Connect) {
    connectId_ = step->Id();
  }
}

// While the connect is in flight, its id is not yet in `ended`, so the result is nullopt.
std::optional<kova::StepReport> LoggerLink::ConnectReport() const {
  const auto it = ended.find(connectId_);
  if (it == ended.end()) return std::nullopt;
  return it->second;
}

// The connect also counts as ended when no connect step was started (id 0) or a failure was
// recorded, so a caller that polls this never waits for a step that will not come.
bool LoggerLink::ConnectEnded() const { return failure.has_value() || connectId_ == 0 || ConnectReport().has_value(); }

bool LoggerLink::Connect() {
  BeginConnect();
  // A nullopt here means an interruption came first, so the caller gets false rather than a
  // Failure.
  const std::optional<kova::StepReport> r = AwaitStep(connectId_);
  if (!r) return false;
  // Even a Done connect fails when the session's LinkUp is not 1. LineLost gets its own message,
  // and every other end counts as no answer.
  if (r->end != kova::StepEnd::Done || session_->LinkUp != 1) {
    throw Failure{kExitNoAnswer, r->end == kova::StepEnd::LineLost
                                     ? T("the line to the logger on %1 was lost", "%1 のロガーとの回線が切れました").arg(port_.Name())
                                     : T("no logger answered on %1", "%1 でロガーが応答しません").arg(port_.Name())};
  }
  if (!AnsweredAsLogger()) throw NotALogger();
  return true;
}

bool LoggerLink::AnsweredAsLogger() const {
  if (!session_->ModelLine.isEmpty()) return true;
  // Every enumerator whose value lies from OptionOx to Scale counts as a status line once it has
  // been reported.
  for (int v = static_cast<int>(kova::Shown::OptionOx); v <= static_cast<int>(kova::Shown::Scale); ++v) {
    if (reported.count(static_cast<kova::Shown>(v)) > 0) return true;
  }
  return false;
}

Failure LoggerLink::NotALogger() const {
  return {kExitNoLogger, T("the device on %1 answered, but not as a KOVA logger: no status line and no model line in its "
                           "answers",
                           "%1 の機器は応答しましたが、KOVA ロガーの応答ではありません (状態の行もモデルの行もありません)")
                             .arg(port_.Name())};
}

// Each turn checks for a recorded failure first, so an error ends the wait even when `done` also
// holds. An interruption counts only once Interrupts() has grown past the count SeeInterrupts last
// marked. WaitForMoreEvents blocks until something arrives, so the loop does not spin.
bool LoggerLink::RunUntil(const std::function<bool()>& done) {
  for (;;) {
    if (failure) throw *failure;
    if (done()) return true;
    if (Interrupts() > interruptsSeen_) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
}

void LoggerLink::SeeInterrupts() { interruptsSeen_ = Interrupts(); }

bool LoggerLink::Idle() const { return session_->StepInFlight() == nullptr; }

std::optional<kova::StepReport> LoggerLink::AwaitStep(kova::StepId id) {
  // Id 0 returns a default-built report at once, without running the loop.
  if (id == 0) return kova::StepReport{};
  if (!RunUntil([&] { return ended.count(id) > 0; })) return std::nullopt;
  // ended.at cannot throw here, because RunUntil returned true only once the id was present.
  return ended.at(id);
}

// Each command is decoded from code page 932, its carriage returns are shown as a backslash and r,
// and the result is quoted; the quoted commands are joined with a comma and a space.
QString CommandList(const std::vector<std::string>& commands) {
  QStringList list;
  for (const std::string& c : commands) {
    QString text = kova::FromCp932(c);
    text.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    list << QLatin1Char('"') + text + QLatin1Char('"');
  }
  return list.join(QStringLiteral(", "));
}

Failure LoggerLink::StepFailure(const kova::StepReport& r) const {
  QString text;
  switch (r.end) {
    case kova::StepEnd::LineLost:
      text = T("the line to the logger on %1 was lost", "%1 のロガーとの回線が切れました").arg(port_.Name());
      break;
    case kova::StepEnd::Silent:
      // The seconds come from silenceLimit_, so 120000 ms shows as 120. With nothing awaited the
      // message speaks of silence; otherwise it names the awaited command, trimmed.
      text = r.awaited.empty()
                 ? T("the logger on %1 stopped answering (nothing for %2 s)", "%1 のロガーが応答しなくなりました (%2 秒間応答なし)")
                       .arg(port_.Name())
                       .arg(silenceLimit_.count() / 1000.0)
                 : T("the logger on %1 did not answer \"%2\" within %3 s", "%1 のロガーが %3 秒以内に「%2」に応答しませんでした")
                       .arg(port_.Name(), kova::FromCp932(r.awaited).trimmed())
                       .arg(silenceLimit_.count() / 1000.0);
      break;
    case kova::StepEnd::Stopped:
      text = T("stopped", "中止しました");
      break;
    // A Done report leaves the text empty; AwaitDone only passes reports that did not end Done.
    case kova::StepEnd::Done:
      break;
  }
  // The commands that went out and those that did not are appended, so a person can tell how far
  // the step got.
  if (!r.sent.empty()) text += T("; sent: %1", "。送ったコマンド: %1").arg(CommandList(r.sent));
  if (!r.notSent.empty()) text += T("; not sent: %1", "。送らなかったコマンド: %1").arg(CommandList(r.notSent));
  // Every end maps to kExitNoAnswer, Stopped included.
  return {kExitNoAnswer, text};
}

bool LoggerLink::AwaitDone(kova::StepId id) {
  const std::optional<kova::StepReport> r = AwaitStep(id);
  if (!r) return false;
  if (r->end != kova::StepEnd::Done) throw StepFailure(*r);
  return true;
}

// Only which values arrived is kept, not their text; AnsweredAsLogger reads this set.
void LoggerLink::ShowValue(kova::Shown what, const QString&) { reported.insert(what); }

void LoggerLink::ShowSwitch(kova::Switch what, bool shown) {
  // Only showing the start button sets the flag; hiding it later does not clear it.
  if (what == kova::Switch::StartButton && shown) modelAccepted = true;
}

void LoggerLink::StepEnded(const kova::StepReport& report) {
  // A report for an id already present replaces the earlier one.
  ended[report.id] = report;
  if (onStepEnded) onStepEnded(report);
}

void LoggerLink::StepWaiting(const kova::StepReport& r) {
  // Nothing is said with `quiet`. When standard error is not a terminal, the notice appears only
  // with noticeWithoutTerminal.
  if (quiet || (!StderrIsTerminal() && !noticeWithoutTerminal)) return;
  // quietSince is turned into milliseconds since the epoch and shown as local time, HH:mm:ss.
  const QString since = QDateTime(QDateTime::fromMSecsSinceEpoch(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                      r.quietSince.time_since_epoch())
                                                                      .count()))
                            .toString(QStringLiteral("HH:mm:ss"));
  QString what;
  switch (r.kind) {
    case kova::StepKind::Download:
      what = T("records (%1 arrived)", "記録 (%1 件受信済み)").arg(session_->ReceivedRecordLines);
      break;
    case kova::StepKind::Capture:
      what = r.awaited.empty() ? T("sample lines", "サンプル行") : T("the answer to \"%1\"", "「%1」への応答").arg(kova::FromCp932(r.awaited).trimmed());
      break;
    case kova::StepKind::LoaderErase:
      what = T("the loader's '#' (it erases before it answers)", "ローダーの準備 ('#')");
      break;
    case kova::StepKind::FirmwareLines:
      what = T("the loader's answer to line %1", "ローダーの %1 行目への応答").arg(session_->FirmwareLineIndex);
      break;
    case kova::StepKind::LoaderFinish:
      what = T("the loader's 'M' after \"qs\"", "\"qs\" のあとのローダーの 'M'");
      break;
    default:
      what = r.awaited.empty() ? T("the logger's answer", "ロガーの応答") : T("the answer to \"%1\"", "「%1」への応答").arg(kova::FromCp932(r.awaited).trimmed());
      break;
  }
  // The progress line is cleared first so that the notice does not land in the middle of it.
  if (progress) progress->Clear();
  Err(T("kova: %1: waiting for %2 since %3 (Ctrl-C stops)", "kova: %1: %3 から%2を待っています (Ctrl-C で中止)")
          .arg(port_.ShortName(), what, since));
}

void LoggerLink::Message(const QString& text, MsgIcon icon) { messages.push_back({text, icon}); }

// Every question gets the preset answerYes, so the session never waits for a person.
bool LoggerLink::Question(const QString&) { return answerYes; }

// The window's input box is modal and the person answers it; here the
// answer is known, and the capture reads the values before it streams.
bool LoggerLink::InputQuery(const QString&, const QString&, QString& value) {
  value = inputAnswer;
  return true;
}

void LoggerLink::Error(const std::exception& e) {
  // Only the first error is kept; RunUntil throws it on its next turn.
  if (!failure) failure = FailureOf(e, port_);
}

}  // namespace kova::cli
