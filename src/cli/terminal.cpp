#include "cli/terminal.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QTextStream>
#include <atomic>
#include <cstdio>
#include <iostream>
#include <string>

#include "base/terminal_text.h"
#include "cli/texts.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include "platform/win32.h"
#else
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace kova::cli {
namespace {

std::atomic<int> g_interrupts{0};

enum class Stream { Output, Error };

#ifdef _WIN32
bool IsConsole(DWORD which) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

bool Write(Stream s, const QString& text) {
  const DWORD which = s == Stream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
  FILE* stream = s == Stream::Output ? stdout : stderr;
  if (IsConsole(which)) {
    const std::wstring w = text.toStdWString();
    DWORD written = 0;
    return WriteConsoleW(GetStdHandle(which), w.data(), static_cast<DWORD>(w.size()), &written, nullptr) != 0;
  }
  const QByteArray utf8 = text.toUtf8();
  const bool ok = std::fwrite(utf8.constData(), 1, static_cast<size_t>(utf8.size()), stream) == static_cast<size_t>(utf8.size());
  return std::fflush(stream) == 0 && ok;
}

bool WriteUtf8(Stream s, const QByteArray& utf8) {
  if (IsConsole(s == Stream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE)) return Write(s, QString::fromUtf8(utf8));
  FILE* stream = s == Stream::Output ? stdout : stderr;
  const bool ok =
      std::fwrite(utf8.constData(), 1, static_cast<size_t>(utf8.size()), stream) == static_cast<size_t>(utf8.size());
  return std::fflush(stream) == 0 && ok;
}

bool WriteOutBytes(std::string_view bytes) {
  _setmode(_fileno(stdout), _O_BINARY);
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() && std::fflush(stdout) == 0;
  _setmode(_fileno(stdout), _O_TEXT);
  return ok;
}

BOOL WINAPI OnConsoleControl(DWORD) {
  ++g_interrupts;
  if (QCoreApplication* app = QCoreApplication::instance()) QMetaObject::invokeMethod(app, [] {}, Qt::QueuedConnection);
  return TRUE;
}
#else
int g_signalPipe[2] = {-1, -1};

bool WriteUtf8(Stream s, const QByteArray& utf8) {
  FILE* stream = s == Stream::Output ? stdout : stderr;
  const bool ok = std::fwrite(utf8.constData(), 1, static_cast<size_t>(utf8.size()), stream) == static_cast<size_t>(utf8.size());
  return std::fflush(stream) == 0 && ok;
}

bool Write(Stream s, const QString& text) { return WriteUtf8(s, text.toUtf8()); }

bool WriteOutBytes(std::string_view bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() && std::fflush(stdout) == 0;
}

std::atomic<bool> g_keepOnHangUp{false};
std::atomic<bool> g_hungUp{false};

void OnSignal(int signal) {
  if (signal == SIGHUP) {
    g_hungUp = true;
    if (!g_keepOnHangUp) ++g_interrupts;
  } else {
    ++g_interrupts;
  }
  const char b = 1;
  [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &b, 1);
}
#endif

}  // namespace

#ifdef _WIN32
bool StdinIsTerminal() { return IsConsole(STD_INPUT_HANDLE); }
bool StdoutIsTerminal() { return IsConsole(STD_OUTPUT_HANDLE); }
bool StderrIsTerminal() { return IsConsole(STD_ERROR_HANDLE); }
void InstallInterruptHandler() { SetConsoleCtrlHandler(OnConsoleControl, TRUE); }
#else
bool StdinIsTerminal() { return ::isatty(0) != 0; }
bool StdoutIsTerminal() { return ::isatty(1) != 0; }
bool StderrIsTerminal() { return ::isatty(2) != 0; }
void InstallInterruptHandler() {
  if (g_signalPipe[0] >= 0) return;
  if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  // The pipe only wakes the event loop; the count is what matters.
  auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, [] {
    char buffer[16];
    while (::read(g_signalPipe[0], buffer, sizeof buffer) > 0) {
    }
  });
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGHUP, &sa, nullptr);
  // A reader of standard output that goes away (kova monitor | head) is a
  // failed write, not the end of the program with the port left as it was.
  ::signal(SIGPIPE, SIG_IGN);
}
#endif

int Interrupts() { return g_interrupts.load(); }

#ifdef _WIN32
// A closed console ends the program after a few seconds, whatever it does:
// the system's rule.
void KeepRunningOnHangUp() {}
bool HungUp() { return false; }
#else
void KeepRunningOnHangUp() { g_keepOnHangUp = true; }
bool HungUp() { return g_hungUp.load(); }
#endif

