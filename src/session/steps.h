// The exchanges with a logger, each one step: it knows what it sent, what it
// awaits and when it is done, keeps its own state, and ends with one
// StepEnded event (done, stopped, line lost, or silent past a front end's
// limit), saying what went out and what did not. LoggerSession composes
// them; at most one is in flight, and the mode is that step. Each step is
// defined in the folder of its subsystem: the connect in link/, the replies,
// the download, the capture and the update's stages in protocol/.
#pragma once

#include <QString>
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "session/session_events.h"

class LoggerSession;

namespace kova {

struct DownloadRequest;
enum class DownloadEnd;

class SessionStep {
 public:
  virtual ~SessionStep() = default;
  SessionStep(const SessionStep&) = delete;
  SessionStep& operator=(const SessionStep&) = delete;

  StepKind Kind() const { return kind_; }
  uint64_t Id() const { return id_; }
  bool Ended() const { return ended_; }

  // The logger's bytes while the step is in flight (`count` of them wait).
  virtual void Deliver(uint16_t count) = 0;
  // "中止", Escape, or a front end that stops what it started.
  virtual void Stop();
  // The line is lost: hung up, unplugged, or the port is gone.
  virtual void Lost();
  // Quiet past the limit a front end asked for.
  virtual void Silent();
  // The person's action took the port from under it (the monitor switch,
  // "S", "close", a new connect): it ends as stopped, without a word.
  virtual void Drop();
  // The command whose answer the step awaits now; empty while it awaits a
  // stream (records, samples, the loader's answers) or a person.
  virtual std::string Awaited() const;
  // False while the step waits for a person, not for the logger: no notice,
  // no limit.
  virtual bool AwaitsLogger() const { return true; }
  // Whether a front end's silence limit may end it (never the update's).
  virtual bool Limited() const { return true; }

  // A command written while the step is in flight. `answered`: the logger
  // closes its answer with a prompt, which the step then awaits too.
  void Wrote(std::string_view command, bool answered = true);
  const std::vector<std::string>& Sent() const { return sent_; }
  std::chrono::steady_clock::time_point Began() const { return began_; }
  // The wait option was written back in this step: a logger that reports
  // the other state again is not answered again (each answer would ask for
  // another status reply, for ever).
  bool WaitEchoed() const { return waitEchoed_; }
  void NoteWaitEcho() { waitEchoed_ = true; }
  // Prompts still owed for what was written; a step that takes the port
  // over from another awaits its answers first.
  int Owed() const { return answersOwed_; }
  void OweMore(int prompts) { answersOwed_ += prompts; }
  // What the step would report now.
  StepReport Report(StepEnd end) const;

 protected:
  SessionStep(LoggerSession& session, StepKind kind);
  // Ends the step, once: the session lets it go and tells its front end.
  void End(StepEnd end, std::vector<std::string> notSent = {});
  // Ends a reply that the logger did not finish (stopped, lost, silent): the
  // port closed, the rest of a chain not sent; its commands are named to the
  // person when a chain was cut (lost or stopped).
  void Abandon(StepEnd end);

  LoggerSession& s_;
  int answersOwed_ = 0;  // prompts still awaited for commands written

 private:
  StepKind kind_;
  uint64_t id_;
  bool ended_ = false;
  bool waitEchoed_ = false;
  std::vector<std::string> sent_;
  std::chrono::steady_clock::time_point began_;
};

// A step whose answer is reply lines closed by the prompt '#': the framing
// (a line ends at CR, LF or CR LF; ENQ is answered with ACK; CR, '!' and '?'
// never reach a line), the queue that each prompt releases, and the end of
// the exchange when everything asked has been answered.
class ReplyingStep : public SessionStep {
 public:
  void Deliver(uint16_t count) override;
  std::string Awaited() const override;

 protected:
  using SessionStep::SessionStep;
  // A line is complete in the session's ReplyLine.
  virtual void OnLine();
  // The prompt: the next queued command goes out, or, when nothing more is
  // owed, the answer is complete.
  virtual void OnPrompt();
  // Everything asked has been answered: the exchange is over.
  virtual void AllAnswered();
  // The end of the exchange: the port closed, the tail shown, the tick
  // restarted when the command had stopped it. `Listing` runs in between
  // (the download's end).
  void Complete();
  virtual void Listing() {}
  // Once per delivery, when it ends (the download's progress).
  virtual void DeliveryEnded() {}
  bool PromptReleasedCommand();
};

// "m" and what follows: the logger's first bytes establish the link (the
// link's own 'm' goes out then), the first prompt queues the two status
// requests. Done when both are answered. The answer to the link's own 'm' is
// awaited only when the logger gives one: a logger that drops bytes while it
// sends never answers it, and the answer after the first one then holds the
// status lines of the first "p".
class ConnectStep final : public ReplyingStep {
 public:
  explicit ConnectStep(LoggerSession& s);
  void Deliver(uint16_t count) override;
  void Lost() override;
  std::string Awaited() const override;

