// The main window "KOVA-RealTime": owner of the serial port, the periodic
// timer, the reply line buffer and every mode flag of the exchange with the
// logger. Its handlers are defined in the folder of the subsystem they belong
// to (link/, protocol/, control/, viewer/), see docs/architecture.md.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/form1_inventory.h"
#include "app/vcl.h"
#include "base/kept_recordings.h"
#include "protocol/download_report.h"
#include "protocol/record_decoder.h"

class ByteLink;
class TApdComPort;
class UploadAnswerReader;  // protocol/firmware.cpp
struct CommandRow;      // control/commands.cpp
struct ControlRow;      // app/form1_layout.h
struct DownloadButton;  // protocol/download.cpp

// Settings of the shared save dialog that persist between uses (the
// configuration file inherits the filter the data file set).
struct TSaveDialog {
  QString FileName;
  QString Filter;
  QString DefaultExt;
  bool OverwritePrompt = false;
};

struct TOpenDialog {
  QString FileName;
  QString Filter;
  QString DefaultExt;
  bool FileMustExist = false;
};

class TForm1 : public TForm {
  Q_OBJECT
 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  // ---- controls (names, kinds and places from the window layout)
#define KOVA_DECLARE_CONTROL(name, kind, l, t, w, h, text, state, event, inview) T##kind* name = nullptr;
  KOVA_FORM1_CONTROLS(KOVA_DECLARE_CONTROL)
#undef KOVA_DECLARE_CONTROL

  // ---- non-visual components
  std::unique_ptr<TApdComPort> ApdComPort1;
  TTimer* Timer1 = nullptr;
  TSaveDialog SaveDialog1;
  TOpenDialog OpenDialog1;

  // ---- creation (window layout, then the creation handler)
  void FormCreate();
  int InitialWindowWidth = 0;
  int InitialWindowHeight = 0;

  // ---- link supervision
  void Timer1Timer();
  void MarkLinkEstablished();
  // The watchdog (link/watchdog.cpp).
  void NoteLineActivity();
  void WatchdogTick();
  void EndStalledExchange();
  QTimer* WatchdogTimer = nullptr;
  std::chrono::steady_clock::time_point LastLineActivity{};
  std::chrono::steady_clock::time_point ExchangeSeenSince{};
  std::chrono::steady_clock::time_point StoppedSince{};
  std::chrono::steady_clock::time_point PollSentAt{};
  bool PollOutstanding = false;
  int AutoConnectDone = 0;
  char PortNameChars[20] = {};
  std::vector<int> VcpFlags;
  char PortNumberText[20] = {};
  // The tick's connect, telling a port this user may not open only once;
  // the text of the fault told last (empty: none).
  bool AutoConnect();
  std::string AutoConnectFaultShown;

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
  char ReplyLine[128] = {};
  int ReplyLength = 0;
  char PendingCommand1[20] = {};
  char PendingCommand2[5] = {};
  char PendingCommand3[7] = {};
  // Shown once per delivery, when it ends: the stage for Label23, and
  // whether ProgressBar1 has yet to show RecordCount.
  const char* DeliveryStage = nullptr;
  bool ProgressBehind = false;

  // ---- status reply
  void ParseStatusLine();  // ReplyLine begins with '@'
  void CheckModelLine();   // ReplyLine begins with 'T'
  int MillisecondMode = 0;
  int IntervalIndex = 0;
  QString IntervalText;
  int WaitFlag = 0;
  std::string OptionText1, OptionText2, OptionText3;

  // ---- recorded-data download and record decoding
  void StartDownload(const DownloadButton& button);
  void EndOfDownload(kova::DownloadEnd end = kova::DownloadEnd::Prompt);
  // The count of the last "@C" line, none when none came since the last
  // download; the record lines this download brought (also those beyond the
  // table); and its lines of four or more characters that were no records,
  // nor status or model lines (shown in Memo1).
  // Records past the table's capacity: not listed, but kept with the rest.
  std::vector<std::string> OverflowRecordLines;
  // A stopped download reads the rest of the logger's answer up to its
  // prompt and drops it, so that the next command starts clean.
  int DownloadDraining = 0;
  void StopDownload();
  // Keeps the recording Memo1 now holds (then `more`) and shows where; a
  // line for the closing message when it could not be kept.
  QString KeepShownRecording(kova::KeptKind kind, const std::vector<std::string>& more = {});
  QString LastKeptPath;
  // "自動保存: <file>" for the status line; empty when nothing was kept.
  QString KeptStatusText() const;
  std::optional<uint64_t> AnnouncedRecordCount;
  uint64_t ReceivedRecordLines = 0;
  uint64_t NonRecordLines = 0;
  double DownloadStartTime = 0;
  int SavedFormHeight = 0;
  kova::DecoderMemory Decoder;

