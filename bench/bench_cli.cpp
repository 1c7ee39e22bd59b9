// The command line "kova" timed as a person or a script runs it: the whole
// process, from its start to its exit, against the emulator running as its
// own process (or two), on an unpaced or a paced line.
//
//   bench_cli --kova PATH --sim PATH --scenario status|download|one|all
//             [--records N] [--baud N] [--latency-ms N] [--reps N] [--loggers N]
//
// status    kova status: the process from its start to the printed table
// download  kova download: the process; beside it the wire time of every byte
//           the emulator sent meanwhile (connect, status, records)
// one, all  the same paced loggers (--loggers, 2 by default): a download of
//           the first alone, and kova download --all of every one (found
//           through a made-up sysfs tree), repetitions alternating
//
// Prints one JSON object per repetition on stdout; the CPU is the kova
// process's own (and its children's, for --all).
#include <sys/resource.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <algorithm>
#include <vector>

#include "support/sysfs_tree.h"

namespace {

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "bench_cli: %s\n", why.c_str());
  std::exit(1);
}

struct Args {
  std::string kova, sim, scenario;
  long records = 1000;
  long baud = 0;
  long latencyMs = 0;
  int reps = 5;
  int loggers = 2;
};

// The emulator as its own process; "stats" on its stdin answers its counters.
class Emulator {
 public:
  Emulator(const Args& a, int id) {
    QStringList args{QStringLiteral("--records"), QString::number(a.records), QStringLiteral("--fifth"),
                     QStringLiteral("--step-ms"), QStringLiteral("10000"), QStringLiteral("--id"), QString::number(id)};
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

  double BytesSent() {
    process_.write("stats\n");
    while (!process_.canReadLine()) {
      if (!process_.waitForReadyRead(10000)) Fail("the emulator did not answer stats");
    }
    const std::string line = process_.readLine().toStdString();
    const size_t at = line.find("\"bytes_sent\"");
    if (at == std::string::npos) Fail("no bytes_sent in the emulator's stats");
    return std::strtod(line.c_str() + line.find(':', at) + 1, nullptr);
  }

 private:
  QProcess process_;
  std::string path_;
};

double ChildrenCpu() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Timed {
  double wall = 0;
  double cpu = 0;
};

// Runs kova to its end: wall time from the start to the exit, its CPU.
Timed RunKova(const Args& a, const QStringList& args, const QProcessEnvironment& env, const QString& folder) {
  QProcess kova;
  kova.setProcessEnvironment(env);
  kova.setWorkingDirectory(folder);
  kova.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  kova.setStandardOutputFile(QProcess::nullDevice());
  const double cpu = ChildrenCpu();
  QElapsedTimer clock;
  clock.start();
  kova.start(QString::fromStdString(a.kova), args);
  if (!kova.waitForFinished(-1)) Fail("kova did not finish");
  const double wall = static_cast<double>(clock.nsecsElapsed()) / 1e9;
  if (kova.exitStatus() != QProcess::NormalExit || kova.exitCode() != 0) {
    Fail("kova " + args.join(' ').toStdString() + " failed with " + std::to_string(kova.exitCode()));
  }
  return {wall, ChildrenCpu() - cpu};
}

void Print(const Args& a, const char* scenario, int rep, const Timed& t, double wire) {
  std::printf("{\"scenario\": \"%s\", \"rep\": %d, \"records\": %ld, \"baud\": %ld, \"latency_ms\": %ld, "
              "\"wall_s\": %.6f, \"cpu_s\": %.6f, \"wire_s\": %.6f}\n",
              scenario, rep, a.records, a.baud, a.latencyMs, t.wall, t.cpu, wire);
  std::fflush(stdout);
}

double WireSeconds(const Args& a, double bytes) { return bytes * 10.0 / static_cast<double>(a.baud > 0 ? a.baud : 115200); }

Args Parse(int argc, char** argv) {
  Args a;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string k = argv[i], v = argv[i + 1];
    if (k == "--kova") a.kova = v;
    else if (k == "--sim") a.sim = v;
    else if (k == "--scenario") a.scenario = v;
    else if (k == "--records") a.records = std::stol(v);
    else if (k == "--baud") a.baud = std::stol(v);
    else if (k == "--latency-ms") a.latencyMs = std::stol(v);
    else if (k == "--reps") a.reps = std::stoi(v);
    else if (k == "--loggers") a.loggers = std::stoi(v);
    else Fail("unknown option " + k);
  }
  if (a.kova.empty() || a.sim.empty() || a.scenario.empty()) Fail("--kova, --sim and --scenario are required");
  return a;
}

}  // namespace

