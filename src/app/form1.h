// The main window "KOVA-RealTime": the view of the exchange with the logger
// (a LoggerSession, which owns it) and the front end of the data files and
// the graph. Each control's handler calls a session command or a window of
// its own; each event of the session shows in the controls that show it
// (app/form1_view.cpp). See docs/architecture.md.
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
#include "session/logger_session.h"
#include "session/session_events.h"

struct ControlRow;  // app/form1_layout.h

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

class TForm1 : public TForm, public kova::SessionEvents {
  Q_OBJECT
 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  // ---- controls (names, kinds and places from the window layout)
#define KOVA_DECLARE_CONTROL(name, kind, l, t, w, h, text, state, event, inview) T##kind* name = nullptr;
  KOVA_FORM1_CONTROLS(KOVA_DECLARE_CONTROL)
#undef KOVA_DECLARE_CONTROL

  // ---- the exchange with the logger, which this window shows
  std::unique_ptr<LoggerSession> Session;

  // ---- non-visual components
  TSaveDialog SaveDialog1;
  TOpenDialog OpenDialog1;

  // ---- creation (window layout, then the creation handler)
  void FormCreate();
  int InitialWindowWidth = 0;
  int InitialWindowHeight = 0;
  // The window's height while a transfer's listing takes it.
  int SavedFormHeight = 0;

  // ---- data files: replaces the data area's lines by those of a data file
  // (what "FILE" does with the chosen name); the name becomes the dialog's.
  void LoadDataFile(const QString& path);
  // The data area's data set as a recording, with where it came from.
  kova::Recording DataSetRecording();
  // The one-page PDF report of a recording.
  std::string ReportOf(const kova::Recording& recording);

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

  // ---- the session's events (app/form1_view.cpp)
  void ShowValue(kova::Shown what, const QString& text) override;
  void ShowLink(kova::LinkShown link) override;
  void ShowSwitch(kova::Switch what, bool shown) override;
  void ShowPorts(const QStringList& ports) override;
  void ShowDevices(const QStringList& devices) override;
  void ShowProgress(bool shown) override;
  void ProgressTotal(int total) override;
  void ProgressAt(int position) override;
  void ListingBusy(bool busy, kova::ListingLayout layout) override;
  void ShowMonitor(bool on) override;
  void ShowAxisGauge(char axis, int position) override;
  void ShowWaitBox(bool checked) override;
  void RecordingKept(const QString& path) override;
  void Message(const QString& text, MsgIcon icon) override;
  bool Question(const QString& text) override;
  bool InputQuery(const QString& caption, const QString& prompt, QString& value) override;
  std::optional<int> ChoosePort(const QStringList& ports) override;
  void AskReservation() override;
  void Error(const std::exception& e) override;

  // Closing the window while a download, capture or update runs asks first.
  void closeEvent(QCloseEvent* e) override;

 private:
  void CreateControls();
  // Runs a control's handler, unless the logger is in its loader and the
  // control would write to it.
  void RunControl(const ControlRow& row);
  void LoadFirmwareImage();
};

extern TForm1* Form1;
