// The exchange with one logger: the link and its supervision and watchdog,
// the receive dispatcher, the status reply, the download, the online capture
// and the axis monitor, the firmware update and the commands. Front ends
// call its commands and observe it through SessionEvents; it owns every
// value of the exchange as plain data. Qt Core only.
//
// The members keep the names the exchange has always used for them; their
// definitions live in the folder of their subsystem (link/, protocol/,
// control/), see docs/architecture.md.
#pragma once

#include <QObject>
#include <QString>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/recording.h"
#include "base/kept_recordings.h"
#include "base/text_lines.h"
#include "base/timer.h"
#include "link/byte_link.h"
#include "protocol/download_report.h"
#include "protocol/record_decoder.h"
#include "session/session_events.h"
#include "session/steps.h"

class QTimer;
class UploadAnswerReader;  // protocol/upload_answers.h

namespace kova {

// A download command and the header lines it writes first.
struct DownloadRequest {
  const char* command;       // "G", "D", "C"
  const char* header2;       // the column line
  bool scaleInHeader;        // " @1G=" + ScaleDivisor after the year
  ListingLayout layout;      // how the listing takes the window meanwhile
  bool openOnlyIfClosed;     // the port is opened only when it is closed
  bool setsTitle;            // the data set's title becomes scale + device ID
};

// "G" listed small, "G" with plain column names, "D" and "C".
extern const DownloadRequest kDownloadG;
extern const DownloadRequest kDownloadGPlain;
extern const DownloadRequest kDownloadD;
extern const DownloadRequest kDownloadC;

// The shape of a setting command's argument and how it is written.
enum class CommandArg { None, SignedTwoDigit, Switch, Trimmed };

// One row of the command table (control/commands.cpp).
struct CommandRow {
  const char* command;
  int guards;   // kGuardConnected, kGuardIdle
  int effects;  // kEffect*
  CommandArg arg;
  int timerAfter;  // interval set after writing; -1: unchanged
};
inline constexpr int kGuardConnected = 1;  // return at once while not connected
inline constexpr int kGuardIdle = 2;       // return at once while the port is open
inline constexpr int kEffectClear = 1;     // the reply area is cleared before the command is written
inline constexpr int kEffectRefresh = 2;   // the status request "p" is queued and the tick stopped
inline constexpr int kEffectStop = 4;      // the tick is stopped without queueing
inline constexpr int kEffectPutChar = 8;   // only the first character is written

}  // namespace kova

class LoggerSession : public QObject {
  Q_OBJECT
 public:
  LoggerSession(std::unique_ptr<ByteLink> link, kova::SessionEvents& events, QObject* parent = nullptr);
  ~LoggerSession() override;

  kova::SessionEvents& Events() { return events_; }

  // ---- the link and the periodic tick
  std::unique_ptr<ByteLink> ApdComPort1;
  TTimer* Timer1 = nullptr;
  std::string ClockText;       // "yyyy/mm/dd hh:mm:ss", renewed at each tick
  double ClockNow = 0;         // date-time, days
  std::string ClockShort;      // "mm/dd hh:mm": the reserved start, or when the link came up
  double InfoRequestTime = 0;  // date-time, days
  std::string LoggerPortName;
  int PacedCommandIndex = -1;
  // The first tick (port search and automatic connect), at start.
  void Start();
  void Timer1Timer();
  void TickOnPortSearched(bool found, int remembered);
  // Non-zero: the logger's port is COM<n>, named by the front end (the
  // command line's --port); the tick searches nothing and connects to it.
  int FixedPortNumber = 0;
  // ClockNow and ClockText from the computer's clock now (each tick does this).
  void ReadClock();
  void MarkLinkEstablished();
  bool AutoConnect();
  // "Connect": connects to the port named by PortFound.
  kova::StepId Connect();
  // "Hello".
  kova::StepId Hello();
  // Closes the ports 0 to 3.
  void ReleasePorts();

  // ---- discovery's results (the search's lists and scratch fields)
  std::vector<std::string> PortNames;    // serial ports of the last search
  std::vector<std::string> PortDevices;  // the devices of the virtual COM ports among them
  // The port found, the device read last and where the search stands are
  // the values PortFound, PortDevice and PortSource.
  bool SearchGenericConverters = false;  // also ports of a generic converter of the family
  int AutoConnectDone = 0;
  char PortNameChars[20] = {};
  std::vector<int> VcpFlags;
  char PortNumberText[20] = {};
  std::string AutoConnectFaultShown;