int main(int argc, char** argv) {
  const Args a = Parse(argc, argv);
  int qtArgc = 1;
  QCoreApplication app(qtArgc, argv);
  QTemporaryDir work;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
  env.remove(QStringLiteral("LC_ALL"));

  if (a.scenario == "status" || a.scenario == "download") {
    Emulator logger(a, 1);
    const QString port = QString::fromStdString(logger.path());
    for (int rep = 0; rep < a.reps; ++rep) {
      const double before = logger.BytesSent();
      const Timed t = a.scenario == "status"
                          ? RunKova(a, {QStringLiteral("status"), QStringLiteral("--port"), port}, env, work.path())
                          : RunKova(a, {QStringLiteral("download"), QStringLiteral("--port"), port, QStringLiteral("--force"),
                                        QStringLiteral("--quiet"), QStringLiteral("-o"), QStringLiteral("bench.csv")},
                                    env, work.path());
      Print(a, a.scenario.c_str(), rep, t, WireSeconds(a, logger.BytesSent() - before));
    }
    return 0;
  }
  if (a.scenario != "all") Fail("unknown scenario " + a.scenario);

  // The loggers, found as USB converters of a made-up system.
  std::vector<std::unique_ptr<Emulator>> loggers;
  for (int k = 0; k < std::max(a.loggers, 1); ++k) loggers.push_back(std::make_unique<Emulator>(a, k + 1));
  Emulator& first = *loggers.front();
  const std::filesystem::path root = QDir(work.path()).filePath(QStringLiteral("root")).toStdString();
  std::filesystem::create_directories(root / "dev");
  for (int k = 0; k < static_cast<int>(loggers.size()); ++k) {
    AddUsbTty(root, {k, "ftdi_sio", "0fe3", "6002", "00000001"});
    std::filesystem::create_symlink(loggers[k]->path(), root / "dev" / ("ttyUSB" + std::to_string(k)));
  }
  QProcessEnvironment found = env;
  found.insert(QStringLiteral("KOVA_SYSTEM_ROOT"), QString::fromStdString(root.string()));
  const QString folder = QDir(work.path()).filePath(QStringLiteral("all"));
  QDir().mkpath(folder);
  for (int rep = 0; rep < a.reps; ++rep) {
    // Alternating, so that a change of load on the machine hits both alike.
    for (int side = 0; side < 2; ++side) {
      const bool all = (side == 0) == (rep % 2 == 1);
      const double before = first.BytesSent();
      const Timed t = all ? RunKova(a, {QStringLiteral("download"), QStringLiteral("--all"), QStringLiteral("--force"),
                                        QStringLiteral("--quiet"), QStringLiteral("-o"), folder},
                                    found, work.path())
                          : RunKova(a, {QStringLiteral("download"), QStringLiteral("--port"), QString::fromStdString(first.path()),
                                        QStringLiteral("--force"), QStringLiteral("--quiet"), QStringLiteral("-o"),
                                        QStringLiteral("one.csv")},
                                    env, work.path());
      Print(a, all ? "all" : "one", rep, t, WireSeconds(a, first.BytesSent() - before));
    }
  }
  return 0;
}
