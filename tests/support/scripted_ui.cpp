/*
 * Answers dialogs from queues the test fills. Each call records its request, then pops the front
 * answer, and an empty queue means cancel. SaveFileOfType builds on SaveFile and pops a type
 * alongside it.
 */
#include "support/scripted_ui.h"

bool ScriptedUi::InputQuery(const QString& caption, const QString& prompt, QString& value) {
  inputPrompts.push_back(caption + QLatin1Char('|') + prompt + QLatin1Char('|') + value);
  // The hook runs before an answer is taken, so it can still queue the answer for this very box.
  if (whileInputOpen) whileInputOpen();
  if (inputAnswers.empty()) return false;
  auto a = inputAnswers.front();
  inputAnswers.pop_front();
  // A queued nullopt cancels and leaves value unchanged.
  if (!a) return false;
  value = *a;
  return true;
}

std::optional<QString> ScriptedUi::SaveFile(const FileDialogRequest& r) {
  saveRequests.push_back(r);
  if (saveAnswers.empty()) return std::nullopt;
  auto a = saveAnswers.front();
  saveAnswers.pop_front();
  return a;
}

std::optional<UiSeam::SavedFile> ScriptedUi::SaveFileOfType(const FileDialogRequest& r) {
  std::optional<QString> path = SaveFile(r);
  int type = 0;
  // A type is popped even when the save is cancelled, which keeps types paired with save answers.
  if (!saveTypes.empty()) {
    type = saveTypes.front();
    saveTypes.pop_front();
  }
  if (!path) return std::nullopt;
  return SavedFile{*path, type};
}

std::optional<QString> ScriptedUi::OpenFile(const FileDialogRequest& r) {
  openRequests.push_back(r);
  if (openAnswers.empty()) return std::nullopt;
  auto a = openAnswers.front();
  openAnswers.pop_front();
  return a;
}

bool ScriptedUi::PrintDialog(QPrinter&, QWidget*) {
  if (printAnswers.empty()) return false;
  bool a = printAnswers.front();
  printAnswers.pop_front();
  return a;
}

std::optional<int> ScriptedUi::ChoosePort(const QStringList&) {
  if (portAnswers.empty()) return std::nullopt;
  auto a = portAnswers.front();
  portAnswers.pop_front();
  return a;
}