  // ---- the step in flight: the exchange that runs now (nullptr: none). A
  // step begins when a command writes to the logger with none in flight (a
  // command written meanwhile joins it) and ends with one StepEnded event.
  kova::SessionStep* StepInFlight() const { return step_.get(); }
  template <class S, class... A>
  S& BeginStep(A&&... args) {
    auto step = std::make_unique<S>(*this, std::forward<A>(args)...);
    S& started = *step;
    PutInFlight(std::move(step));
    return started;
  }
  // Called by a step's End(): the session lets it go and tells the front end.
  void StepFinished(kova::SessionStep& step, const kova::StepReport& report);
  uint64_t NextStepId = 1;
  // Ends the step in flight without a word: a person closed the port under
  // it (the monitor switch, "S", "close", a new connect).
  void DropStepInFlight();
  // Frees the steps that have ended, between events.
  void ReleaseEndedSteps();
  // Writes `command` (with PutChar when `asChar`, else PutString) on the
  // port, opened when closed, and notes it in the step in flight, or in a
  // new one of `kind` when none is.
  void Send(std::string_view command, bool asChar = false, kova::StepKind kind = kova::StepKind::Command);
  // Notes a command written otherwise (in parts, or with the port's own
  // calls) as Send does.
  void NoteSent(std::string_view command, kova::StepKind kind = kova::StepKind::Command);

  // ---- the watchdog (link/watchdog.cpp): between events it ends the step
  // in flight when the line is lost, or when it has been quiet past the
  // limit a front end asked for (SilenceLimit; zero: none, as in the
  // window), tells what the step awaits after a few quiet seconds, and
  // starts supervision again when an error left it stopped with nothing in
  // flight.
  void NoteLineActivity();
  void WatchdogTick();
  QTimer* WatchdogTimer = nullptr;
  std::chrono::steady_clock::time_point LastLineActivity{};
  std::chrono::steady_clock::time_point StoppedSince{};
  std::chrono::steady_clock::duration SilenceLimit{0};
  uint64_t QuietToldFor = 0;  // the step whose quiet was told
  std::chrono::steady_clock::time_point QuietSince{};
  bool QuietStopShown = false;
  // An exchange runs: a step is in flight.
  bool ExchangeRunning() const { return step_ != nullptr; }

  // ---- the mode: what the logger's bytes are taken as now, read off the
  // step in flight and the session's standing states (the loader, the link,
  // the monitor).
  enum class Mode {
    LoaderPrompt,      // the update awaits the loader's '#'
    InLoader,          // the loader awaits "Update": what it sends answers nothing
    Capture,           // the online capture's sample stream
    Upload,            // firmware lines go out, then the loader's 'M' is awaited
    Unlinked,          // the logger's first bytes establish the link
    Monitor,           // the axis monitor's reply lines
    DownloadDraining,  // the rest of a stopped download, dropped
    Download,          // record lines, stored; other lines shown
    Replies,           // reply lines, shown; status and model lines applied
  };
  Mode CurrentMode() const;

  // ---- receive dispatcher: the bytes go to the step in flight
  void ApdComPort1TriggerAvail(ByteLink* CP, uint16_t Count);
  int LinkUp = 0;
  int Connected = 0;
  int AxisMonitorActive = 0;
  int ReservationState = 0;
  char ReplyLine[128] = {};
  int ReplyLength = 0;
  bool ReplyCrEnded = false;  // the last line ended at a CR: an LF right after it belongs to it
  char PendingCommand1[20] = {};
  char PendingCommand2[5] = {};
  char PendingCommand3[7] = {};
  // The queued commands, in the order the prompts send them.
  std::vector<std::string> QueuedCommands() const;
  void ClearQueue();
  // Shown once per delivery, when it ends: the stage.
  const char* DeliveryStage = nullptr;
  // The reply area: every line of two or more characters, a download's
  // listing, a capture's lines, the firmware lines being prepared.
  kova::TextLines ReplyArea;

