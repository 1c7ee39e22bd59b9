// The program's download and firmware upload against the emulator running as
// its own process, on an unpaced or a paced line (115200 bit/s and a
// converter latency timer), beside a minimal client doing the same exchange
// over the same line: the best any program could do there.
//
// Only the program is measured: the emulator is another process, so the CPU
// time (getrusage of this process: every thread of the program) is the
// program's own. Beside it: the window thread's share, and how many times the
// port delivered bytes to the window thread (once per round trip when the
// window answers the loader itself). The driver uses nothing but the
// program's windows, their handlers and the emulator, so the same source
// builds against an older tree for a side-by-side run (scripts/bench --compare).
//
//   bench_wire --sim PATH --scenario download|upload|client-download|client-upload
//              [--records N] [--baud N] [--latency-ms N] [--image FILE]
//              [--upload-lines N] [--reps N]
//
// Prints one JSON object per repetition on stdout.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/form1.h"
// This driver is also built against earlier revisions of the program
// (scripts/bench --compare): some keep no recordings and ask no question,
// and before the exchange had a session of its own the main window held it.
#if __has_include("base/globals.h")
#include "base/globals.h"
#else
#include "app/globals.h"
#endif
#if __has_include("base/kept_recordings.h")
#include "base/kept_recordings.h"
#define KOVA_KEEPS_RECORDINGS 1
#elif __has_include("app/kept_recordings.h")
#include "app/kept_recordings.h"
#define KOVA_KEEPS_RECORDINGS 1
#endif
#if __has_include("session/logger_session.h")
#define KOVA_EXCHANGE (*Form1->Session)
#define KOVA_DATA_LINE_COUNT (Form1->Session->DataLineCount)
#else
#define KOVA_EXCHANGE (*Form1)
#define KOVA_DATA_LINE_COUNT (DataLineCount)
#endif
#include "app/program.h"
#include "app/ui_seam.h"
#include "link/apd_com_port.h"
#include "platform/registry.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Args {
  std::string sim, scenario, image;
  long records = 1000;
  long baud = 0;
  long latencyMs = 0;
  long uploadLines = 0;  // 0: the whole image
  int reps = 1;
};

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "bench_wire: %s\n", what.c_str());
  std::exit(1);
}

// CPU time of the whole process and of the window thread (this one), which
// tells the port's thread apart from the window's work.
struct Cpu {
  double process = 0;
  double window = 0;
  long deliveries = 0;  // events the port delivered to the window thread
  Cpu operator-(const Cpu& o) const { return {process - o.process, window - o.window, deliveries - o.deliveries}; }
};

long g_deliveries = 0;

Cpu CpuNow() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return {static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
              static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6,
          static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9, g_deliveries};
}

double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// The emulator as its own process; "stats" on its stdin answers one line of counters.
class Emulator {
 public:
  explicit Emulator(const Args& a) {
    QStringList args{QStringLiteral("--records"), QString::number(a.records), QStringLiteral("--fifth"),
                     QStringLiteral("--step-ms"), QStringLiteral("10000")};
    if (a.baud > 0) args << QStringLiteral("--baud") << QString::number(a.baud);
    if (a.latencyMs > 0) args << QStringLiteral("--latency-ms") << QString::number(a.latencyMs);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QString::fromStdString(a.sim), args);
    if (!process_.waitForStarted(10000) || !process_.waitForReadyRead(10000)) Fail("the emulator did not start");
    path_ = process_.readLine().trimmed().toStdString();
  }
  ~Emulator() {
    process_.closeWriteChannel();
    if (!process_.waitForFinished(5000)) process_.kill();
  }
  const std::string& path() const { return path_; }

  std::map<std::string, double> Stats() {
    process_.write("stats\n");
    while (!process_.canReadLine()) {
      if (!process_.waitForReadyRead(10000)) Fail("the emulator did not answer stats");
    }
    std::map<std::string, double> m;
    const std::string line = process_.readLine().toStdString();
    for (size_t p = 0; (p = line.find('"', p)) != std::string::npos;) {
      const size_t end = line.find('"', p + 1);
      const size_t colon = line.find(':', end);
      if (end == std::string::npos || colon == std::string::npos) break;
      m[line.substr(p + 1, end - p - 1)] = std::strtod(line.c_str() + colon + 1, nullptr);
      p = colon;
    }
    return m;
  }
  // Waits until the emulator has put everything it produced on the line.
  void WaitQuiet() {
    for (int i = 0; i < 2000; ++i) {
      auto s = Stats();
      if (s["bytes_sent"] == s["bytes_written"]) return;
      QThread::msleep(5);
    }
    Fail("the emulator's line did not go quiet");
  }
  bool InLoader() { return Stats()["loader"] != 0; }
  void WaitForLoader() {
    for (int i = 0; !InLoader(); ++i) {
      if (i > 1000) Fail("the emulator did not enter its loader");
      QThread::msleep(2);
    }
  }

 private:
  QProcess process_;
  std::string path_;
};

