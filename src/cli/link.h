// One logger as the command line talks to it: the port claimed for the whole
// run, a LoggerSession on the real port connected without the window's
// search, and the session's events recorded so that a command can wait for
// what it started to end.
#pragma once

#include <QString>
#include <chrono>
#include <exception>
#include <map>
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

class Progress;

class LoggerLink : public kova::SessionEvents {
 public:
  // `silenceLimit`: how long a step may hear nothing before it ends as
  // silent (zero: it waits for ever; the firmware update always does).
  LoggerLink(Port port, std::chrono::milliseconds silenceLimit);
  ~LoggerLink() override;
  LoggerLink(const LoggerLink&) = delete;
  LoggerLink& operator=(const LoggerLink&) = delete;

  const Port& port() const { return port_; }
  LoggerSession& session() { return *session_; }

  // Claims the port and sends the connect (the session's first tick, on the
  // named port). Failure when the port cannot be claimed or opened.
  void BeginConnect();
  // The connect has ended: linked, or `failure` or its report says why not.
  bool ConnectEnded() const;
  // The connect's report, once it has ended.
  std::optional<kova::StepReport> ConnectReport() const;
  // BeginConnect, then waits until the logger has answered the connect and
  // both status requests. Failure otherwise (also when what answered is no
  // logger); false when interrupted first.
  bool Connect();
  // The answers held the logger's status lines or its model line: a device
  // that answers with anything else is no logger.
  bool AnsweredAsLogger() const;
  Failure NotALogger() const;

  // Runs the event loop until `done` holds (true), a failure was recorded
  // (it is thrown) or an interruption came that was not yet seen (false).
  bool RunUntil(const std::function<bool()>& done);
  // Waits for step `id` to end and gives its report; nullopt when
  // interrupted first. Step 0 (nothing was written) is done at once.
  std::optional<kova::StepReport> AwaitStep(kova::StepId id);
  // AwaitStep; a step that did not end done is a failure that names what it
  // awaited and which commands went out and which did not.
  bool AwaitDone(kova::StepId id);
  // The failure a step's end means (LineLost, Silent).
  Failure StepFailure(const kova::StepReport& report) const;
  // No step is in flight.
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
  // The steps that have ended, by id.
  std::map<kova::StepId, kova::StepReport> ended;
  // The model line passed the session's model check ("Start" would show).
  bool modelAccepted = false;
  // Answers to the session's questions.
  bool answerYes = false;
  QString inputAnswer;
  // Runs at the end of each step (the monitor prints its line there).
  std::function<void(const kova::StepReport&)> onStepEnded;
  // What a quiet step awaits is said on standard error: on a terminal, or
  // always (the update); never with `quiet`. The progress line is taken
  // away first.
  bool quiet = false;
  bool noticeWithoutTerminal = false;
  Progress* progress = nullptr;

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
  void StepEnded(const kova::StepReport& report) override;
  void StepWaiting(const kova::StepReport& report) override;
  void Message(const QString& text, MsgIcon icon) override;
  bool Question(const QString& text) override;
  bool InputQuery(const QString& caption, const QString& prompt, QString& value) override;
  std::optional<int> ChoosePort(const QStringList&) override { return std::nullopt; }
  void AskReservation() override {}
  void Error(const std::exception& e) override;

 private:
  Port port_;
  std::chrono::milliseconds silenceLimit_;
  std::unique_ptr<kova::PortClaim> claim_;
  std::unique_ptr<LoggerSession> session_;
  kova::StepId connectId_ = 0;
  int interruptsSeen_ = 0;
};

// The commands of a step as a person reads them: "s2026/12/13 10:00:00", "l12/24 08:00".
QString CommandList(const std::vector<std::string>& commands);

}  // namespace kova::cli
