// The watchdog: where the exchange with the logger would otherwise wait
// forever (a download that never sees its prompt, a capture whose stream
// stops, an upload whose answers stop, a reply cut off by an unplug, a
// monitor poll whose reply was lost, supervision left stopped by a port
// error), it ends the wait with a clear message, keeps what was received and
// lets the supervision tick run again, so that the logger is found and
// connected again by itself when it comes back.
#include <QCoreApplication>

#include "app/application.h"
#include "app/codec.h"
#include "app/form1.h"
#include "app/globals.h"
#include "app/ui_seam.h"
#include "link/apd_com_port.h"
#include "link/watchdog.h"

namespace {

using Clock = std::chrono::steady_clock;

// Silence on a running exchange before it is given up; the logger answers
// within milliseconds and streams without pauses.
constexpr auto kExchangeSilence = std::chrono::seconds(5);
// A monitor poll without its prompt before the next poll goes out.
constexpr auto kPollSilence = std::chrono::seconds(3);
// Supervision left stopped with nothing running before it is started again.
constexpr auto kStoppedSupervision = std::chrono::seconds(10);

}  // namespace

kova::WatchdogLimits& kova::Watchdog() {
  static WatchdogLimits limits{kExchangeSilence, kPollSilence, kStoppedSupervision};
  return limits;
}

void TForm1::NoteLineActivity() { LastLineActivity = Clock::now(); }

void TForm1::WatchdogTick() {
  // Never in the middle of a handler (a message box or the upload's waits run
  // the event loop inside one): only between events.
  if (InsideHandler()) return;
  const auto now = Clock::now();
  const auto& limits = kova::Watchdog();

  // An exchange runs while the port is open and Timer1 was stopped for it.
  const bool exchange = ApdComPort1->Open() && Timer1->Interval() == 0;
  if (!exchange) {
    ExchangeSeenSince = now;
  } else if ((now - std::max(ExchangeSeenSince, LastLineActivity) > limits.exchange &&
              !AwaitingUploadConfirmation()) ||  // that wait has a limit of its own
             ApdComPort1->HungUp()) {
    RunHandler([this] { EndStalledExchange(); });
    ExchangeSeenSince = now;
    return;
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

  const bool idle = Timer1->Interval() == 0 && !ApdComPort1->Open() && DownloadActive == 0 && OnlineLineIndex == 0 &&
                    FirmwareUploadActive == 0 && FirmwareAwaitingPrompt == 0;
  if (!idle) {
    StoppedSince = now;
  } else if (now - StoppedSince > limits.stopped) {
    Timer1->SetInterval(2000);
    StoppedSince = now;
  }
}

void TForm1::EndStalledExchange() {
  const bool lost = ApdComPort1->HungUp();
  // "...中に" + what happened, as the messages below begin.
  auto why = [lost](const QString& during) {
    return during + (lost ? QStringLiteral("中にロガーとの回線が切れました。")
                          : QStringLiteral("中にロガーが応答しなくなりました。"));
  };
  if (DownloadActive != 0) {
    ApdComPort1->SetOpen(false);
    ReplyLength = 0;
    // The records received so far are listed; the one message tells why.
    EndOfDownload(lost ? kova::DownloadEnd::LineLost : kova::DownloadEnd::Silence);
    Label24->SetCaption(kova::FromCp932(ReplyLine));
    ReplyLine[0] = '\0';
    Timer1->SetInterval(1000);
    return;
  }
  if (OnlineLineIndex != 0) {
    const int received = OnlineLineIndex - 1;
    FinishOnlineCapture(received);
    ApdComPort1->SetOpen(false);
    Ui().Message(
        why(QStringLiteral("オンラインデータ取得")) + QStringLiteral("受信した %1 行を一覧にしました。").arg(received),
        MsgIcon::Stop);
    return;
  }
  if (FirmwareUploadActive != 0) {
    SyncUploadProgress(false);  // the lines the port sent by itself count as sent
    FirmwareUploadActive = 0;
    ProgressBar1->setVisible(false);
    ApdComPort1->SetOpen(false);
    Timer1->SetInterval(SavedTimerInterval > 0 ? SavedTimerInterval : 1000);
    Ui().Message(why(QStringLiteral("ファームウェア更新")) +
                     QStringLiteral("%2 行のうち %1 行目まで送りました。更新は完了していません。")
                         .arg(FirmwareLineIndex)
                         .arg(DataLineCount),
                 MsgIcon::Stop);
    return;
  }
  // An ordinary reply that never ended: give up the exchange and its queue.
  ApdComPort1->SetOpen(false);
  PendingCommand1[0] = PendingCommand2[0] = PendingCommand3[0] = '\0';
  ReplyLength = 0;
  ReplyLine[0] = '\0';
  MonitorPollSent = 0;
  // The logger never answered the connect: connect again at the next tick.
  if (LinkUp == 0) AutoConnectDone = 0;
  Timer1->SetInterval(1000);
}