// Before an upload: a line quiet for longer than the emulator's reaction
// window, so that 'e' counts as a new request and not as a late answer to
// whatever came before.
void QuietLine() { QThread::msleep(1100); }

std::vector<std::string> ReadImage(const Args& a) {
  std::vector<std::string> lines;
  std::ifstream in(a.image);
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    if (!l.empty()) lines.push_back(l);
  }
  if (lines.size() < 2) Fail("no firmware image in " + a.image);
  if (a.uploadLines > 1 && static_cast<size_t>(a.uploadLines) < lines.size()) {
    // The first lines and the end-of-file record.
    const std::string eof = lines.back();
    lines.resize(static_cast<size_t>(a.uploadLines) - 1);
    lines.push_back(eof);
  }
  return lines;
}

// Bytes of one upload on the wire: 'e' and '#', each line sent and its
// one-byte answer, "qs", 'M' and 'm'.
double UploadWireBytes(const std::vector<std::string>& lines) {
  double bytes = 2 + 2 + 1 + 1;
  for (size_t i = 0; i + 1 < lines.size(); ++i) bytes += static_cast<double>(lines[i].size()) + 1;
  return bytes;
}

void Print(const Args& a, int rep, double wall, const Cpu& cpu, double wireBytes, long roundTrips,
           std::map<std::string, double> before, std::map<std::string, double> after) {
  auto delta = [&](const char* k) { return after[k] - before[k]; };
  const double wire = a.baud > 0 ? wireBytes * 10.0 / static_cast<double>(a.baud) : wireBytes * 10.0 / 115200.0;
  std::printf(
      "{\"scenario\": \"%s\", \"rep\": %d, \"records\": %ld, \"baud\": %ld, \"latency_ms\": %ld, \"wall_s\": %.6f, "
      "\"cpu_s\": %.6f, \"window_cpu_s\": %.6f, \"deliveries\": %ld, \"wire_s\": %.6f, \"round_trips\": %ld, "
      "\"exchanges\": %.0f, \"late_exchanges\": %.0f, \"missed_ticks\": %.0f}\n",
      a.scenario.c_str(), rep, a.records, a.baud, a.latencyMs, wall, cpu.process, cpu.window, cpu.deliveries, wire,
      roundTrips, delta("exchanges"), delta("late_exchanges"), delta("missed_ticks"));
  std::fflush(stdout);
}

// ------------------------------------------------------------------ the program

struct QuietUi : UiSeam {
  std::vector<QString> texts;
  bool Question(const QString&) { return true; }  // overrides where the seam has it (no keyword: see above)
  void Message(const QString& text, MsgIcon) override { texts.push_back(text); }
  bool InputQuery(const QString&, const QString&, QString&) override { return false; }
  std::optional<QString> SaveFile(const FileDialogRequest&) override { return std::nullopt; }
  std::optional<QString> OpenFile(const FileDialogRequest&) override { return std::nullopt; }
  bool PrintDialog(QPrinter&, QWidget*) override { return false; }
  std::optional<int> ChoosePort(const QStringList&) override { return std::nullopt; }
};