  // ---- status reply
  void ParseStatusLine();  // ReplyLine begins with '@'
  void CheckModelLine();   // ReplyLine begins with 'T'
  QString ModelLine;       // the last model line the logger sent (its model and firmware)
  int MillisecondMode = 0;
  int IntervalIndex = 0;
  QString IntervalText;
  int WaitFlag = 0;
  std::string OptionText1, OptionText2, OptionText3;
  // Each shown text of the status reply as it stands.
  QString Value(kova::Shown what) const;
  void SetValue(kova::Shown what, const QString& text);
  // Takes a value the person typed where it is shown (nothing is shown again).
  void Remember(kova::Shown what, const QString& text) { values_[static_cast<size_t>(what)] = text; }

  // ---- the data set: a download's record lines (a table of 72,020 lines,
  // never resized; also the data set handed to the graph), the records the
  // logger holds, the lines listed, the data set's title and its 1 G count
  std::vector<std::string> RecordLines;
  int RecordCount = 0;
  int DataLineCount = 0;
  QString DataTitle;
  int ScaleDivisor = 10;
  // Where the data set came from, for its analysis CSV and report: the
  // logger's identity and settings when a download or capture began, when,
  // and by which program (FrontEnd); or the file it was read from.
  kova::InfoItems DataSetInfo;
  std::string FrontEnd = "KOVA-VIEW";
  void NoteDataSetOrigin();

  // ---- recorded-data download and record decoding (protocol/download.cpp)
  kova::StepId StartDownload(const kova::DownloadRequest& request);
  // The listing at the end of a download: each record decoded into the
  // reply area, kept, told.
  void EndOfDownload(kova::DownloadEnd end = kova::DownloadEnd::Prompt);
  // The download in flight, or nullptr.
  const kova::DownloadStep* Download() const;
  bool DownloadActive() const;
  // The record lines past the table, while a download runs.
  std::vector<std::string> OverflowRecordLines;
  // Keeps the recording the reply area now holds (then `more`) and tells
  // where; a line for the closing message when it could not be kept.
  QString KeepShownRecording(kova::KeptKind kind, const std::vector<std::string>& more = {});
  QString LastKeptPath;
  // False: nothing is kept automatically (the command line writes each
  // recording where it was asked to). The lines a kept file would hold after
  // the reply area's (the records past the table, decoded) are then in
  // LinesBeyondListing.
  bool KeepRecordings = true;
  std::vector<std::string> LinesBeyondListing;
  QString KeptStatusText() const;
  // What the last download received: the count the logger announced ("@C",
  // used up by the download's end), the record lines and the other lines of
  // four or more characters.
  std::optional<uint64_t> AnnouncedRecordCount;
  uint64_t ReceivedRecordLines = 0;
  uint64_t NonRecordLines = 0;
  double DownloadStartTime = 0;
  kova::DecoderMemory Decoder;

  // ---- online acquisition and axis monitor (protocol/online.cpp, control/run_state.cpp)
  kova::StepId StartOnlineCapture();
  // The capture in flight, or nullptr.
  const kova::CaptureStep* Capture() const;
  // The next sample line's slot while a capture streams; 0 otherwise.
  int OnlineLineIndex() const;
  // Lists the capture's lines 1 to `listed` of `total` (protocol/online.cpp).
  QString ListCapture(int total, int listed);
  void ParseMonitorLines();
  void ToggleMonitor();
  void QueueMonitorCommand(std::string_view command);
  static constexpr int kOnlineSlots = 72020;
  static constexpr int kOnlineSlotSize = 20;
  std::vector<std::array<char, kOnlineSlotSize>> OnlineLines;
  int SavedTimerInterval = 0;
  std::string OnlineStartText;
  std::string OnlineEndText;
  char AxisValueText[6] = {};
  std::string TemperatureText;
  // "Rec": the record quantity `text` (digits, trailing blanks allowed).
  kova::StepId WriteRecordQuantity(const QString& text);

