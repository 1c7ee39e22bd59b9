// The watchdog: where the exchange with the logger would otherwise wait
// forever (a download that never sees its prompt, a capture whose stream
// stops, an upload whose answers stop, a reply cut off by an unplug, a
// monitor poll whose reply was lost, supervision left stopped by a port
// error), it ends the wait with a clear message, keeps what was received and
// lets the supervision tick run again, so that the logger is found and
// connected again by itself when it comes back.
#include <QCoreApplication>
#include <QStringList>
#include <algorithm>

#include "base/codec.h"
#include "base/errors.h"
#include "base/globals.h"
#include "link/watchdog.h"
#include "session/logger_session.h"

namespace {

using Clock = std::chrono::steady_clock;

// Silence on a running exchange before it is given up. The logger answers an
// ordinary command within milliseconds and streams without pauses, but may
// take its time before the first record of a download, and clears its memory
// when its clock is set ("s"), which may take many seconds.
constexpr auto kExchangeSilence = std::chrono::seconds(10);
constexpr auto kDownloadSilence = std::chrono::seconds(30);
constexpr auto kClockSetSilence = std::chrono::seconds(60);
// A monitor poll without its prompt before the next poll goes out.
constexpr auto kPollSilence = std::chrono::seconds(3);
// Supervision left stopped with nothing running before it is started again.
constexpr auto kStoppedSupervision = std::chrono::seconds(10);

}  // namespace

kova::WatchdogLimits& kova::Watchdog() {
  static WatchdogLimits limits{kExchangeSilence, kPollSilence, kStoppedSupervision, kDownloadSilence,
                               kClockSetSilence};
  return limits;
}

void LoggerSession::NoteLineActivity() { LastLineActivity = Clock::now(); }

bool LoggerSession::ExchangeRunning() const { return ApdComPort1->Open() && Timer1->Interval() == 0; }

void LoggerSession::WatchdogTick() {
  // Never in the middle of a handler (a message box or the upload's waits run
  // the event loop inside one): only between events.
  if (InsideHandler()) return;
  const auto now = Clock::now();
  const auto& limits = kova::Watchdog();

  // An update is never given up for silence (its status text tells what it
  // waits for, and the person may stop it); a lost line ends it at once.
  if (LoaderHeld()) {
    if (ApdComPort1->Open() && ApdComPort1->HungUp()) Guarded([this] { EndUpdate(true); });
    ExchangeSeenSince = StoppedSince = now;
    PollOutstanding = false;
    return;
  }

  // An exchange runs while the port is open and Timer1 was stopped for it.
  const bool exchange = ExchangeRunning();
  if (!exchange) {
    ExchangeSeenSince = now;
  } else {
    auto limit = limits.exchange;
    const std::vector<std::string>& written = ApdComPort1->WrittenSinceOpen();
    const Mode mode = CurrentMode();
    if (mode == Mode::Download) {
      if (limits.download.count() != 0) limit = limits.download;
    } else if (mode != Mode::Capture && !written.empty() && written.back().rfind('s', 0) == 0) {
      if (limits.clockSet.count() != 0) limit = limits.clockSet;
    }
    const auto since = std::max({ExchangeSeenSince, LastLineActivity, ApdComPort1->LastWriteTime()});
    if (now - since > limit || ApdComPort1->HungUp()) {
      Guarded([this] { EndStalledExchange(); });
      ExchangeSeenSince = now;
      return;
    }
  }

  if (AxisMonitorActive == 1 && MonitorPollSent == 1) {
    if (!PollOutstanding) {
      PollOutstanding = true;
      PollSentAt = now;
    } else if (now - std::max(PollSentAt, LastLineActivity) > limits.poll) {
      MonitorPollSent = 0;  // the reply was lost: the next tick polls again
      PollOutstanding = false;
    }
  } else {
    PollOutstanding = false;
  }

  const Mode mode = CurrentMode();
  const bool running = mode == Mode::Download || mode == Mode::Capture || mode == Mode::Upload ||
                       mode == Mode::BytesAwaited;
  const bool idle = Timer1->Interval() == 0 && !ApdComPort1->Open() && !running;
  if (!idle) {
    StoppedSince = now;
  } else if (now - StoppedSince > limits.stopped) {
    Timer1->SetInterval(2000);
    StoppedSince = now;
  }
}

void LoggerSession::EndStalledExchange() {
  const bool lost = ApdComPort1->HungUp();
  // "...中に" + what happened, as the messages below begin.
  auto why = [lost](const QString& during) {
    return during + (lost ? QStringLiteral("中にロガーとの回線が切れました。")
                          : QStringLiteral("中にロガーが応答しなくなりました。"));
  };
  const kova::ExchangeEnd end = lost ? kova::ExchangeEnd::LineLost : kova::ExchangeEnd::Silence;
  const Mode mode = CurrentMode();
  if (mode == Mode::Download) {
    ApdComPort1->SetOpen(false);
    ReplyLength = 0;
    // The records received so far are listed; the one message tells why.
    EndOfDownload(lost ? kova::DownloadEnd::LineLost : kova::DownloadEnd::Silence);
    SetValue(kova::Shown::ReplyTail, kova::FromCp932(ReplyLine));
    ReplyLine[0] = '\0';
    Timer1->SetInterval(1000);
    events_.ExchangeEnded(end);
    return;
  }
  if (mode == Mode::Capture) {
    const int received = OnlineLineIndex - 1;
    const QString note = FinishOnlineCapture(received);
    ApdComPort1->SetOpen(false);
    events_.Message(why(QStringLiteral("オンラインデータ取得")) +
                     QStringLiteral("受信した %1 行を一覧にしました。").arg(received) +
                     (note.isEmpty() ? QString() : QStringLiteral("\n") + note),
                 MsgIcon::Stop);
    events_.ExchangeEnded(end);
    return;
  }
  // An ordinary reply that never ended: give up the exchange and its queue,
  // and tell which commands of a chain went out and which did not.
  QStringList notSent;
  for (const char* pending : {PendingCommand1, PendingCommand2, PendingCommand3}) {
    if (pending[0] != '\0') notSent << kova::FromCp932(pending);
  }
  QStringList sent;
  for (const std::string& command : ApdComPort1->WrittenSinceOpen()) sent << kova::FromCp932(command);
  ApdComPort1->SetOpen(false);
  PendingCommand1[0] = PendingCommand2[0] = PendingCommand3[0] = '\0';
  if (DownloadDraining != 0) {
    DownloadDraining = 0;
    ShowStop(false);
  }
  ReplyLength = 0;
  ReplyLine[0] = '\0';
  MonitorPollSent = 0;
  LinkAnswerOwed = 0;
  // The logger never answered the connect: connect again at the next tick.
  if (LinkUp == 0) AutoConnectDone = 0;
  Timer1->SetInterval(1000);
  if (!notSent.isEmpty()) {
    events_.Message((lost ? QStringLiteral("ロガーとの回線が切れたため、") : QStringLiteral("ロガーが応答しなくなったため、")) +
                     QStringLiteral("続きのコマンドを送りませんでした。\n送ったコマンド: %1\n送らなかったコマンド: %2")
                         .arg(sent.join(QStringLiteral(", ")), notSent.join(QStringLiteral(", "))),
                 MsgIcon::Stop);
  }
  events_.ExchangeEnded(end);
}
