// A UiSeam for tests: records every message and dialog request and answers
// from scripted replies, so that no test ever blocks on a person.
#pragma once

#include <QString>
#include <deque>
#include <functional>
#include <optional>
#include <ostream>
#include <vector>

#include "app/ui_seam.h"

// Readable QStrings in test failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

struct ScriptedUi : UiSeam {
  struct Shown {
    QString text;
    MsgIcon icon;
  };
  std::vector<Shown> messages;
  std::vector<FileDialogRequest> saveRequests, openRequests;
  std::vector<QString> inputPrompts;
  std::vector<QString> questions;
  // Answers to questions, taken in order; when empty: No (the default button).
  std::deque<bool> questionAnswers;

  // Answers, taken in order; when empty: cancel.
  std::deque<std::optional<QString>> inputAnswers;
  std::deque<std::optional<QString>> saveAnswers;
  std::deque<int> saveTypes;  // the type chosen with each saved answer; when empty: the first
  std::deque<std::optional<QString>> openAnswers;
  std::deque<bool> printAnswers;
  std::deque<std::optional<int>> portAnswers;
  // Runs while an input box is "open" (the event loop keeps running in the real one).
  std::function<void()> whileInputOpen;
  std::function<void(const QString&)> onMessage;

  ScriptedUi() { SetUi(this); }
  ~ScriptedUi() override { SetUi(nullptr); }

  void Message(const QString& text, MsgIcon icon) override {
    messages.push_back({text, icon});
    if (onMessage) onMessage(text);
  }
  bool Question(const QString& text) override {
    questions.push_back(text);
    if (questionAnswers.empty()) return false;
    const bool yes = questionAnswers.front();
    questionAnswers.pop_front();
    return yes;
  }
  bool InputQuery(const QString& caption, const QString& prompt, QString& value) override;
  std::optional<QString> SaveFile(const FileDialogRequest& r) override;
  std::optional<SavedFile> SaveFileOfType(const FileDialogRequest& r) override;
  std::optional<QString> OpenFile(const FileDialogRequest& r) override;
  bool PrintDialog(QPrinter& printer, QWidget* parent) override;
  std::optional<int> ChoosePort(const QStringList& ports) override;

  std::vector<QString> MessageTexts() const {
    std::vector<QString> t;
    for (const auto& m : messages) t.push_back(m.text);
    return t;
  }
};
