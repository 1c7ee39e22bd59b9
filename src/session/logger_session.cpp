#include "session/logger_session.h"

#include <QStringList>
#include <QTimer>

#include "base/codec.h"
#include "base/errors.h"
#include "base/globals.h"
#include "protocol/upload_answers.h"

LoggerSession::LoggerSession(std::unique_ptr<ByteLink> link, kova::SessionEvents& events, QObject* parent)
    : QObject(parent), ApdComPort1(std::move(link)), events_(events) {
  using kova::Shown;
  // The texts the exchange reads back before the logger has reported them.
  values_[static_cast<size_t>(Shown::StartYear)] = QStringLiteral("20XX");
  values_[static_cast<size_t>(Shown::DeviceId)] = QStringLiteral("00");
  values_[static_cast<size_t>(Shown::Buzzer)] = QStringLiteral("BZ-ON");

  ApdComPort1->OnTriggerAvail = [this](ByteLink* cp, uint16_t count) {
    Guarded([&] { ApdComPort1TriggerAvail(cp, count); });
  };
  ApdComPort1->OnChoosePort = [this](const QStringList& ports) { return events_.ChoosePort(ports); };
  ApdComPort1->OnHandlerError = [this](const std::exception& e) { events_.Error(e); };
  Timer1 = new TTimer(this);
  Timer1->SetInterval(2000);
  connect(Timer1, &TTimer::Timer, this, [this] { Guarded([this] { Timer1Timer(); }); });

  // Quiet is counted from the session's creation, not from the clock's
  // origin (the machine's start).
  LastLineActivity = StoppedSince = std::chrono::steady_clock::now();
  WatchdogTimer = new QTimer(this);
  connect(WatchdogTimer, &QTimer::timeout, this, [this] { WatchdogTick(); });
  WatchdogTimer->start(250);

  OnlineLines.resize(kOnlineSlots);
  RecordLines.resize(kRecordLinesCapacity);
}

LoggerSession::~LoggerSession() {
  // The port's reader thread must not read answers into an answer reader
  // that is destroyed before the port.
  if (ApdComPort1) ApdComPort1->StopPacedLines();
}

void LoggerSession::Start() {
  PendingCommand1[0] = PendingCommand2[0] = PendingCommand3[0] = '\0';
  MonitorCommand[0] = '\0';
  ReplyArea.Clear();
  PacedCommandIndex = -1;
  SetValue(kova::Shown::PortFound, QStringLiteral("1"));
  // The first supervision tick: port search and automatic connect.
  Timer1Timer();
  FillIntervalCodes();
  IntervalIndex = 0;
  InfoRequestArmed = 0;
}

void LoggerSession::Guarded(const std::function<void()>& step) {
  struct Depth {
    Depth() { ++HandlerDepth(); }
    ~Depth() { --HandlerDepth(); }
  } depth;
  try {
    step();
  } catch (const std::exception& e) {
    events_.Error(e);
  }
  // The steps that ended meanwhile are no longer referred to.
  if (HandlerDepth() == 1) ended_.clear();

}

QString LoggerSession::Value(kova::Shown what) const { return values_[static_cast<size_t>(what)]; }

void LoggerSession::SetValue(kova::Shown what, const QString& text) {
  values_[static_cast<size_t>(what)] = text;
  events_.ShowValue(what, text);
}

// ---------------------------------------------------------------- steps

kova::StepId LoggerSession::InFlightId() const { return step_ ? step_->Id() : 0; }

void LoggerSession::PutInFlight(std::unique_ptr<kova::SessionStep> step) {
  // A step that is still in flight here was overtaken: a command that takes
  // the port over ends it first (DropStepInFlight); nothing runs two at once.
  if (step_) DropStepInFlight();
  step_ = std::move(step);
  QuietToldFor = 0;
  // Quiet is counted from the step's start.
  NoteLineActivity();
}

void LoggerSession::StepFinished(kova::SessionStep& step, const kova::StepReport& report) {
  if (step_.get() == &step) {
    // Freed once the event that runs has returned: the step may still be on
    // the stack below this call.
    ended_.push_back(std::move(step_));
  }
  if (QuietStopShown) {
    QuietStopShown = false;
    if (!TransferRunning() && !LoaderHeld()) ShowStop(false);
  }
  if (QuietToldFor == report.id) {
    QuietToldFor = 0;
    ShowStatus(QString());
  }
  events_.StepEnded(report);
}

void LoggerSession::DropStepInFlight() {
  if (!step_) return;
  // The person's action closes the port: the rest of its answer is not read.
  step_->Drop();
}

