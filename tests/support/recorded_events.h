// A front end of a LoggerSession without windows: it records what the
// session shows and tells, and answers every question by value.
#pragma once

#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "session/session_events.h"

// ShowValue overwrites one text per kova::Shown key, ShowLink replaces the last link state, and
// ProgressTotal and ProgressAt keep only their last values. Messages and errors pile up in order,
// and calls that only switch visibility are dropped.
struct RecordedEvents : kova::SessionEvents {
  struct Told {
    QString text;
    MsgIcon icon;
  };
  std::map<kova::Shown, QString> shown;
  std::vector<Told> messages;
  std::vector<QString> errors;
  // This stays empty until the session first reports its link state.
  std::optional<kova::LinkShown> link;
  int progress = 0;
  int progressTotal = 0;
  int dataSets = 0;
  bool answer = true;             // to every question
  QString inputAnswer = "1";      // to every input box
  // When this is left empty, ChoosePort answers with no port.
  std::optional<int> portChoice;  // to the port choice

  void ShowValue(kova::Shown what, const QString& text) override { shown[what] = text; }
  void ShowLink(kova::LinkShown l) override { link = l; }
  void ShowSwitch(kova::Switch, bool) override {}
  void ShowPorts(const QStringList&) override {}
  void ShowDevices(const QStringList&) override {}
  void ShowProgress(bool) override {}
  void ProgressTotal(int total) override { progressTotal = total; }
  void ProgressAt(int position) override { progress = position; }
  void ListingBusy(bool, kova::ListingLayout) override {}
  void ShowMonitor(bool) override {}
  void ShowAxisGauge(char, int) override {}
  void ShowWaitBox(bool) override {}
  void RecordingKept(const QString&) override {}
  void DataSetReady() override { ++dataSets; }
  void Message(const QString& text, MsgIcon icon) override { messages.push_back({text, icon}); }
  bool Question(const QString&) override { return answer; }
  // It fills value with inputAnswer even when answer is false, so a declined box still changes the
  // caller's text.
  bool InputQuery(const QString&, const QString&, QString& value) override {
    value = inputAnswer;
    return answer;
  }
  std::optional<int> ChoosePort(const QStringList&) override { return portChoice; }
  void AskReservation() override {}
  // Only what() is kept, read as UTF-8, so the exception's type is lost.
  void Error(const std::exception& e) override { errors.push_back(QString::fromUtf8(e.what())); }
};