// Whatever the program prints passes here: a control character in it is
// shown as an escape (TerminalText), only the program's own line feeds and
// tabs stay. Data bytes stay as they are, but on a terminal.
bool Out(const QString& text) { return Write(Stream::Output, TerminalText(text, LineLayout::Kept)); }
bool OutUtf8(const QByteArray& utf8) { return WriteUtf8(Stream::Output, TerminalUtf8(utf8, LineLayout::Kept)); }
void Err(const QString& line) { Write(Stream::Error, TerminalText(line, LineLayout::Kept) + QLatin1Char('\n')); }
bool OutBytes(std::string_view bytes) {
  return StdoutIsTerminal() ? WriteOutBytes(TerminalBytes(bytes)) : WriteOutBytes(bytes);
}

int DisplayWidth(const QString& text) {
  int width = 0;
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    const bool wide = (u >= 0x1100 && u <= 0x115f) || (u >= 0x2e80 && u <= 0xa4cf) || (u >= 0xac00 && u <= 0xd7a3) ||
                      (u >= 0xf900 && u <= 0xfaff) || (u >= 0xfe30 && u <= 0xfe4f) || (u >= 0xff00 && u <= 0xff60) ||
                      (u >= 0xffe0 && u <= 0xffe6);
    if (c.isLowSurrogate()) continue;
    // A control character is shown as its escape, \u001b.
    width += IsControlCharacter(u) ? 6 : wide ? 2 : 1;
  }
  return width;
}

QString PadRight(const QString& text, int width) {
  const int w = DisplayWidth(text);
  return w >= width ? text : text + QString(width - w, QLatin1Char(' '));
}

bool AskYesNo(const QString& question) {
  Write(Stream::Error, TerminalText(question, LineLayout::Kept) + T(" [y/N] ", " [y/N] "));
  std::string answer;
  if (!std::getline(std::cin, answer)) return false;
  while (!answer.empty() && (answer.back() == '\r' || answer.back() == ' ')) answer.pop_back();
  return answer == "y" || answer == "Y" || answer == "yes" || answer == "YES" || answer == "はい";
}

// The line's own carriage returns rewrite it; its words (a port's name among
// them) are shown as any other text.
Progress::Progress(bool enabled, QString what, QString unit)
    : enabled_(enabled && StderrIsTerminal()), what_(TerminalText(what)), unit_(TerminalText(unit)) {
  clock_.start();
}

Progress::~Progress() { Clear(); }

void Progress::Show(uint64_t count, std::optional<uint64_t> total) {
  if (!enabled_) return;
  const qint64 now = clock_.elapsed();
  // Five times a second is plenty for a person.
  if (shownAt_ >= 0 && now - shownAt_ < 200) return;
  shownAt_ = now;
  // The rate of the last few seconds: a line that has stalled has none, and
  // shows no time left.
  if (now - recentAt_ >= 3000 || count < recentCount_) {
    const double seconds = static_cast<double>(now - recentAt_) / 1000.0;
    rate_ = seconds > 0.2 && count >= recentCount_ ? static_cast<double>(count - recentCount_) / seconds : 0.0;
    recentCount_ = count;
    recentAt_ = now;
  } else if (rate_ == 0.0 && now - recentAt_ > 200 && count > recentCount_) {
    rate_ = static_cast<double>(count - recentCount_) / (static_cast<double>(now - recentAt_) / 1000.0);
  }
  const double rate = rate_;
  QString text = what_ + QStringLiteral(": ") + QString::number(count);
  if (total && *total > 0) text += QStringLiteral(" / ") + QString::number(*total);
  text += QLatin1Char(' ') + unit_;
  if (rate > 0) {
    text += QStringLiteral(", %1 %2/s").arg(rate, 0, 'f', 0).arg(unit_);
    if (total && *total > count) {
      const qint64 left = static_cast<qint64>(static_cast<double>(*total - count) / rate + 0.5);
      text += T(", %1 s left", "、残り %1 秒").arg(left);
    }
  }
  const int w = DisplayWidth(text);
  const QString line = QLatin1Char('\r') + text + QString(std::max(0, width_ - w), QLatin1Char(' '));
  width_ = w;
  Write(Stream::Error, line);
}

void Progress::Clear() {
  if (!enabled_ || width_ == 0) return;
  Write(Stream::Error, QLatin1Char('\r') + QString(width_, QLatin1Char(' ')) + QLatin1Char('\r'));
  width_ = 0;
  shownAt_ = -1;
}

}  // namespace kova::cli
