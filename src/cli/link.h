// One logger as the command line talks to it: the port claimed for the whole
// run, a LoggerSession on the real port connected without the window's
// search, and the session's events recorded so that a command can wait for
// what it started to end.
#pragma once

#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "cli/failure.h"
#include "cli/ports.h"
#include "session/logger_session.h"

namespace kova {
class PortClaim;
}

namespace kova::cli {

// The failure that an error of the port layer or the session means, with the
// port named. `e` is KovaError's family or any other exception.
Failure FailureOf(const std::exception& e, const Port& port);
// The port is held by another program (the process, when the system tells).
Failure BusyFailure(const Port& port, long pid, const std::string& name);

class LoggerLink : public kova::SessionEvents {
 public:
  explicit LoggerLink(Port port);
  ~LoggerLink() override;
  LoggerLink(const LoggerLink&) = delete;
  LoggerLink& operator=(const LoggerLink&) = delete;

  const Port& port() const { return port_; }
  LoggerSession& session() { return *session_; }

  // Claims the port and sends the connect (the session's first tick, on the
  // named port). Failure when the port cannot be claimed or opened.
  void BeginConnect();
  // The connect's exchange has ended: linked, or `failure` says why not.
  bool ConnectEnded() const;
  // BeginConnect, then waits until the logger has answered the connect and
  // both status requests. Failure otherwise; false when interrupted first.
  bool Connect();

  // Runs the event loop until `done` holds (true), a failure was recorded
  // (it is thrown) or an interruption came that was not yet seen (false).
  bool RunUntil(const std::function<bool()>& done);
  // Waits for the exchange just started to end at the logger's prompt.
  // Failure (no answer) when the watchdog gave it up; false when interrupted.
  bool AwaitExchange();
  // The port is closed and nothing is queued: no exchange runs.
  bool Idle() const;
  // Marks the interruptions so far as seen (the command acts on them).
  void SeeInterrupts();

  // What a failure event recorded (an error of a step no person started).
  std::optional<Failure> failure;
  // The session's messages, in order.
  struct Told {
    QString text;
    MsgIcon icon;
  };
  std::vector<Told> messages;
  // Values the logger has reported (a status value stays unknown until then).
  std::set<kova::Shown> reported;
  int exchangesEnded = 0;
  std::optional<kova::ExchangeEnd> lastEnd;
  // The model line passed the session's model check ("Start" would show).
  bool modelAccepted = false;
  // Answers to the session's questions.
  bool answerYes = false;
  QString inputAnswer;
  // Runs at the end of each exchange (the monitor prints its line there).
  std::function<void()> onExchangeEnded;

  // ---- SessionEvents
  void ShowValue(kova::Shown what, const QString& text) override;
  void ShowLink(kova::LinkShown) override {}
  void ShowSwitch(kova::Switch what, bool shown) override;
  void ShowPorts(const QStringList&) override {}
  void ShowDevices(const QStringList&) override {}
  void ShowProgress(bool) override {}
  void ProgressTotal(int) override {}
  void ProgressAt(int) override {}
  void ListingBusy(bool, kova::ListingLayout) override {}
  void ShowMonitor(bool) override {}
  void ShowAxisGauge(char, int) override {}
  void ShowWaitBox(bool) override {}
  void RecordingKept(const QString&) override {}
  void ExchangeEnded(kova::ExchangeEnd how) override;
  void Message(const QString& text, MsgIcon icon) override;
  bool Question(const QString& text) override;
  bool InputQuery(const QString& caption, const QString& prompt, QString& value) override;
  std::optional<int> ChoosePort(const QStringList&) override { return std::nullopt; }
  void AskReservation() override {}
  void Error(const std::exception& e) override;

 private:
  Port port_;
  std::unique_ptr<kova::PortClaim> claim_;
  std::unique_ptr<LoggerSession> session_;
  int interruptsSeen_ = 0;
};

}  // namespace kova::cli