// Sleeps until the next event (a delivery of the port, a timer of the program,
// or this guard's tick), so that waiting adds no delay to what is measured;
// the guard ticks slowly, so that its own wakeups hardly count in the window
// thread's CPU.
template <class F>
bool RunUntil(F done, int ms) {
  QTimer tick;
  tick.start(100);
  QElapsedTimer guard;
  guard.start();
  while (!done()) {
    if (guard.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

class Linked {
 public:
  explicit Linked(Emulator& emulator) : emulator_(emulator) {
    registry_.SetKey(kSerialCommKey, {{"\\Device\\VCP0", "COM1"}});
    registry_.SetKey(kLoggerKey, {{"FriendlyName", "USB Serial Port (COM1)"}});
    Registry = &registry_;
    SetUi(&ui_);
#ifdef KOVA_KEEPS_RECORDINGS
    // The recordings the program keeps go to a folder of this run, not to the
    // person's documents.
    static QTemporaryDir kept;
    kova::SetKeptRootForTests(kept.path());
#endif
    const std::string path = emulator.path();
    SetPortPathResolver([path](int n) { return n == 1 ? path : std::string("/nonexistent/tty"); });
    program_ = std::make_unique<Program>();
    // Counts the port's deliveries to the window thread.
    auto dispatch = KOVA_EXCHANGE.ApdComPort1->OnTriggerAvail;
    KOVA_EXCHANGE.ApdComPort1->OnTriggerAvail = [dispatch](auto* cp, uint16_t count) {
      ++g_deliveries;
      dispatch(cp, count);
    };
    Form1->show();
    if (!RunUntil([] { return KOVA_EXCHANGE.LinkUp == 1 && !KOVA_EXCHANGE.ApdComPort1->Open() && KOVA_EXCHANGE.Timer1->Interval() == 1000; },
                  60000)) {
      Fail("the program did not link with the emulator");
    }
    Settle();
  }
  ~Linked() {
    program_.reset();
    SetUi(nullptr);
    SetPortPathResolver(nullptr);
    Registry = nullptr;
  }

  // Between measurements: no exchange open, nothing left on the line, and no
  // tick that could start one in the middle of the next measurement.
  void Settle() {
    RunUntil([] { return !KOVA_EXCHANGE.ApdComPort1->Open(); }, 30000);
    KOVA_EXCHANGE.Timer1->SetInterval(0);
    emulator_.WaitQuiet();
    QCoreApplication::processEvents();
    KOVA_EXCHANGE.ApdComPort1->FlushInBuffer();  // opens the port
    KOVA_EXCHANGE.ApdComPort1->SetOpen(false);
    KOVA_EXCHANGE.Timer1->SetInterval(60000);
    ui_.texts.clear();
  }
  const std::vector<QString>& Messages() const { return ui_.texts; }

 private:
  Emulator& emulator_;
  MemoryRegistry registry_;
  QuietUi ui_;
  std::unique_ptr<Program> program_;
};

void ProgramDownload(const Args& a, Emulator& emulator) {
  Linked linked(emulator);
  for (int rep = 1; rep <= a.reps; ++rep) {
    auto before = emulator.Stats();
    const Cpu cpu0 = CpuNow();
    const auto t0 = Clock::now();
    Form1->Button30->click();  // "取得"
    const bool done = RunUntil([] { return !KOVA_EXCHANGE.DownloadActive() && !KOVA_EXCHANGE.ApdComPort1->Open(); }, 3'600'000);
    QCoreApplication::processEvents();  // the deferred refresh and the paint of the shown list
    const double wall = Since(t0);
    const Cpu cpu = CpuNow() - cpu0;
    auto after = emulator.Stats();
    if (!done || KOVA_DATA_LINE_COUNT != a.records || Form1->Memo1->Count() != a.records + 2) {
      Fail("download incomplete: " + std::to_string(KOVA_DATA_LINE_COUNT) + " records");
    }
    if (!linked.Messages().empty()) Fail("download reported: " + linked.Messages().front().toStdString());
    Print(a, rep, wall, cpu, after["bytes_sent"] - before["bytes_sent"], 0, before, after);
    linked.Settle();
  }
}

void ProgramUpload(const Args& a, Emulator& emulator) {
  const std::vector<std::string> image = ReadImage(a);
  Linked linked(emulator);
  if (Form1->Memo2->Lines() != image) {
    // The image the program carries is the one timed (cut to --upload-lines,
    // or the test image where the program was built without one): the update
    // sends only the image it carries.
    Form1->Memo2->Clear();
    for (const std::string& line : image) Form1->Memo2->Add(line);
  }
  for (int rep = 1; rep <= a.reps; ++rep) {
    Form1->Button37Click();  // "Start": the loader, and the image into Memo1
    if (Form1->Memo1->Lines() != image) Fail("the program's image is not " + a.image);
    emulator.WaitForLoader();
    QuietLine();
    auto before = emulator.Stats();
    const Cpu cpu0 = CpuNow();
    const auto t0 = Clock::now();
    Form1->Button39Click();  // "Update"
    // The upload is over when the 'M' after "qs" was seen and Timer1 is back.
    const bool done = RunUntil(
        [] {
          return !KOVA_EXCHANGE.LoaderHeld() && KOVA_EXCHANGE.Timer1->Interval() != 0;
        },
        3'600'000);
    const double wall = Since(t0);
    const Cpu cpu = CpuNow() - cpu0;
    RunUntil([&] { return !emulator.InLoader(); }, 10000);
    auto after = emulator.Stats();
    const long sent = static_cast<long>(image.size()) - 1;
    if (!done || after["loader_lines"] - before["loader_lines"] != sent ||
        after["loader_bad"] != before["loader_bad"]) {
      Fail("the upload did not end with every line confirmed");
    }
    for (const QString& m : linked.Messages()) {
      // The warning before, and the end told (without refused lines).
      if (m != QStringLiteral("Do not Release or Power off until update completed") &&
          !(m.startsWith(QStringLiteral("ファームウェアの更新が完了しました")) && !m.contains(QLatin1Char('\n')))) {
        Fail("the upload reported: " + m.toStdString());
      }
    }
    Print(a, rep, wall, cpu, UploadWireBytes(image), sent, before, after);
    linked.Settle();
  }
}

// ------------------------------------------------------------------ the minimal client

class RawPort {
 public:
  explicit RawPort(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_NOCTTY)) {
    if (fd_ < 0) Fail("cannot open " + path);
    termios t{};
    tcgetattr(fd_, &t);
    cfmakeraw(&t);
    tcsetattr(fd_, TCSANOW, &t);
    tcflush(fd_, TCIFLUSH);
  }
  ~RawPort() { close(fd_); }
  void Write(std::string_view s) {
    for (size_t done = 0; done < s.size();) {
      const ssize_t n = write(fd_, s.data() + done, s.size() - done);
      if (n <= 0) Fail("write failed");
      done += static_cast<size_t>(n);
    }
  }
  // Reads until `stop(byte)`; returns the bytes read.
  template <class Stop>
  std::string ReadUntil(Stop stop) {
    std::string got;
    char buf[4096];
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 60000) != 1) Fail("no answer on the line");
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) Fail("the line went away");
      got.append(buf, static_cast<size_t>(n));
      for (ssize_t i = 0; i < n; ++i) {
        if (stop(buf[i])) return got;
      }
    }
  }

 private:
  int fd_;
};

