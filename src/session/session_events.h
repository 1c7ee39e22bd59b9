// What the exchange with a logger tells its front end, and what it asks of
// it. A window maps each event to the controls that show it; a test or a
// command line records the events and answers the questions by value.
#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

enum class MsgIcon { None, Information, Stop };

namespace kova {

// Texts the exchange shows, each named by what it holds.
enum class Shown {
  // The logger's status reply.
  OptionOx,         // "@A" h: first value
  OptionOy,         // "@A" h: second value, ON/OFF
  OptionOz,         // "@A" h: third value, ON/OFF
  OptionOX,         // "@A" other: first value, ON/OFF
  OptionOY,         // "@A" other: second value
  OptionOZ,         // "@A" other: third value
  FilterX,          // "@F"
  FilterY,
  FilterZ,
  Level,            // "@L"
  RecQuantity,      // "@r"
  IdText,           // "@K"
  RecordCountText,  // "@C" count
  CountNote,        // "@C" the rest of the line
  StartYear,        // "@Y": the year that record decoding starts from
  DeviceId,         // "@M"
  Buzzer,           // "@B": "BZ-ON" / "BZ-OFF"
  WaitValue,        // "@w"
  Information,      // "@G", "@g"; a download's "Nrec Msec"
  Detection,        // "@D", "@d"
  RecordInterval,   // "@R"
  SamplingPeriod,   // "@I"
  StartMode,        // "@s"
  Scale,            // "@T", "@g"
  // Firmware line in flight; the wait flag after "@W".
  UploadLine,
  // Supervision.
  WindowTitle,
  TickInterval,  // the tick's interval when it last ran
  ClockText,     // the computer's clock at the last tick
  LinkClock,     // "mm/dd hh:mm" when the link was established
  PortFound,     // the logger's port ("COMn", "No Port")
  PortDevice,    // scratch of the search: the device of the last port read
  PortSource,    // scratch of the search: "KOVA", "FTDI", a port name
  LoggerPort,    // the port named by the logger's converter
  // The dispatcher.
  DeliveryStage,  // "1", "3", "3.5", "4"
  ReplyTail,      // the text before the last prompt
  // The axis monitor.
  Temperature,
  AxisX,
  AxisY,
  AxisZ,
  // What long work waits for, and where a recording was kept.
  StatusText,
};

// The link as the person sees it.
enum class LinkShown {
  NoPort,       // no serial port of the kind at all
  PortGone,     // the logger's port is not there
  Connecting,   // a connect went out, no answer yet
  Established,  // the logger answered
};

// Controls the exchange shows or hides by themselves.
enum class Switch {
  StartButton,    // the firmware update's "Start": a logger of the model answered
  UpdateButton,   // "Update": the logger is in its loader
  StopButton,     // long work runs
  StandbyButton,  // "S"
  WakeButton,     // "m"
};

// How the listing of a transfer takes the window while it is filled.
enum class ListingLayout { Keep, Small, BelowProgress };

// A step of the session, by number (0: none).
using StepId = uint64_t;

// The exchanges a session runs, each one step that knows what it sent and
// what it awaits (docs/architecture.md, "Steps").
enum class StepKind {
  Connect,        // "m", the link's own 'm' and the two status requests
  Command,        // a command and its answer, or a queued chain
  Poll,           // what the tick sends: the status read, a monitor poll, a paced character, the delayed 'm'
  Download,       // "G", "D", "C" and their records
  Capture,        // 'x', the sample stream and the blank that ends it
  LoaderErase,    // the update's 'e' and the loader's '#'
  FirmwareLines,  // the update's lines, one per answer, then "qs"
  LoaderFinish,   // the loader's 'M' after "qs"
};

// How a step ended: done (the logger answered what it was asked), stopped by
// the person (or the front end), the line lost, or silent past the limit a
// front end asked for (the window asks for none).
enum class StepEnd { Done, Stopped, LineLost, Silent };

// What a step tells when it ends, and while it waits.
struct StepReport {
  uint64_t id = 0;
  StepKind kind = StepKind::Command;
  StepEnd end = StepEnd::Done;
  std::vector<std::string> sent;     // the commands written, in order (code page 932)
  std::vector<std::string> notSent;  // what it would still have written (the rest of a chain)
  std::string awaited;               // what it awaits: the answer to this command ("" for a stream)
  // Since when the logger has been quiet (a StepWaiting report).
  std::chrono::system_clock::time_point quietSince{};
};

class SessionEvents {
 public:
  virtual ~SessionEvents() = default;

  virtual void ShowValue(Shown what, const QString& text) = 0;
  virtual void ShowLink(LinkShown link) = 0;
  virtual void ShowSwitch(Switch what, bool shown) = 0;
  // The search's lists: the serial ports, and the devices of the virtual
  // COM ports among them.
  virtual void ShowPorts(const QStringList& ports) = 0;
  virtual void ShowDevices(const QStringList& devices) = 0;
  // Progress of a transfer: shown or not, its total and where it stands.
  virtual void ShowProgress(bool shown) = 0;
  virtual void ProgressTotal(int total) = 0;
  virtual void ProgressAt(int position) = 0;
  // A transfer fills the reply area: hide it while it fills.
  virtual void ListingBusy(bool busy, ListingLayout layout) = 0;
  // The axis monitor: its gauges and the controls it shows instead of the settings.
  virtual void ShowMonitor(bool on) = 0;
  virtual void ShowAxisGauge(char axis, int position) = 0;
  // The wait option's box: checked or not. The front end's handler of the
  // box runs on a change, as when the person clicks it.
  virtual void ShowWaitBox(bool checked) = 0;
  // A recording was kept in `path` (empty: it could not be kept).
  virtual void RecordingKept(const QString& path) = 0;
  // A data set is ready in the record table (a download, a capture).
  virtual void DataSetReady() {}
  // A step has ended (the port is closed unless the next step of the same
  // work runs): a front end that waits for what it started goes on from here.
  virtual void StepEnded(const StepReport& /*report*/) {}
  // The step in flight has heard nothing for a few seconds: what it awaits,
  // since when. The window's status line says it too.
  virtual void StepWaiting(const StepReport& /*report*/) {}

  // Messages and questions for the person.
  virtual void Message(const QString& text, MsgIcon icon) = 0;
  virtual bool Question(const QString& text) = 0;
  virtual bool InputQuery(const QString& caption, const QString& prompt, QString& value) = 0;
  virtual std::optional<int> ChoosePort(const QStringList& ports) = 0;
  // The reserved start needs its time: the reservation dialog's
  // confirmation starts it again.
  virtual void AskReservation() = 0;
  // An error ended a step that no person started (a tick, the watchdog).
  virtual void Error(const std::exception& e) = 0;
};

}  // namespace kova
