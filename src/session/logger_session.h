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
  void Connect();
  // "Hello".
  void Hello();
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

  // ---- the watchdog (link/watchdog.cpp)
  void NoteLineActivity();
  void WatchdogTick();
  void EndStalledExchange();
  QTimer* WatchdogTimer = nullptr;
  std::chrono::steady_clock::time_point LastLineActivity{};
  std::chrono::steady_clock::time_point ExchangeSeenSince{};
  std::chrono::steady_clock::time_point StoppedSince{};
  std::chrono::steady_clock::time_point PollSentAt{};
  bool PollOutstanding = false;
  // An exchange runs: the port is open and the tick was stopped for it.
  bool ExchangeRunning() const;

  // ---- the mode: what the logger's bytes are taken as now. One place reads
  // it off the exchange's flags (which keep their names), in this order.
  enum class Mode {
    LoaderPrompt,      // the update awaits the loader's '#'
    BytesAwaited,      // a step reads the bytes itself where it awaits them
    InLoader,          // the loader awaits "Update": what it sends answers nothing
    Capture,           // the online capture's sample stream
    Upload,            // firmware lines go out, then the loader's 'M' is awaited
    Unlinked,          // the logger's first bytes establish the link
    Monitor,           // the axis monitor's reply lines
    DownloadDraining,  // the rest of a stopped download, dropped
    Download,          // record lines, stored; other lines shown
    Replies,           // reply lines, shown; status and model lines applied
  };
  Mode CurrentMode() const {
    if (UpdateState == UpdateStage::AwaitingPrompt) return Mode::LoaderPrompt;
    if (FirmwareAwaitingPrompt != 0) return Mode::BytesAwaited;
    if (UpdateState == UpdateStage::InLoader) return Mode::InLoader;
    if (OnlineLineIndex != 0) return Mode::Capture;
    if (FirmwareUploadActive != 0) return Mode::Upload;
    if (LinkUp != 1) return Mode::Unlinked;
    if (AxisMonitorActive == 1) return Mode::Monitor;
    if (DownloadDraining != 0) return Mode::DownloadDraining;
    if (DownloadActive != 0) return Mode::Download;
    return Mode::Replies;
  }

  // ---- receive dispatcher
  void ApdComPort1TriggerAvail(ByteLink* CP, uint16_t Count);
  void ReplyLineEnd();
  void ReplyPrompt();
  int OnlineLineIndex = 0;
  int FirmwareUploadActive = 0;
  int LinkUp = 0;
  int Connected = 0;
  int AxisMonitorActive = 0;
  int MonitorPollSent = 0;
  int DownloadActive = 0;
  int StatusRefreshPending = 0;
  int ReservationState = 0;
  // The link's own 'm' (sent when the logger's first bytes arrive) is one
  // command more than the prompts the connect's exchange waits for: its
  // answer comes after the port has closed. With AwaitLinkAnswer (the command
  // line, whose next exchange follows at once) the exchange also waits for
  // that prompt, so that no answer is left on the line.
  bool AwaitLinkAnswer = false;
  int LinkAnswerOwed = 0;
  char ReplyLine[128] = {};
  int ReplyLength = 0;
  char PendingCommand1[20] = {};
  char PendingCommand2[5] = {};
  char PendingCommand3[7] = {};
  // Shown once per delivery, when it ends: the stage, and whether the
  // progress has yet to show RecordCount.
  const char* DeliveryStage = nullptr;
  bool ProgressBehind = false;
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

  // ---- recorded-data download and record decoding
  void StartDownload(const kova::DownloadRequest& request);
  void EndOfDownload(kova::DownloadEnd end = kova::DownloadEnd::Prompt);
  std::vector<std::string> OverflowRecordLines;
  int DownloadDraining = 0;
  void StopDownload();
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
  std::optional<uint64_t> AnnouncedRecordCount;
  uint64_t ReceivedRecordLines = 0;
  uint64_t NonRecordLines = 0;
  double DownloadStartTime = 0;
  kova::DecoderMemory Decoder;

  // ---- online acquisition and axis monitor
  void StartOnlineCapture();
  void OnlineSampleBranch(uint16_t Count);
  QString FinishOnlineCapture(int listed);
  void StopOnlineCapture();
  void ParseMonitorLines();
  void ToggleMonitor();
  void QueueMonitorCommand(std::string_view command);
  static constexpr int kOnlineSlots = 72020;
  static constexpr int kOnlineSlotSize = 20;
  int OnlineCharPos = 0;
  std::vector<std::array<char, kOnlineSlotSize>> OnlineLines;
  int OnlineLineTotal = 0;
  int SavedTimerInterval = 0;
  std::string OnlineStartText;
  std::string OnlineEndText;
  char AxisValueText[6] = {};
  std::string TemperatureText;
  // "Rec": the record quantity `text` (digits, trailing blanks allowed).
  void WriteRecordQuantity(const QString& text);

  // ---- firmware upload
  enum class UpdateStage { None, InLoader, AwaitingPrompt, Sending, AwaitingFinish };
  UpdateStage UpdateState = UpdateStage::None;
  bool LoaderHeld() const { return UpdateState != UpdateStage::None; }
  void SetUpdateStage(UpdateStage stage);
  // "Start": the logger into its loader, the image's lines into the reply area.
  void EnterLoader();
  // "Update": the reply area's lines to the loader, one per answer.
  void StartUpdate();
  void LoaderPromptBranch();
  void UploadBranch();
  void StartSendingLines();
  void FinishUpdate();
  void EndUpdate(bool lineLost);
  void UpdateTick();
  int FirmwareLineIndex = 0;
  std::vector<std::string> FirmwareLines;
  int FirmwareAwaitingPrompt = 0;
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
  // "中止" and Escape: ends the long work that runs.
  void Stop();
  // A download, a capture or the rest of a stopped download runs.
  bool TransferRunning() const { return DownloadActive != 0 || DownloadDraining != 0 || OnlineLineIndex != 0; }

  // ---- commands, run state and start modes
  char MonitorCommand[12] = {};
  char PacedCommand[16] = {};
  int InfoRequestArmed = 0;
  int StatusReadRequest = 0;
  std::array<char, 15> IntervalCodes = {};
  void RunCommandRow(const kova::CommandRow& row, const QString& argument = QString());
  void RequestStatusRefresh();
  void FillIntervalCodes();
  // "VER", "S", "Wid", the paced status request, the wait option.
  void ReadVersion();
  void Standby();
  void WriteIdText(const QString& text);
  void PacedStatusRequest();
  void ToggleWaitFlag();
  // The guards of the setting dialogs: a link, no reply being received, no loader.
  bool ReadyToSend() const;
  void WriteSetting(const std::string& command);
  // Start modes (the text of the start mode list), "Start now", set clock
  // and start, the clock request, the buzzer.
  void SelectStartMode(const QString& mode);
  void StartNow();
  void SetClockAndStart();
  void RequestTime();
  void ToggleBuzzer();
  // Recording settings: the sampling period, the record interval (by name;
  // "10min" steps), the detection value (with the status refresh or without).
  void SelectSamplingPeriod(const QString& name);
  void SelectRecordInterval(const QString& name);
  void StepRecordInterval();
  void WriteDetection(const QString& value, bool refresh);

  // Runs a step that no person started; an error goes to Events().Error.
  void Guarded(const std::function<void()>& step);

 private:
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