 protected:
  void OnLine() override;
  void OnPrompt() override;

 private:
  int prompts_ = 0;
  int statusLinesSincePrompt_ = 0;
  bool linkM_ = false;  // the link's own 'm' went out
};

// A command and its answer, a queued chain, or what the tick sends.
class CommandStep final : public ReplyingStep {
 public:
  CommandStep(LoggerSession& s, StepKind kind) : ReplyingStep(s, kind) {}
};

// "G", "D", "C": record lines stored as they come, listed at the prompt.
// Stopped, it lists what arrived and reads the rest of the answer up to the
// prompt (drains); stopped again, it lets the rest go.
class DownloadStep final : public ReplyingStep {
 public:
  DownloadStep(LoggerSession& s, const DownloadRequest& request);
  void Stop() override;
  void Lost() override;
  void Silent() override;
  void Drop() override;
  std::string Awaited() const override;
  bool Draining() const { return draining_; }
  // Records still come: not yet listed, stopped or given up.
  bool Receiving() const { return receiving_; }

 protected:
  void OnLine() override;
  void Listing() override;
  void DeliveryEnded() override;

 private:
  void EndShort(DownloadEnd end, StepEnd how);
  bool draining_ = false;
  bool receiving_ = true;
  bool progressBehind_ = false;
};

// The online capture: 'n' (the current values; the person is asked for the
// seconds meanwhile), then 'x' and the sample lines, one slot each, then the
// blank that ends the stream and its prompt. Stopped, it lists what arrived
// and awaits the blank's prompt; stopped again, it lets it go.
class CaptureStep final : public ReplyingStep {
 public:
  explicit CaptureStep(LoggerSession& s);
  void Deliver(uint16_t count) override;
  void Stop() override;
  void Lost() override;
  void Silent() override;
  void Drop() override;
  std::string Awaited() const override;
  bool AwaitsLogger() const override { return phase_ != Phase::Values || !asking_; }

  // The person's answer: the seconds, or none (cancelled: the 'n' is an
  // ordinary reply).
  void Answer(std::optional<int> seconds);
  bool Streaming() const { return phase_ == Phase::Streaming; }
  // The answer to 'n' (the current values) is complete.
  bool ValuesAnswered() const { return valuesDone_; }
  // The next line's slot (from 1) and the lines asked for.
  int LineIndex() const { return lineIndex_; }
  int LineTotal() const { return lineTotal_; }
  // Where the next byte of the line in progress goes.
  int CharPos() const { return charPos_; }

 protected:
  void AllAnswered() override;

 private:
  enum class Phase { Values, Streaming, Closing };
  void BeginStream();
  void ReadSamples();
  // Sends the blank and lists the lines that arrived; a note for the
  // message of the way it ended.
  QString Finish(int listed);
  void OnLine() override;
  Phase phase_ = Phase::Values;
  bool asking_ = true;        // the person has not answered yet
  bool valuesDone_ = false;   // the answer to 'n' is complete
  std::optional<int> seconds_;
  int lineIndex_ = 0;
  int charPos_ = 0;
  int lineTotal_ = 0;
  bool crEnded_ = false;  // the last sample line ended at a CR: an LF now belongs to it
};

// The update's 'e': the loader erases, then answers '#'; what comes before
// it answers nothing.
class LoaderEraseStep final : public SessionStep {
 public:
  explicit LoaderEraseStep(LoggerSession& s);
  void Deliver(uint16_t count) override;
  void Stop() override;
  void Lost() override;
  bool Limited() const override { return false; }
};

// The image's lines, each sent when the loader has answered the one before
// (the port's reader answers them itself), then "qs" in place of the
// end-of-file record.
class FirmwareLinesStep final : public SessionStep {
 public:
  explicit FirmwareLinesStep(LoggerSession& s);
  void Deliver(uint16_t count) override;
  void Stop() override;
  void Lost() override;
  bool Limited() const override { return false; }
  // Takes over what the port did since the last look; ends the step when
  // "qs" has gone out.
  void Sync();
};

// After "qs": the loader's 'M', answered with 'm'.
class LoaderFinishStep final : public SessionStep {
 public:
  explicit LoaderFinishStep(LoggerSession& s);
  void Deliver(uint16_t count) override;
  // The 'M' has come: the update is complete.
  void Confirmed();
  void Stop() override;
  void Lost() override;
  bool Limited() const override { return false; }
};

}  // namespace kova