  // ---- firmware upload (protocol/firmware.cpp): "Start" holds the logger
  // in its loader; "Update" runs three steps (the erase, the lines, the
  // finish), then the 'm' that brings the logger back is an ordinary command.
  enum class UpdateStage { None, InLoader, AwaitingPrompt, Sending, AwaitingFinish };
  UpdateStage UpdateState = UpdateStage::None;
  bool LoaderHeld() const { return UpdateState != UpdateStage::None; }
  void SetUpdateStage(UpdateStage stage);
  // "Start": the logger into its loader, the image's lines into the reply area.
  void EnterLoader();
  // "Update": the reply area's lines to the loader, one per answer. The id
  // of the erase step; the update's last step is its LoaderFinish.
  kova::StepId StartUpdate();
  // Line 0 goes out; `withPrompt`: what came with the loader's '#'.
  void StartSendingLines(std::string_view withPrompt);
  void FinishUpdate();
  void EndUpdate(bool lineLost);
  void UpdateTick();
  int FirmwareLineIndex = 0;
  std::vector<std::string> FirmwareLines;
  bool AwaitingUploadConfirmation() const { return UpdateState == UpdateStage::AwaitingFinish; }
  std::unique_ptr<UploadAnswerReader> FirmwareAnswers;
  std::vector<int> FirmwareRefusedLines;  // 1-based; the image's line count + 1 stands for "qs"
  std::chrono::steady_clock::time_point UpdateWaitSince{};
  void ShowUploadLine();
  size_t PacedDataLines() const;
  bool SyncUploadProgress();
  QTimer* FirmwareShowTimer = nullptr;
  int FirmwareShowTicks = 0;
  int FirmwareLineShown = 0;
  // The firmware image the program carries (empty: none).
  kova::TextLines FirmwareImage;

  // ---- what long work shows
  void ShowStatus(const QString& text);
  bool ProgressTextDue();
  std::chrono::steady_clock::time_point ProgressTextAt{};
  void ShowStop(bool shown);
  bool StopShown = false;
  // "中止" and Escape: ends the work in flight (a second press lets the rest
  // of a stopped transfer go).
  void Stop();
  // A download, a capture or the rest of a stopped download runs.
  bool TransferRunning() const;

  // ---- commands, run state and start modes (control/). Each returns the
  // step that runs what it wrote (0: nothing was written).
  char MonitorCommand[12] = {};
  char PacedCommand[16] = {};
  int InfoRequestArmed = 0;
  int StatusReadRequest = 0;
  std::array<char, 15> IntervalCodes = {};
  kova::StepId RunCommandRow(const kova::CommandRow& row, const QString& argument = QString());
  void RequestStatusRefresh();
  void FillIntervalCodes();
  // "VER", "S", "Wid", the paced status request, the wait option.
  kova::StepId ReadVersion();
  void Standby();
  kova::StepId WriteIdText(const QString& text);
  kova::StepId PacedStatusRequest();
  kova::StepId ToggleWaitFlag();
  // The wait option's box as the status reply last set it: a change writes
  // the matching "k1"/"k0" back, as the box's click handler does.
  bool WaitBoxChecked = false;
  // The guards of the setting dialogs: a link, no reply being received, no loader.
  bool ReadyToSend() const;
  kova::StepId WriteSetting(const std::string& command);
  // Start modes (the text of the start mode list), "Start now", set clock
  // and start, the clock request, the buzzer.
  kova::StepId SelectStartMode(const QString& mode);
  kova::StepId StartNow();
  kova::StepId SetClockAndStart();
  kova::StepId RequestTime();
  kova::StepId ToggleBuzzer();
  // Recording settings: the sampling period, the record interval (by name;
  // "10min" steps), the detection value (with the status refresh or without).
  kova::StepId SelectSamplingPeriod(const QString& name);
  kova::StepId SelectRecordInterval(const QString& name);
  kova::StepId StepRecordInterval();
  kova::StepId WriteDetection(const QString& value, bool refresh);

  // Runs a step that no person started; an error goes to Events().Error.
  void Guarded(const std::function<void()>& step);

 private:
  void PutInFlight(std::unique_ptr<kova::SessionStep> step);
  // The id of the step in flight (0: none).
  kova::StepId InFlightId() const;
  std::unique_ptr<kova::SessionStep> step_;
  // Steps that ended during the event that runs: freed when it returns.
  std::vector<std::unique_ptr<kova::SessionStep>> ended_;
  kova::SessionEvents& events_;
  std::array<QString, static_cast<size_t>(kova::Shown::StatusText) + 1> values_;
};

// Copies `text` into a fixed NUL-terminated buffer, cut to fit.
template <size_t N>
void SetFixed(char (&buffer)[N], std::string_view text) {
  size_t n = std::min(text.size(), N - 1);
  if (n > 0) std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}