  // ---- online acquisition and axis monitor
  void OnlineSampleBranch(uint16_t Count);
  // Ends the capture, lists sample lines 1 to `listed` and keeps them;
  // returns what the person is to be told (malformed sample lines, a
  // recording that could not be kept; empty: nothing).
  QString FinishOnlineCapture(int listed);
  void StopOnlineCapture();
  void ParseMonitorLines();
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

  // ---- firmware upload
  // Where an update stands. From "Start" (or "Update") until the logger's 'M'
  // has been answered or the person stopped it, the logger is in its loader:
  // nothing else is written to the port, the supervision and the monitor
  // wait. FirmwareAwaitingPrompt and FirmwareUploadActive follow the stage.
  enum class UpdateStage { None, InLoader, AwaitingPrompt, Sending, AwaitingFinish };
  UpdateStage UpdateState = UpdateStage::None;
  bool LoaderHeld() const { return UpdateState != UpdateStage::None; }
  void SetUpdateStage(UpdateStage stage);
  void LoaderPromptBranch();
  void UploadBranch();
  void StartSendingLines();
  void FinishUpdate();
  // Ends the update where it stands (the person stopped it, or the line was
  // lost) with one message that says where it stands.
  void EndUpdate(bool lineLost);
  void UpdateTick();
  int FirmwareLineIndex = 0;
  // The lines being sent: Memo1's lines when "Update" started.
  std::vector<std::string> FirmwareLines;
  int FirmwareAwaitingPrompt = 0;
  bool AwaitingUploadConfirmation() const { return UpdateState == UpdateStage::AwaitingFinish; }
  // Reads the loader's answers on the port's thread; the refusals it saw.
  std::unique_ptr<UploadAnswerReader> FirmwareAnswers;
  std::vector<int> FirmwareRefusedLines;  // 1-based; the image's line count + 1 stands for "qs"
  // When the request that awaits its answer went out ('e', a line, "qs").
  std::chrono::steady_clock::time_point UpdateWaitSince{};
  // The port sends the next line on each answer by itself; ProgressBar1
  // follows the line in flight ~30 times a second, Edit12 ~10.
  void ShowUploadLine();
  size_t PacedDataLines() const;
  bool SyncUploadProgress();
  QTimer* FirmwareShowTimer = nullptr;
  int FirmwareShowTicks = 0;
  int FirmwareLineShown = 0;  // FirmwareLineIndex when Edit12 was last set
  // A status text and a stop button above the progress bar:
  // what long work waits for, and a way to end it (also Escape).
  void ShowStatus(const QString& text);
  // A progress count in the status line is a text layout each time: it
  // follows a transfer about ten times a second, not at every delivery.
  bool ProgressTextDue();
  std::chrono::steady_clock::time_point ProgressTextAt{};
  // The stop button while long work runs.
  void ShowStop(bool shown);
  // Closing the window while a download, capture or update runs asks first.
  void closeEvent(QCloseEvent* e) override;

  // ---- data files: replaces the data area's lines by those of a data file
  // (what "FILE" does with the chosen name); the name becomes the dialog's.
  void LoadDataFile(const QString& path);

  // ---- commands, run state and start modes
  char MonitorCommand[12] = {};
  char PacedCommand[16] = {};
  int InfoRequestArmed = 0;
  int StatusReadRequest = 0;
  std::array<char, 15> IntervalCodes = {};
  void RunCommandRow(const CommandRow& row);
  // R: queue the status request "p" for the next prompt and stop Timer1.
  void RequestStatusRefresh();
  void FillIntervalCodes();
  void FillStartModeList();
  void FillRecordIntervalList();
  void FillSamplingPeriodList();

  // ---- handlers of the controls (named control + event)
#define KOVA_DECL_None(name)
#define KOVA_DECL_Click(name) void name##Click();
#define KOVA_DECL_DblClick(name) void name##DblClick();
#define KOVA_DECL_Change(name) void name##Change();
#define KOVA_DECLARE_HANDLER(name, kind, l, t, w, h, text, state, event, inview) KOVA_DECL_##event(name)
  KOVA_FORM1_CONTROLS(KOVA_DECLARE_HANDLER)
#undef KOVA_DECLARE_HANDLER

 private:
  void CreateControls();
  // Runs a control's handler, unless the logger is in its loader and the
  // control would write to it.
  void RunControl(const ControlRow& row);
  void LoadFirmwareImage();
};

extern TForm1* Form1;

// Copies `text` into a fixed NUL-terminated buffer, cut to fit.
template <size_t N>
void SetFixed(char (&buffer)[N], std::string_view text) {
  size_t n = std::min(text.size(), N - 1);
  if (n > 0) std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}
