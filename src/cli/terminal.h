// The command line's terminal manners: text on standard output and error
// (UTF-8; a Windows console gets wide characters), data bytes as they are,
// a progress line on standard error only when it is a terminal, a yes/no
// question, and Ctrl-C counted instead of ending the program.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kova::cli {

bool StdinIsTerminal();
bool StdoutIsTerminal();
bool StderrIsTerminal();

// Text to standard output (as given: add the line end yourself); false when
// it could not be written (a pipe whose reader has gone). Out and Err show
// every control character but line feed and tab as an escape (\u001b), so
// that what a logger, a file or another program named cannot steer the
// terminal; JSON stays valid JSON.
bool Out(const QString& text);
// UTF-8 text the program made (a JSON document) as Out writes it, without
// the copies of a long text in UTF-16.
bool OutUtf8(const QByteArray& utf8);
// Bytes to standard output (a data file written to "-"): unchanged, but on a
// terminal, where control bytes other than CR, LF and tab show as \x1b.
bool OutBytes(std::string_view bytes);
// A line to standard error.
void Err(const QString& line);
// Columns a text takes on a terminal (East Asian wide characters take two, a
// control character its escape's six).
int DisplayWidth(const QString& text);
// `text` followed by blanks up to `width` columns.
QString PadRight(const QString& text, int width);

// Ctrl-C (and SIGTERM, and a console's close) are counted and wake the event
// loop; the program decides what to do with them. Install once, early.
void InstallInterruptHandler();
int Interrupts();
// A closed terminal (SIGHUP) is an interruption like Ctrl-C, unless a command
// must run to its end whatever happens to the terminal (the firmware
// update): then it is only noted, and HungUp() tells it came.
void KeepRunningOnHangUp();
bool HungUp();

// Asks on the terminal (standard error, answer from standard input); true
// only for a yes ("y", "yes", "はい").
bool AskYesNo(const QString& question);

// One progress line on standard error, rewritten in place: count, total,
// rate and time left. Does nothing unless enabled (a terminal, no --quiet).
class Progress {
 public:
  Progress(bool enabled, QString what, QString unit);
  ~Progress();
  void Show(uint64_t count, std::optional<uint64_t> total);
  // Takes the line away (before a message, and at the end).
  void Clear();

 private:
  bool enabled_;
  QString what_, unit_;
  QElapsedTimer clock_;
  qint64 shownAt_ = -1;
  int width_ = 0;
  // The count a few seconds back: the rate is the recent one, and a count
  // that stands still shows no time left.
  uint64_t recentCount_ = 0;
  qint64 recentAt_ = 0;
  double rate_ = 0;
};

}  // namespace kova::cli