void ClientDownload(const Args& a, Emulator& emulator) {
  emulator.WaitQuiet();
  RawPort port(emulator.path());
  for (int rep = 1; rep <= a.reps; ++rep) {
    auto before = emulator.Stats();
    const Cpu cpu0 = CpuNow();
    const auto t0 = Clock::now();
    port.Write("D");
    const std::string got = port.ReadUntil([](char c) { return c == '#'; });
    const double wall = Since(t0);
    const Cpu cpu = CpuNow() - cpu0;
    auto after = emulator.Stats();
    if (got.size() != after["bytes_sent"] - before["bytes_sent"]) Fail("the client's download is incomplete");
    Print(a, rep, wall, cpu, static_cast<double>(got.size()), 0, before, after);
  }
}

void ClientUpload(const Args& a, Emulator& emulator) {
  const std::vector<std::string> image = ReadImage(a);
  emulator.WaitQuiet();
  RawPort port(emulator.path());
  for (int rep = 1; rep <= a.reps; ++rep) {
    port.Write(std::string_view("\x03\x06\x03\x06\x03", 5));
    emulator.WaitForLoader();
    QuietLine();
    auto before = emulator.Stats();
    const Cpu cpu0 = CpuNow();
    const auto t0 = Clock::now();
    port.Write("e");
    port.ReadUntil([](char c) { return c == '#'; });
    for (size_t i = 0; i + 1 < image.size(); ++i) {
      port.Write(image[i]);
      port.ReadUntil([](char c) { return c == '*' || c == '!'; });
    }
    port.Write("qs");
    port.ReadUntil([](char c) { return c == 'M'; });
    port.Write("m");
    const double wall = Since(t0);
    const Cpu cpu = CpuNow() - cpu0;
    port.ReadUntil([](char c) { return c == '#'; });  // the logger's answer to 'm'
    auto after = emulator.Stats();
    const long sent = static_cast<long>(image.size()) - 1;
    if (after["loader_lines"] - before["loader_lines"] != sent || after["loader_bad"] != before["loader_bad"]) {
      Fail("the client's upload was not confirmed line by line");
    }
    Print(a, rep, wall, cpu, UploadWireBytes(image), sent, before, after);
  }
}

