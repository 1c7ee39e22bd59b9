/*
 * Runs one child copy of this program for each logger port found, then merges what they report.
 * RunForAll finds the ports, asks any clock question once for all of them, and builds each child's
 * arguments from this process's own. RunChildren starts the children and polls them until every
 * one has ended, handing each new piece of output to a callback and passing Ctrl-C on. The
 * callback echoes standard error lines and, for monitor, prints lines as they come. The exit codes
 * and outputs are then combined into one report and one exit code.
 */
#include "cli/fan_out.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/failure.h"
#include "cli/terminal.h"
#include "cli/texts.h"

#ifndef _WIN32
#include <signal.h>
#include <unistd.h>
#endif

namespace kova::cli {

// Only a normal exit carries the child's own code; a crash, or a run that never got a process,
// counts as failed.
int ChildRun::Code() const {
  if (!process) return kExitFailed;
  return process->exitStatus() == QProcess::NormalExit ? process->exitCode() : kExitFailed;
}

// Splits off complete lines and leaves the unfinished tail in the buffer for the next read:
// "a\r\nb\nc" returns "a" and "b" and leaves "c".
QList<QByteArray> ChildRun::TakeLines(QByteArray& from) {
  QList<QByteArray> lines;
  qsizetype start = 0;
  for (qsizetype end = from.indexOf('\n'); end >= 0; end = from.indexOf('\n', start)) {
    QByteArray line = from.mid(start, end - start);
    if (line.endsWith('\r')) line.chop(1);
    lines << line;
    start = end + 1;
  }
  from.remove(0, start);
  return lines;
}

void RunChildren(std::vector<ChildRun>& children, const std::function<void(ChildRun&)>& each) {
  for (ChildRun& c : children) {
    // A child with no arguments gets no process, so the polling loop skips it and Code() reports
    // it as failed.
    if (c.args.isEmpty()) continue;
    c.process = std::make_unique<QProcess>();
#ifndef _WIN32
    // A process group of its own: Ctrl-C at the terminal reaches this
    // process, which passes it on to each child exactly once.
    c.process->setChildProcessModifier([] { ::setpgid(0, 0); });
#endif
    c.process->start(QCoreApplication::applicationFilePath(), c.args);
  }
#ifndef _WIN32
  int forwarded = Interrupts();
#endif
  // Polls rather than waiting on signals: each pass waits up to 20 ms per running child for
  // output, then lets queued events run.
  for (;;) {
    bool all = true;
    for (ChildRun& c : children) {
      if (!c.process || c.finished) continue;
      const QByteArray out = c.process->readAllStandardOutput(), err = c.process->readAllStandardError();
      c.out += out;
      c.err += err;
      const bool ended = c.process->state() == QProcess::NotRunning;
      // Once the process has stopped, the last bytes are drained before it is marked finished, so
      // nothing is lost after the final callback.
      if (ended) {
        c.out += c.process->readAllStandardOutput();
        c.err += c.process->readAllStandardError();
        c.finished = true;
      }
      // The callback runs only when something arrived or the child ended, and runs exactly once
      // after it ends.
      if (!out.isEmpty() || !err.isEmpty() || ended) each(c);
      all = all && c.finished;
    }
    if (all) break;
#ifndef _WIN32
    // Each new interrupt counted since the children started becomes one SIGINT to every child
    // still running.
    while (forwarded < Interrupts()) {
      ++forwarded;
      for (ChildRun& c : children) {
        if (c.process && !c.finished && c.process->processId() > 0) ::kill(static_cast<pid_t>(c.process->processId()), SIGINT);
      }
    }
#endif
    for (ChildRun& c : children) {
      if (c.process && !c.finished) c.process->waitForReadyRead(20);
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
}

namespace {

// The arguments this kova was given, without --all: each child's own, with
// its port and the output kova reads.
QStringList ChildArguments(const Port& port, bool json, const QStringList& extra) {
  // Drops the program path and every --all, so the child runs the same command on a single port.
  QStringList args = QCoreApplication::arguments().mid(1);
  args.removeAll(QStringLiteral("--all"));
  args << extra << QStringLiteral("--port") << QString::fromStdString(port.device);
  // JSON is added when the caller asks for it, so the parent can parse the child's output.
  if (json && !args.contains(QStringLiteral("--json"))) args << QStringLiteral("--json");
  return args;
}

// A child's standard error as it comes, but its progress lines.
void PassOnErrors(ChildRun& c) {
  for (const QByteArray& line : ChildRun::TakeLines(c.err)) {
    // Progress lines are held back. Every other line is echoed, and the last one is kept in said
    // as the child's error text.
    if (line.startsWith(kProgressLine)) continue;
    c.said = QString::fromUtf8(line);
    Err(c.said);
  }
}

// A monitor line of a child (JSON), as a person reads it.
QString MonitorText(const QJsonObject& j) {
  auto g = [&](const char* key) {
    const QJsonValue v = j[QLatin1String(key)];
    // A missing or non-numeric axis prints as dashes of the same width, so the columns stay
    // aligned.
    return v.isDouble() ? QStringLiteral("%1").arg(v.toDouble(), 6, 'f', 2) : QStringLiteral("     -");
  };
  const QJsonValue t = j[QStringLiteral("temperature_c")];
  return QStringLiteral("%1  %2  %3  X=%4g  Y=%5g  Z=%6g  T=%7C")
      .arg(j[QStringLiteral("port")].toString(), j[QStringLiteral("id")].toString(), j[QStringLiteral("time")].toString(), g("x_g"),
           g("y_g"), g("z_g"), t.isDouble() ? QString::number(t.toDouble(), 'f', 2) : QStringLiteral("-"));
}

}  // namespace

int RunForAll(const Options& o, const QString& command) {
  if (!o.port.empty()) throw Failure{kExitUsage, T("--all takes no --port", "--all と --port は一緒に使えません")};
  std::vector<Port> ports = LoggerPorts(o.generic);
  if (ports.empty()) (void)TheLoggerPort(o.generic);  // says what was searched
  UsePorts(ports);
  QStringList extra;
  // The question is asked once here, and the children get --yes so that none of them asks again.
  if (command == QLatin1String("clock") && !o.show && !o.yes) {
    // One question for all of them.
    QStringList names;
    for (const Port& p : ports) names << p.Name();
    if (!StdinIsTerminal()) {
      throw Failure{kExitUsage, T("No terminal to ask: confirm setting the clocks of %1 with --yes",
                                  "確認できる端末がありません。%1 の時計を合わせるには --yes で確認してください")
                                    .arg(names.join(QStringLiteral(", ")))};
    }
    if (!AskYesNo(T("The loggers' clocks are set with their start command: each starts a new recording and may clear "
                    "the records it holds. Set the clocks of %1?",
                    "ロガーの時計は開始コマンドで合わせます。新しい記録が始まり、ロガーの記録が消えることがあります。%1 の時計を合わせますか？")
                      .arg(names.join(QStringLiteral(", "))))) {
      Err(T("kova: the clocks were not set", "kova: 時計は合わせていません"));
      return kExitFailed;
    }
    extra << QStringLiteral("--yes");
  }
  const bool monitor = command == QLatin1String("monitor");
  std::vector<ChildRun> children(ports.size());
  for (size_t i = 0; i < ports.size(); ++i) {
    children[i].port = ports[i];
    // Monitor children always speak JSON, because their lines are parsed and given the port and
    // ID.
    children[i].args = ChildArguments(ports[i], o.json || monitor, extra);
  }
  bool readerGone = false;
  RunChildren(children, [&](ChildRun& c) {
    PassOnErrors(c);
    if (!monitor) return;
    // Monitor lines as they come, each with its port and ID.
    for (const QByteArray& line : ChildRun::TakeLines(c.out)) {
      // After a write fails, the remaining lines are read and dropped, but the children keep
      // running.
      if (readerGone || line.trimmed().isEmpty()) continue;
      const QJsonObject j = QJsonDocument::fromJson(line).object();
      readerGone = !Out((o.json ? QString::fromUtf8(line) : MonitorText(j)) + QLatin1Char('\n'));
    }
  });
  int exit = kExitOk;
  QJsonArray json;
  for (ChildRun& c : children) {
    const int code = c.Code();
    // The first failing child in port order decides the exit code.
    if (exit == kExitOk && code != kExitOk) exit = code;
    if (monitor) continue;
    if (o.json) {
      const QJsonDocument d = QJsonDocument::fromJson(c.out);
      QJsonObject j = d.isObject() ? d.object() : QJsonObject{};
      // Output that is not a JSON object is kept under "output" instead of being lost.
      if (!d.isObject() && !c.out.trimmed().isEmpty()) j[QStringLiteral("output")] = QJsonValue::fromVariant(d.toVariant());
      j[QStringLiteral("port")] = c.port.ShortName();
      j[QStringLiteral("exit_code")] = code;
      // Six characters are dropped, the length of the "kova: " prefix.
      if (code != kExitOk) j[QStringLiteral("error")] = c.said.startsWith(QStringLiteral("kova: ")) ? c.said.mid(6) : c.said;
      json.append(j);
    } else if (!c.out.isEmpty()) {
      Out(QStringLiteral("[%1]\n").arg(c.port.Name()) + QString::fromUtf8(c.out) + (c.out.endsWith('\n') ? QString() : QStringLiteral("\n")));
    }
  }
  if (o.json && !monitor) Out(QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Indented)));
  // Any Ctrl-C seen makes the result "interrupted", whatever the children returned, except for
  // monitor.
  if (Interrupts() > 0 && !monitor) exit = kExitInterrupted;
  return exit;
}

}  // namespace kova::cli
