#include "session/logger_session.h"

#include <QTimer>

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

  // The watchdog counts silence from the session's creation, not from the
  // clock's origin (the machine's start): the connect of the first tick is
  // not ended as stalled before the logger could answer it.
  LastLineActivity = ExchangeSeenSince = StoppedSince = std::chrono::steady_clock::now();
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
  FirmwareUploadActive = 0;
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
}

QString LoggerSession::Value(kova::Shown what) const { return values_[static_cast<size_t>(what)]; }

void LoggerSession::SetValue(kova::Shown what, const QString& text) {
  values_[static_cast<size_t>(what)] = text;
  events_.ShowValue(what, text);
}