Args Parse(int argc, char** argv) {
  Args a;
  for (int i = 1; i < argc; ++i) {
    const std::string_view k = argv[i];
    if (i + 1 >= argc) Fail("option without a value: " + std::string(k));
    const char* v = argv[++i];
    if (k == "--sim") {
      a.sim = v;
    } else if (k == "--scenario") {
      a.scenario = v;
    } else if (k == "--image") {
      a.image = v;
    } else if (k == "--records") {
      a.records = std::atol(v);
    } else if (k == "--baud") {
      a.baud = std::atol(v);
    } else if (k == "--latency-ms") {
      a.latencyMs = std::atol(v);
    } else if (k == "--upload-lines") {
      a.uploadLines = std::atol(v);
    } else if (k == "--reps") {
      a.reps = std::atoi(v);
    } else {
      Fail("unknown option " + std::string(k));
    }
  }
  if (a.sim.empty() || a.scenario.empty()) Fail("--sim and --scenario are required");
  if ((a.scenario == "upload" || a.scenario == "client-upload") && a.image.empty()) Fail("--image is required");
  return a;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const Args a = Parse(argc, argv);
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  Emulator emulator(a);
  if (a.scenario == "download") {
    ProgramDownload(a, emulator);
  } else if (a.scenario == "upload") {
    ProgramUpload(a, emulator);
  } else if (a.scenario == "client-download") {
    ClientDownload(a, emulator);
  } else if (a.scenario == "client-upload") {
    ClientUpload(a, emulator);
  } else {
    Fail("unknown scenario " + a.scenario);
  }
  return 0;
}