void LoggerSession::ReleaseEndedSteps() {
  if (!InsideHandler()) ended_.clear();
}

void LoggerSession::NoteSent(std::string_view command, kova::StepKind kind) {
  if (!step_) BeginStep<kova::CommandStep>(kind);
  step_->Wrote(command);
}

void LoggerSession::Send(std::string_view command, bool asChar, kova::StepKind kind) {
  if (!ApdComPort1->Open()) ApdComPort1->SetOpen(true);
  if (asChar) {
    ApdComPort1->PutChar(command.empty() ? '\0' : command.front());
  } else {
    ApdComPort1->PutString(command);
  }
  NoteSent(asChar ? command.substr(0, 1) : command, kind);
}

std::vector<std::string> LoggerSession::QueuedCommands() const {
  std::vector<std::string> queued;
  for (const char* pending : {PendingCommand1, PendingCommand2, PendingCommand3}) {
    if (pending[0] != '\0') queued.emplace_back(pending);
  }
  return queued;
}

void LoggerSession::ClearQueue() { PendingCommand1[0] = PendingCommand2[0] = PendingCommand3[0] = '\0'; }

LoggerSession::Mode LoggerSession::CurrentMode() const {
  using kova::StepKind;
  if (step_) {
    switch (step_->Kind()) {
      case StepKind::LoaderErase:
        return Mode::LoaderPrompt;
      case StepKind::FirmwareLines:
      case StepKind::LoaderFinish:
        return Mode::Upload;
      case StepKind::Capture:
        if (static_cast<const kova::CaptureStep&>(*step_).Streaming()) return Mode::Capture;
        break;
      case StepKind::Download:
        if (LinkUp != 1) return Mode::Unlinked;
        return static_cast<const kova::DownloadStep&>(*step_).Draining() ? Mode::DownloadDraining : Mode::Download;
      default:
        break;
    }
  } else if (UpdateState != UpdateStage::None) {
    return Mode::InLoader;
  }
  if (LinkUp != 1) return Mode::Unlinked;
  if (AxisMonitorActive == 1) return Mode::Monitor;
  return Mode::Replies;
}

// ---------------------------------------------------------------- the step base

namespace kova {

SessionStep::SessionStep(LoggerSession& session, StepKind kind)
    : s_(session), kind_(kind), id_(session.NextStepId++), began_(std::chrono::steady_clock::now()) {}

void SessionStep::Wrote(std::string_view command, bool answered) {
  if (sent_.size() < 4096) sent_.emplace_back(command);
  if (answered) ++answersOwed_;
}

StepReport SessionStep::Report(StepEnd end) const {
  StepReport r;
  r.id = id_;
  r.kind = kind_;
  r.end = end;
  r.sent = sent_;
  r.awaited = Awaited();
  return r;
}

std::string SessionStep::Awaited() const { return sent_.empty() ? std::string() : sent_.back(); }

void SessionStep::End(StepEnd end, std::vector<std::string> notSent) {
  if (ended_) return;
  ended_ = true;
  StepReport report = Report(end);
  report.notSent = std::move(notSent);
  s_.StepFinished(*this, report);
}

void SessionStep::Abandon(StepEnd end) {
  const bool lost = end == StepEnd::LineLost;
  std::vector<std::string> notSent = s_.QueuedCommands();
  s_.ApdComPort1->SetOpen(false);
  s_.ClearQueue();
  s_.ReplyLength = 0;
  s_.ReplyLine[0] = '\0';
  if (s_.Timer1->Interval() == 0) s_.Timer1->SetInterval(1000);
  // A chain cut short: which commands went out and which did not. A front
  // end that set a limit (Silent) says it itself.
  if (end != StepEnd::Silent && !notSent.empty()) {
    QStringList sent, left;
    for (const std::string& c : sent_) sent << FromCp932(c);
    for (const std::string& c : notSent) left << FromCp932(c);
    const QString why = lost ? QStringLiteral("ロガーとの回線が切れたため、") : QStringLiteral("「中止」で止めたため、");
    s_.Events().Message(why + QStringLiteral("続きのコマンドを送りませんでした。\n送ったコマンド: %1\n送らなかったコマンド: %2")
                                  .arg(sent.join(QStringLiteral(", ")), left.join(QStringLiteral(", "))),
                        MsgIcon::Stop);
  }
  End(end, std::move(notSent));
}

void SessionStep::Stop() { Abandon(StepEnd::Stopped); }
void SessionStep::Drop() { End(StepEnd::Stopped); }
void SessionStep::Lost() { Abandon(StepEnd::LineLost); }
void SessionStep::Silent() { Abandon(StepEnd::Silent); }

}  // namespace kova
