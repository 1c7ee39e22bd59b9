// The watchdog: between events it looks at the step in flight. A lost line
// (the logger unplugged, the other end closed) ends it at once, keeping what
// was received. No clock of the program's ends a step by itself: after a few
// quiet seconds the person is told what the step awaits and since when (and
// "中止" stops it); only a front end that asked for a limit (SilenceLimit:
// the command line's --timeout) has the step end as silent when it runs out.
// Supervision that an error left stopped with nothing in flight is started
// again, so that the logger is found and connected again by itself when it
// comes back.
#include <QDateTime>
#include <algorithm>

#include "base/codec.h"
#include "base/errors.h"
#include "base/globals.h"
#include "link/watchdog.h"
#include "session/logger_session.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kQuietNotice = std::chrono::seconds(3);
// Supervision left stopped with nothing running before it is started again.
constexpr auto kStoppedSupervision = std::chrono::seconds(10);

QString WallClockOf(Clock::time_point t) {
  const auto ago = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t);
  return QDateTime::currentDateTime().addMSecs(-ago.count()).toString(QStringLiteral("HH:mm:ss"));
}

}  // namespace

kova::WatchdogLimits& kova::Watchdog() {
  static WatchdogLimits limits{kQuietNotice, kStoppedSupervision};
  return limits;
}

void LoggerSession::NoteLineActivity() { LastLineActivity = Clock::now(); }

void LoggerSession::WatchdogTick() {
  // Never in the middle of a handler (a message box or an input box runs the
  // event loop inside one): only between events.
  if (InsideHandler()) return;
  ReleaseEndedSteps();
  const auto now = Clock::now();
  const auto& limits = kova::Watchdog();

  if (step_) {
    StoppedSince = now;
    kova::SessionStep& step = *step_;
    if (ApdComPort1->Open() && ApdComPort1->HungUp()) {
      Guarded([&] { step.Lost(); });
      return;
    }
    if (!step.AwaitsLogger()) return;  // a person is asked
    const auto since = std::max({step.Began(), LastLineActivity, ApdComPort1->LastWriteTime()});
    if (SilenceLimit.count() > 0 && step.Limited() && now - since > SilenceLimit) {
      Guarded([&] { step.Silent(); });
      return;
    }
    if (QuietToldFor == step.Id() && since != QuietSince) {
      // The logger spoke again: the notice is over.
      QuietToldFor = 0;
      if (step.Kind() == kova::StepKind::Connect || step.Kind() == kova::StepKind::Command ||
          step.Kind() == kova::StepKind::Poll) {
        ShowStatus(QString());
      }
      if (QuietStopShown) {
        QuietStopShown = false;
        ShowStop(false);
      }
    }
    if (QuietToldFor != step.Id() && now - since > limits.quiet) {
      QuietToldFor = step.Id();
      QuietSince = since;
      kova::StepReport report = step.Report(kova::StepEnd::Done);
      report.quietSince = std::chrono::system_clock::now() -
                          std::chrono::duration_cast<std::chrono::system_clock::duration>(now - since);
      // The update's status line says what it waits for itself.
      const bool update = step.Kind() == kova::StepKind::LoaderErase || step.Kind() == kova::StepKind::FirmwareLines ||
                          step.Kind() == kova::StepKind::LoaderFinish;
      if (!update) {
        const QString at = WallClockOf(since);
        if (step.Kind() == kova::StepKind::Download) {
          ShowStatus(QStringLiteral("受信中: %1 件。%2 から記録が届いていません").arg(ReceivedRecordLines).arg(at));
        } else if (report.awaited.empty()) {
          ShowStatus(QStringLiteral("ロガーを待っています (%1 から応答がありません)").arg(at));
        } else {
          ShowStatus(QStringLiteral("「%1」の応答を待っています (%2 から)。「中止」でやめられます")
                         .arg(kova::FromCp932(report.awaited).trimmed(), at));
        }
        if (!StopShown) {
          ShowStop(true);
          QuietStopShown = true;
        }
      }
      events_.StepWaiting(report);
    }
    return;
  }

  // An update is never given up for silence (its status text tells what it
  // waits for, and the person may stop it); a lost line ends it at once.
  if (LoaderHeld()) {
    if (ApdComPort1->Open() && ApdComPort1->HungUp()) Guarded([this] { EndUpdate(true); });
    StoppedSince = now;
    return;
  }

  // Nothing in flight: a port left open (a command that failed after it
  // opened it) is no exchange, and the tick closes it when it runs again.
  const bool idle = Timer1->Interval() == 0;
  if (!idle) {
    StoppedSince = now;
  } else if (now - StoppedSince > limits.stopped) {
    Timer1->SetInterval(2000);
    StoppedSince = now;
  }
}
