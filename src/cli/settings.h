// The logger's identity and settings as a person reads them: the names that
// `kova set` takes and `kova status` shows, what each means, its value with
// its unit, and how a new value is checked and written (with the window's
// own commands and checks).
#pragma once

#include <QJsonObject>
#include <QString>
#include <string>
#include <vector>

namespace kova::cli {

class LoggerLink;

// One line of the status: its name, what it is, the value as shown.
struct StatusLine {
  QString name;
  QString about;
  QString value;  // "-" when the logger has not reported it
};

std::vector<StatusLine> StatusLines(LoggerLink& link);
QJsonObject StatusJson(LoggerLink& link);
// The model line of the logger's last status reply (empty when none came).
QString ModelLine(LoggerLink& link);

// A setting to write, checked.
struct Change {
  int row;        // in the table of settings
  QString value;  // as the command writes it
  bool on = false;
};

// NAME=VALUE arguments checked before anything is sent: a failure (usage)
// names the first that is wrong and what it takes.
std::vector<Change> ParseChanges(const std::vector<std::string>& arguments);
// Writes one setting and waits for its exchange (with the status refresh
// that follows it). False when interrupted.
bool Apply(LoggerLink& link, const Change& change);
// The names and values `set` takes, for --help.
QString SettingsHelp();

}  // namespace kova::cli
