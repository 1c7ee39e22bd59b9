// Many loggers at once: one kova process per logger, side by side, each
// running the command on its own port, their outputs gathered as they come.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "cli/ports.h"

namespace kova::cli {

struct Options;

// A kova of one logger.
struct ChildRun {
  Port port;
  QStringList args;
  std::unique_ptr<QProcess> process;
  QByteArray out, err;  // what it printed and nobody has taken yet
  QString said;         // its last line on standard error
  bool finished = false;
  // Its exit code (kExitFailed when it crashed).
  int Code() const;
  // Takes the complete lines of `from` (without their line ends).
  static QList<QByteArray> TakeLines(QByteArray& from);
};

// Starts every child that has arguments and runs the event loop until all
// have ended. Ctrl-C reaches this process only (each child has a process
// group of its own) and is passed on to each child exactly once. `each` runs
// whenever a child's output grows, and once more when it has ended.
void RunChildren(std::vector<ChildRun>& children, const std::function<void(ChildRun&)>& each);

// A child's progress on its standard error, for the parent: a line
// "kova-progress RECEIVED TOTAL" (TOTAL 0: none announced). A child prints
// them with --progress-lines; the parent takes them out of what it shows.
inline constexpr char kProgressLine[] = "kova-progress ";

// `command` (status, set, clock, start, monitor) for every logger found: each
// child runs it with --port, the options given, and --json; what each says
// is shown under its port (or as one JSON list), and monitor lines as they
// come, each carrying its port and the logger's ID. The exit code is the
// first failing logger's (in port order), else 0.
int RunForAll(const Options& o, const QString& command);

}  // namespace kova::cli
