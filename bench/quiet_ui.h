// The dialogs of a program without a person, for benchmarks: every question
// answered yes, messages counted, nothing chosen.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "app/ui_seam.h"

struct QuietUi : UiSeam {
  int messages = 0;
  bool Question(const QString&) override { return true; }
  void Message(const QString&, MsgIcon) override { ++messages; }
  bool InputQuery(const QString&, const QString&, QString&) override { return false; }
  std::optional<QString> SaveFile(const FileDialogRequest&) override { return std::nullopt; }
  std::optional<QString> OpenFile(const FileDialogRequest&) override { return std::nullopt; }
  bool PrintDialog(QPrinter&, QWidget*) override { return false; }
  std::optional<int> ChoosePort(const QStringList&) override { return std::nullopt; }
};
