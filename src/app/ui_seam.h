// The one seam for everything that waits for a person: message boxes, the
// input box, file dialogs, the print dialog and the port choice dialog.
// Production uses real Qt dialogs; tests install a scripted seam.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QPrinter;
class QWidget;

#include "session/session_events.h"  // MsgIcon

struct FileDialogRequest {
  QString title;
  QString fileName;        // preset name
  QString filter;          // "CSV files (*.csv)|*.CSV" style, as the program holds it
  QString defaultExt;      // without the point; empty for none
  bool overwritePrompt = false;
  bool fileMustExist = false;
  QString startFolder;  // where the dialog starts; empty: the folder used last
  QStringList places;   // folders offered in the dialog's side bar (those that exist)
};

class UiSeam {
 public:
  virtual ~UiSeam() = default;
  // A message with one OK button and the application title as caption.
  virtual void Message(const QString& text, MsgIcon icon) = 0;
  // A question with the buttons Yes and No, No the default (Return and
  // Escape answer No). True for Yes.
  virtual bool Question(const QString& text) = 0;
  // Modal input box. Returns false when the operator cancels.
  virtual bool InputQuery(const QString& caption, const QString& prompt, QString& value) = 0;
  virtual std::optional<QString> SaveFile(const FileDialogRequest& request) = 0;
  // The save dialog with the type chosen: the index of the filter's entry
  // ("CSV files (*.csv)|*.CSV|PDF (*.pdf)|*.pdf": 0 or 1) the person left selected.
  struct SavedFile {
    QString path;
    int type = 0;
  };
  virtual std::optional<SavedFile> SaveFileOfType(const FileDialogRequest& request) {
    std::optional<QString> path = SaveFile(request);
    if (!path) return std::nullopt;
    return SavedFile{*path, 0};
  }
  virtual std::optional<QString> OpenFile(const FileDialogRequest& request) = 0;
  // Shows the print dialog for `printer`; false when cancelled.
  virtual bool PrintDialog(QPrinter& printer, QWidget* parent) = 0;
  // The port choice dialog "Select Port". Returns the chosen entry's index.
  virtual std::optional<int> ChoosePort(const QStringList& ports) = 0;
};

UiSeam& Ui();
// Installs a seam (tests); nullptr restores the real dialogs.
void SetUi(UiSeam* seam);

// The real dialogs; also used by tests that look at them.
UiSeam& QtDialogs();
