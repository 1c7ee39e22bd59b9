// The command line "kova" as a process of its own, run by a test: started in a
// folder, in English unless asked for Japanese, and waited for on the event
// loop.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTest>

// English unless asked for Japanese, whatever the machine's locale.
inline QProcessEnvironment Environment(bool japanese = false) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("LC_ALL"));
  env.remove(QStringLiteral("LC_MESSAGES"));
  env.remove(QStringLiteral("KOVA_SYSTEM_ROOT"));
  env.insert(QStringLiteral("LANG"), japanese ? QStringLiteral("ja_JP.UTF-8") : QStringLiteral("C.UTF-8"));
  return env;
}

// A kova process: started, and waited for on the event loop.
class Kova {
 public:
  Kova(const QStringList& args, const QString& folder, const QProcessEnvironment& env = Environment(),
       const QString& program = QStringLiteral(KOVA_CLI_BIN)) {
    process_.setProcessEnvironment(env);
    process_.setWorkingDirectory(folder);
    process_.start(program, args);
  }
  ~Kova() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }
  bool Finish(int ms = 60000) {
    const bool done = QTest::qWaitFor([this] { return process_.state() == QProcess::NotRunning; }, ms);
    out_ += process_.readAllStandardOutput();
    err_ += process_.readAllStandardError();
    return done;
  }
  int code() const { return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1; }
  const QByteArray& out() {
    out_ += process_.readAllStandardOutput();
    return out_;
  }
  QString err() const { return QString::fromUtf8(err_); }
  QProcess& process() { return process_; }

 private:
  QProcess process_;
  QByteArray out_, err_;
};

