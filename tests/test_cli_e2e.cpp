// The command line "kova" as people and scripts run it: the real program as a
// process of its own, on the real port layer, against the emulator on
// pseudo-terminals; its files compared with what the window's "保存" writes,
// its exit codes, its hold on the port against the window's (both ways),
// Ctrl-C in the middle of a download, its JSON, and several loggers at once;
// its outputs never replace their inputs, and what others name reaches the
// terminal as text.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "analysis/analysis_csv.h"
#include "analysis/recording.h"
#include "analysis/download_info.h"
#include "analysis/summary.h"
#include "analysis/utc_offset.h"
#include "sim/pty_logger.h"
#include "sim/records.h"
#include "support/emulator_app.h"
#include "support/kova_process.h"
#include "support/sysfs_tree.h"

namespace {

using kova::sim::Fault;
using kova::sim::PtyLogger;
namespace fs = std::filesystem;

std::string ReadAll(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll().toStdString();
}

QStringList Entries(const QString& dir) {
  return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

std::string OwnCommandName() {
  std::ifstream in("/proc/self/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

kova::sim::Options WithRecords(long count) {
  kova::sim::Options o;
  o.records.count = count;
  return o;
}

// Paced like the logger behind its converter: a download of `count` records
// takes seconds.
kova::sim::Options Paced(long count) {
  kova::sim::Options o = WithRecords(count);
  o.wire = {115200, std::chrono::milliseconds(1)};
  return o;
}

// The emulator has put out all it had to say and waits for a command.
bool AtPrompt(PtyLogger& logger) {
  return logger.WithLogger([&](kova::sim::Logger& l) { return !l.NextDeadline() && l.BytesSent() == logger.BytesWritten(); });
}

// The commands the emulator received after the connect's "m", "m", "p", "p".
std::vector<std::string> CommandsAfterConnect(PtyLogger& logger) {
  return logger.WithLogger([](kova::sim::Logger& l) {
    const auto& all = l.Commands();
    return std::vector<std::string>(all.begin() + std::min<size_t>(4, all.size()), all.end());
  });
}

class Cli : public ::testing::Test {
 protected:
  PtyLogger& Logger(kova::sim::Options options = WithRecords(1000)) {
    loggers_.push_back(std::make_unique<PtyLogger>(std::move(options)));
    return *loggers_.back();
  }
  QStringList On(PtyLogger& logger, QStringList args) {
    return args << QStringLiteral("--port") << QString::fromStdString(logger.SlavePath());
  }
  QString Path(const QString& name) const { return work_.filePath(name); }
  // An environment in which kova's search finds these loggers, COM1 on, as
  // the kernel shows USB serial ports (a made-up system root).
  QProcessEnvironment FoundAs(const std::vector<PtyLogger*>& loggers) {
    const fs::path root = work_.filePath(QStringLiteral("root")).toStdString();
    for (size_t k = 0; k < loggers.size(); ++k) {
      AddUsbTty(root, {static_cast<int>(k), "ftdi_sio", "0fe3", "6002", "00000001"});
      fs::create_directories(root / "dev");
      fs::create_symlink(loggers[k]->SlavePath(), root / "dev" / ("ttyUSB" + std::to_string(k)));
    }
    QProcessEnvironment env = Environment();
    env.insert(QStringLiteral("KOVA_SYSTEM_ROOT"), QString::fromStdString(root.string()));
    return env;
  }

  QTemporaryDir work_;
  std::vector<std::unique_ptr<PtyLogger>> loggers_;
};

}  // namespace

TEST_F(Cli, EachExitCodeSaysWhatHappened) {
  struct Row {
    const char* what;
    std::function<void(kova::sim::Options&)> logger;
    QStringList args;
    int code;
    QString says;
    std::function<void(Cli&)> before = nullptr;
    bool japanese = false;
  };
  int holder = -1;
  const QString pid = QString::number(::getpid());
  const Row rows[] = {
      {"done", nullptr, {"status"}, 0, "records              1000 rec"},
      {"usage: a value the window refuses, checked before anything is sent", nullptr, {"set", "hazard=abc"}, 2,
       "set hazard=abc: 'abc' is not an integer"},
      {"no logger: the port named does not exist", nullptr, {"status", "--port", "/nonexistent/ttyUSB9"}, 3,
       "/nonexistent/ttyUSB9: no such port"},
      {"port busy: another program holds it", nullptr, {"status"}, 4, "is in use by process " + pid + " (",
       [&](Cli&) {
         holder = ::open(loggers_.back()->SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
         ::flock(holder, LOCK_EX | LOCK_NB);
       }},
      {"no answer: the line is lost at the connect",
       [](kova::sim::Options& o) { o.faults.push_back({Fault::Kind::kHangUp, "m", 0, 0}); }, {"status"}, 5,
       "was lost"},
      {"transfer short: the line is lost in the middle of a download",
       [](kova::sim::Options& o) { o.faults.push_back({Fault::Kind::kHangUp, "D", 0, 1800}); }, {"download"}, 6,
       "of 1000 records arrived; written to KOVA001.csv"},
      {"file error: the file is there already (in Japanese)", nullptr, {"download"}, 7,
       "ファイル「KOVA001.csv」は既にあります。置き換えていません",
       [this](Cli&) {
         QFile f(Path(QStringLiteral("KOVA001.csv")));
         ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         f.write("earlier\r\n");
       },
       true},
      {"failed: no firmware image to send", nullptr, {"update", "--yes"}, 1, "carries no firmware image"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    kova::sim::Options options = WithRecords(1000);
    if (row.logger) row.logger(options);
    PtyLogger& logger = Logger(options);
    if (row.before) row.before(*this);
    QStringList args = row.args;
    if (!args.contains(QStringLiteral("--port"))) args = On(logger, args);
    Kova kova(args, work_.path(), Environment(row.japanese));
    ASSERT_TRUE(kova.Finish());
    EXPECT_EQ(kova.code(), row.code) << kova.err().toStdString();
    EXPECT_TRUE(kova.err().contains(row.says) || QString::fromUtf8(kova.out()).contains(row.says))
        << kova.err().toStdString() << kova.out().toStdString();
    if (row.code == 2) {
      EXPECT_EQ(logger.Received(), "");  // refused before the port was opened
    }
    if (holder >= 0) ::close(holder);
    holder = -1;
  }
  // The short transfer wrote what arrived (the file that was there already
  // stands in its place below); the refused one left nothing.
  EXPECT_EQ(Entries(work_.path()), (QStringList{QStringLiteral("KOVA001.csv"), QStringLiteral("KOVA001.logger.json")}));
  EXPECT_EQ(ReadAll(Path(QStringLiteral("KOVA001.csv"))), "earlier\r\n");
}

TEST_F(Cli, NoLoggerFoundSaysWhatWasSearchedAndSeveralAreListed) {
  const fs::path root = work_.filePath(QStringLiteral("root")).toStdString();
  AddUsbTty(root, {0, "ftdi_sio", "0403", "6001", "A12345"});  // not a logger
  QProcessEnvironment env = Environment();
  env.insert(QStringLiteral("KOVA_SYSTEM_ROOT"), QString::fromStdString(root.string()));
  {
    Kova none({QStringLiteral("status")}, work_.path(), env);
    ASSERT_TRUE(none.Finish());
    EXPECT_EQ(none.code(), 3);
    EXPECT_TRUE(none.err().contains(QString::fromStdString((root / "sys/class/tty").string()) + "/ttyUSB*"));
    EXPECT_TRUE(none.err().contains("COM1 (" + QString::fromStdString((root / "dev/ttyUSB0").string()) + ") 0403:6001 A12345"))
        << none.err().toStdString();
  }
  AddUsbTty(root, {3, "ftdi_sio", "0fe3", "6002", "00000001"});
  AddUsbTty(root, {5, "ftdi_sio", "0fe3", "6002", "00000001"});
  Kova several({QStringLiteral("download")}, work_.path(), env);
  ASSERT_TRUE(several.Finish());
  EXPECT_EQ(several.code(), 2);
  EXPECT_TRUE(several.err().contains("2 loggers found: COM4 (")) << several.err().toStdString();
  EXPECT_TRUE(several.err().contains("COM6 (")) << several.err().toStdString();
}

// The records and the lines "保存" writes of them, marker lines, padding and
// hundredths included.
class CliAndWindow : public EmulatorApp {
 protected:
  void SetUp() override {
    options.records.count = 1500;
    options.records.hundredths = true;
    options.records.repeat_at = {100, 700};
    options.records.back_at = {1200};
    options.records.suffix = "32  ";
    EmulatorApp::SetUp();
  }
  QTemporaryDir work;
};

TEST_F(CliAndWindow, TheDownloadFileIsWhatTheWindowSavesByteForByte) {
  Kova kova({QStringLiteral("download"), QStringLiteral("--port"), QString::fromStdString(logger->SlavePath())}, work.path());
  ASSERT_TRUE(kova.Finish());
  ASSERT_EQ(kova.code(), 0) << kova.err().toStdString();
  EXPECT_TRUE(kova.out().isEmpty());  // data on standard output only where asked

  StartSettled();
  Form1->Button30->click();
  ASSERT_TRUE(RunUntil([] { return !Form1->Session->DownloadActive() && !Form1->Session->ApdComPort1->Open(); }, 30000));
  const QString saved = work.filePath(QStringLiteral("window.csv"));
  ui.saveAnswers.push_back(saved);
  Form1->Button6->click();
  const std::string window = ReadAll(saved);
  ASSERT_GT(window.size(), 1500u * 24);
  EXPECT_TRUE(ReadAll(work.filePath(QStringLiteral("KOVA001.csv"))) == window);
  // The summary counts the records whose own time does not run forward (two
  // repeated, one back); the data file marks every record after the first.
  ASSERT_GT(QByteArray::fromStdString(window).count("//\x81\xABIrregular Record //"), 3);
  EXPECT_TRUE(kova.err().contains(QStringLiteral(": 1500 records, 3 irregular, "))) << kova.err().toStdString();

  // "-o -": the same bytes on standard output.
  Kova piped({QStringLiteral("download"), QStringLiteral("-o"), QStringLiteral("-"), QStringLiteral("--port"),
              QString::fromStdString(logger->SlavePath())},
             work.path());
  ASSERT_TRUE(piped.Finish());
  EXPECT_TRUE(piped.out().toStdString() == window);
}

class CliBusyPort : public EmulatorApp {
 protected:
  QTemporaryDir work;
};

TEST_F(CliBusyPort, KovaIsRefusedWhileTheWindowHoldsThePort) {
  // The window's status request is never answered: it holds the port.
  logger->WithLogger([](kova::sim::Logger& l) { l.options().faults.push_back({Fault::Kind::kStall, "p", -1, 0}); });
  Start();
  ASSERT_TRUE(WaitForReceived("mmp"));
  ASSERT_TRUE(Form1->Session->ApdComPort1->Open());
  Kova kova({QStringLiteral("status"), QStringLiteral("--port"), QString::fromStdString(logger->SlavePath())}, work.path());
  ASSERT_TRUE(kova.Finish());
  EXPECT_EQ(kova.code(), 4);
  EXPECT_TRUE(kova.err().contains(QStringLiteral("is in use by process %1 (%2)")
                                      .arg(::getpid())
                                      .arg(QString::fromStdString(OwnCommandName()))))
      << kova.err().toStdString();
}

TEST_F(CliBusyPort, TheWindowReportsALoggerBusyInKovaAndLinksOnceItIsFree) {
  kova::Watchdog() = {std::chrono::hours(1), std::chrono::milliseconds(200)};
  Kova monitor({QStringLiteral("monitor"), QStringLiteral("--port"), QString::fromStdString(logger->SlavePath())}, work.path());
  ASSERT_TRUE(QTest::qWaitFor([&] { return monitor.out().contains("X="); }, 10000)) << monitor.err().toStdString();
  // Between its polls the monitor's port is closed: the claim holds it still.
  Start();
  ASSERT_FALSE(ui.messages.empty());
  const QString busy = QStringLiteral("ie_Open - device already open\nCOM1（%1）はプロセス %2（kova）が使用中です.")
                           .arg(QString::fromStdString(logger->SlavePath()))
                           .arg(monitor.process().processId());
  EXPECT_EQ(ui.messages[0].text, busy);
  EXPECT_EQ(Form1->Session->LinkUp, 0);
  // Told once, not at every try.
  int ticks = 0;
  QObject::connect(Form1->Session->Timer1, &TTimer::Timer, [&] { ++ticks; });
  ASSERT_TRUE(RunUntil([&] { return ticks >= 2; }, 15000));
  EXPECT_EQ(ui.messages.size(), 1u);

  // Ctrl-C is the monitor's ordinary end; then the window links.
  ::kill(static_cast<pid_t>(monitor.process().processId()), SIGINT);
  ASSERT_TRUE(monitor.Finish());
  EXPECT_EQ(monitor.code(), 0) << monitor.err().toStdString();
  ASSERT_TRUE(RunUntil([] { return Form1->Session->LinkUp == 1 && Form1->Session->Connected == 1; }, 15000));
}

TEST_F(Cli, CtrlCInTheMiddleOfADownloadLeavesNoFileAndTheLoggerAtItsPrompt) {
  PtyLogger& logger = Logger(Paced(3000));
  const QString folder = work_.filePath(QStringLiteral("out"));
  ASSERT_TRUE(QDir().mkpath(folder));
  Kova kova(On(logger, {QStringLiteral("download"), QStringLiteral("-o"), folder}), work_.path());
  // Well into the records (54 KB at 11,520 bytes/s).
  ASSERT_TRUE(QTest::qWaitFor([&] { return logger.BytesWritten() > 15000; }, 20000));
  ASSERT_EQ(kova.process().state(), QProcess::Running);
  ::kill(static_cast<pid_t>(kova.process().processId()), SIGINT);
  ASSERT_TRUE(kova.Finish());
  EXPECT_EQ(kova.code(), 130) << kova.err().toStdString();
  EXPECT_TRUE(kova.err().contains("stopping: the rest of the logger's answer is read up to its prompt"));
  EXPECT_EQ(Entries(folder), QStringList());
  // The dump was read to its end: the logger waits at its prompt and answers.
  EXPECT_TRUE(AtPrompt(logger));
  Kova status(On(logger, {QStringLiteral("status")}), work_.path());
  ASSERT_TRUE(status.Finish());
  EXPECT_EQ(status.code(), 0) << status.err().toStdString();
}

TEST_F(Cli, JsonOutputIsJson) {
  PtyLogger& logger = Logger();
  {
    Kova kova(On(logger, {QStringLiteral("status"), QStringLiteral("--json")}), work_.path());
    ASSERT_TRUE(kova.Finish());
    const QJsonObject status = QJsonDocument::fromJson(kova.out()).object();
    EXPECT_EQ(status[QStringLiteral("id")].toString(), QStringLiteral("001"));
    EXPECT_EQ(status[QStringLiteral("records")].toInteger(), 1000);
    EXPECT_EQ(status[QStringLiteral("sampling")].toString(), QStringLiteral("10msec"));
    EXPECT_EQ(status[QStringLiteral("hazard")].toInt(), 5);
    EXPECT_EQ(status[QStringLiteral("buzzer")].toString(), QStringLiteral("on"));
    // English values outside a Japanese locale.
    EXPECT_TRUE(status[QStringLiteral("run")].toString() == QLatin1String("sleep") ||
                status[QStringLiteral("run")].toString() == QLatin1String("started"))
        << kova.out().toStdString();
    EXPECT_FALSE(QString::fromUtf8(kova.out()).contains(QRegularExpression(QStringLiteral("[\\x{3000}-\\x{9fff}]"))));
  }
  {
    // Into a folder with a point in its name: the proposed name still gets its ".csv".
    ASSERT_TRUE(QDir(work_.path()).mkdir(QStringLiteral("run.1")));
    Kova kova(On(logger, {QStringLiteral("download"), QStringLiteral("--json"), QStringLiteral("-o"), QStringLiteral("./run.1")}),
              work_.path());
    ASSERT_TRUE(kova.Finish());
    const QJsonObject summary = QJsonDocument::fromJson(kova.out()).object();
    EXPECT_EQ(summary[QStringLiteral("records")].toInteger(), 1000);
    EXPECT_EQ(summary[QStringLiteral("announced")].toInteger(), 1000);
    EXPECT_EQ(summary[QStringLiteral("file")].toString(), QStringLiteral("./run.1/KOVA001.csv"));
    EXPECT_EQ(summary[QStringLiteral("files")].toArray().size(), 2);
    EXPECT_EQ(Entries(Path(QStringLiteral("run.1"))), (QStringList{QStringLiteral("KOVA001.csv"), QStringLiteral("KOVA001.logger.json")}));
  }
  {
    Kova kova(On(logger, {QStringLiteral("monitor"), QStringLiteral("--count"), QStringLiteral("3"), QStringLiteral("--json")}),
              work_.path());
    ASSERT_TRUE(kova.Finish());
    EXPECT_EQ(kova.code(), 0);
    const QList<QByteArray> lines = kova.out().trimmed().split('\n');
    ASSERT_EQ(lines.size(), 3);
    for (const QByteArray& line : lines) {
      QJsonParseError error{};
      const QJsonObject sample = QJsonDocument::fromJson(line, &error).object();
      EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
      EXPECT_TRUE(sample[QStringLiteral("x")].isDouble() && sample[QStringLiteral("z")].isDouble()) << line.toStdString();
      EXPECT_EQ(sample[QStringLiteral("temperature")].toString(), QStringLiteral("23.45"));
      // In g by the logger's 10 counts per G, and in °C, as numbers; its port and ID.
      EXPECT_DOUBLE_EQ(sample[QStringLiteral("x_g")].toDouble(), sample[QStringLiteral("x")].toInt() / 10.0);
      EXPECT_DOUBLE_EQ(sample[QStringLiteral("z_g")].toDouble(), sample[QStringLiteral("z")].toInt() / 10.0);
      EXPECT_DOUBLE_EQ(sample[QStringLiteral("temperature_c")].toDouble(), 23.45);
      EXPECT_EQ(sample[QStringLiteral("port")].toString(), QString::fromStdString(logger.SlavePath()));
      EXPECT_EQ(sample[QStringLiteral("id")].toString(), QStringLiteral("001"));
      // ISO 8601 with milliseconds and the offset, as every time for machines.
      EXPECT_TRUE(sample[QStringLiteral("time")].toString().contains(
          QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d$"))))
          << line.toStdString();
    }
  }
}

TEST_F(Cli, CommandsGoOutAsTheWindowSendsThemAndSettingsAreReadBack) {
  const QDate ahead = QDate::currentDate().addDays(10);
  const std::string reserved = "l" + ahead.toString(QStringLiteral("MM/dd")).toStdString() + " 08:30";
  struct Row {
    QStringList args;
    std::vector<std::string> commands;  // after the connect; "s" stands for "s" with the clock
    QString says;
  } rows[] = {
      {{"set", "gravity=on", "hazard=-3", "id=42", "buzzer=off", "interval=1min"},
       {"Oy01", "p", "Ox-03", "p", "Y042", "p", "z1", "p", "jA", "p", "p"},
       "gravity              on"},
      {{"start", "now"}, {"s", "t"}, "recording started"},
      {{"start", "sleep"}, {"f", "p"}, "the logger sleeps"},
      {{"start", "at", ahead.toString(QStringLiteral("yyyy-MM-dd")) + "T08:30"}, {"s", reserved, "f", "t"}, "recording starts at"},
      {{"standby"}, {"f"}, "standby"},
      {{"clock", "--yes"}, {"s", "t"}, "difference"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args.join(' ').toStdString());
    PtyLogger& logger = Logger();
    Kova kova(On(logger, row.args), work_.path());
    ASSERT_TRUE(kova.Finish());
    EXPECT_EQ(kova.code(), 0) << kova.err().toStdString();
    EXPECT_TRUE(kova.err().contains(row.says) || QString::fromUtf8(kova.out()).contains(row.says))
        << kova.err().toStdString() << kova.out().toStdString();
    ASSERT_TRUE(logger.WaitUntil([&](const kova::sim::Logger& l) { return l.Commands().size() >= 4 + row.commands.size(); },
                                 std::chrono::seconds(5)));
    std::vector<std::string> got = CommandsAfterConnect(logger);
    for (std::string& c : got) {
      if (c.size() == 20 && c[0] == 's') c = "s";  // "s" with the computer's clock
    }
    EXPECT_EQ(got, row.commands);
  }
  // What the first row set, as the logger holds it.
  const kova::sim::Settings set = loggers_.front()->WithLogger([](kova::sim::Logger& l) { return l.settings(); });
  EXPECT_EQ(set.gravity, 1);
  EXPECT_EQ(set.hazard, -3);
  EXPECT_EQ(set.device_id, 42);
  EXPECT_EQ(set.buzzer, 1);
  EXPECT_EQ(set.interval, 'A');
}

TEST_F(Cli, AllDownloadsEveryLoggerFoundInParallel) {
  kova::sim::Options first = Paced(1500), second = Paced(1200);
  second.settings.device_id = 2;
  PtyLogger* loggers[] = {&Logger(first), &Logger(second)};
  const QProcessEnvironment env = FoundAs({loggers[0], loggers[1]});

  Kova list({QStringLiteral("list"), QStringLiteral("--json")}, work_.path(), env);
  ASSERT_TRUE(list.Finish());
  ASSERT_EQ(list.code(), 0) << list.err().toStdString();
  const QJsonArray found = QJsonDocument::fromJson(list.out()).array();
  ASSERT_EQ(found.size(), 2) << list.out().toStdString();
  EXPECT_EQ(found[0].toObject()[QStringLiteral("port")].toString(), QStringLiteral("COM1"));
  EXPECT_EQ(found[0].toObject()[QStringLiteral("id")].toString(), QStringLiteral("001"));
  EXPECT_EQ(found[1].toObject()[QStringLiteral("id")].toString(), QStringLiteral("002"));
  EXPECT_EQ(found[1].toObject()[QStringLiteral("usb")].toString(), QStringLiteral("0fe3:6002 00000001"));
  EXPECT_EQ(found[1].toObject()[QStringLiteral("model")].toString(), QStringLiteral("TKS-300"));

  const QString folder = work_.filePath(QStringLiteral("out"));
  ASSERT_TRUE(QDir().mkpath(folder));
  Kova all({QStringLiteral("download"), QStringLiteral("--all"), QStringLiteral("-o"), folder}, work_.path(), env);
  // Both loggers send their records at the same time.
  auto dumping = [](PtyLogger* l) {
    return l->WithLogger([](kova::sim::Logger& s) { return !s.Commands().empty() && s.Commands().back() == "D" && s.NextDeadline(); });
  };
  EXPECT_TRUE(QTest::qWaitFor([&] { return dumping(loggers[0]) && dumping(loggers[1]); }, 20000));
  ASSERT_TRUE(all.Finish());
  EXPECT_EQ(all.code(), 0) << all.err().toStdString();
  EXPECT_EQ(Entries(folder), (QStringList{QStringLiteral("KOVA001.csv"), QStringLiteral("KOVA001.logger.json"),
                                          QStringLiteral("KOVA002.csv"), QStringLiteral("KOVA002.logger.json")}));
  EXPECT_EQ(QString::fromStdString(ReadAll(folder + "/KOVA001.csv")).count(QStringLiteral("\r\n")), 2 + 1500);
  EXPECT_EQ(QString::fromStdString(ReadAll(folder + "/KOVA002.csv")).count(QStringLiteral("\r\n")), 2 + 1200);
  // A line per logger at the end.
  EXPECT_TRUE(all.err().contains(QRegularExpression(QStringLiteral("COM1 +ok +1500 records, 0 irregular, [0-9.]+ s, .*KOVA001.csv"))))
      << all.err().toStdString();
  EXPECT_TRUE(all.err().contains(QRegularExpression(QStringLiteral("COM2 +ok +1200 records"))));
}

TEST_F(Cli, UpdateChecksTheImageAsksAndSendsIt) {
  PtyLogger& logger = Logger();
  const QString image = QStringLiteral(KOVA_SOURCE_DIR "/resources/firmware/kova-test-image.hex");
  auto inLoader = [&] { return logger.WithLogger([](kova::sim::Logger& l) { return l.mode() != kova::sim::Logger::Mode::kNormal; }); };
  {
    // A broken image: nothing is sent, not even the connect.
    QFile bad(Path(QStringLiteral("bad.hex")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write(":020000040000FA\r\n:0400000001020304F1\r\n:00000001FF\r\n");
    bad.close();
    Kova kova(On(logger, {QStringLiteral("update"), bad.fileName(), QStringLiteral("--yes")}), work_.path());
    ASSERT_TRUE(kova.Finish());
    EXPECT_EQ(kova.code(), 7);
    EXPECT_TRUE(kova.err().contains("line 2 of " + bad.fileName() + " is not valid (wrong checksum); nothing was sent"))
        << kova.err().toStdString();
    EXPECT_EQ(logger.Received(), "");
  }
  {
    // No terminal to ask: only --yes lets the logger into its loader.
    Kova kova(On(logger, {QStringLiteral("update"), image}), work_.path());
    ASSERT_TRUE(kova.Finish());
    EXPECT_EQ(kova.code(), 2);
    EXPECT_TRUE(kova.err().contains("confirm with --yes")) << kova.err().toStdString();
    EXPECT_FALSE(inLoader());
  }
  Kova kova(On(logger, {QStringLiteral("update"), image, QStringLiteral("--yes")}), work_.path());
  ASSERT_TRUE(kova.Finish());
  EXPECT_EQ(kova.code(), 0) << kova.err().toStdString();
  EXPECT_TRUE(kova.err().contains("the firmware update has completed: 7063 lines sent, confirmed by the logger"))
      << kova.err().toStdString();
  const std::vector<kova::sim::LoaderLine> got = logger.WithLogger([](kova::sim::Logger& l) { return l.LoaderLines(); });
  EXPECT_EQ(got.size(), 7063u);
  EXPECT_TRUE(std::all_of(got.begin(), got.end(), [](const kova::sim::LoaderLine& l) { return l.ok; }));
  EXPECT_FALSE(inLoader());

  // Lines the loader refuses are named, and the update is not clean.
  kova::sim::Options refusing = WithRecords(10);
  refusing.loader_reject_lines = {5, 700};
  PtyLogger& other = Logger(refusing);
  Kova refused(On(other, {QStringLiteral("update"), image, QStringLiteral("--yes")}), work_.path());
  ASSERT_TRUE(refused.Finish());
  EXPECT_EQ(refused.code(), 6);
  EXPECT_TRUE(refused.err().contains("the loader refused lines ('!'): 6, 701")) << refused.err().toStdString();
}

// The data rows of an analysis CSV (what follows its header row).
std::string AnalysisRows(const std::string& csv) {
  const size_t header = csv.find(kova::kAnalysisHeader);
  return header == std::string::npos ? std::string("(no header)") : csv.substr(header);
}

TEST_F(Cli, OneDownloadWritesEveryOutputAndEachRecordingIsConvertedAndCountedOnce) {
  kova::sim::Options options = WithRecords(300);
  options.records.hundredths = true;
  options.records.step = std::chrono::milliseconds(250);
  options.records.repeat_at = {100};  // record 101 of 300 repeats the time before it
  PtyLogger& logger = Logger(options);
  auto run = [&](const QStringList& args) {
    auto kova = std::make_unique<Kova>(args, work_.path());
    EXPECT_TRUE(kova->Finish());
    return kova;
  };
  {
    auto k = run(On(logger, {QStringLiteral("download"), QStringLiteral("--format"), QStringLiteral("kova,analysis,report"),
                             QStringLiteral("-o"), QStringLiteral("trip.csv"), QStringLiteral("--paper"), QStringLiteral("letter")}));
    ASSERT_EQ(k->code(), 0) << k->err().toStdString();
    EXPECT_TRUE(k->err().contains(QStringLiteral(": 300 records, 1 irregular, "))) << k->err().toStdString();
    EXPECT_TRUE(k->err().contains(QStringLiteral("trip.csv, trip.logger.json, trip-analysis.csv, trip.pdf"))) << k->err().toStdString();
  }
  // The data file holds the decoder's lines of the logger's records, as "保存" writes them.
  const std::string kovaCsv = ReadAll(Path(QStringLiteral("trip.csv")));
  std::string expected = "Start Year=2010 @1G=10\r\ndate time,x(G),y(G),z(G),temperature(C)\r\n";
  for (const kova::sim::ExpectedRecord& r : kova::sim::ExpectedDataLines(options.records, false, 2010)) {
    if (r.irregular) expected += "//\x81\xABIrregular Record //\r\n";
    expected += r.line + "\r\n";
  }
  EXPECT_TRUE(kovaCsv == expected);
  const std::string sha = kova::Sha256Hex(kovaCsv);
  // The logger's identity beside it.
  const QJsonObject identity = QJsonDocument::fromJson(QByteArray::fromStdString(ReadAll(Path(QStringLiteral("trip.logger.json"))))).object();
  EXPECT_EQ(identity[QStringLiteral("data_file")].toString(), QStringLiteral("trip.csv"));
  EXPECT_EQ(identity[QStringLiteral("data_sha256")].toString().toStdString(), sha);
  EXPECT_EQ(identity[QStringLiteral("items")].toObject()[QStringLiteral("model")].toString(), QStringLiteral("TKS-300"));
  // The analysis CSV and the report name the data file and its SHA-256.
  const std::string downloaded = ReadAll(Path(QStringLiteral("trip-analysis.csv")));
  const kova::RecordingRead fromDownload = kova::RecordingFromBytes(downloaded);
  ASSERT_TRUE(fromDownload.recording) << fromDownload.error;
  EXPECT_EQ(kova::IrregularCount(*fromDownload.recording), 1);
  EXPECT_TRUE(fromDownload.recording->samples[100].irregular);
  const kova::InfoItems& info = fromDownload.recording->info;
  EXPECT_EQ(kova::InfoValue(info, "model"), "TKS-300");
  EXPECT_EQ(kova::InfoValue(info, "source_file"), "trip.csv");
  EXPECT_EQ(kova::InfoValue(info, "source_sha256"), sha);
  EXPECT_EQ(kova::InfoValue(info, "identity_file"), "trip.logger.json");
  EXPECT_EQ(kova::InfoValue(info, "program"), kova::ProgramName("kova"));
  {
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {Path(QStringLiteral("trip.pdf")), QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(60'000));
    const std::string page = text.readAllStandardOutput().toStdString();
    for (const std::string& seen : {std::string("trip.csv"), sha, std::string("TKS-300"), kova::ProgramName("kova-report")}) {
      EXPECT_NE(page.find(seen), std::string::npos) << seen << "\n" << page;
    }
  }
  {
    // A report writer that fails after the download: the data file was
    // written first and stays. None at all: refused before the logger is
    // asked for anything.
    ASSERT_TRUE(QDir(work_.path()).mkpath(QStringLiteral("broken")));
    ASSERT_TRUE(QDir(work_.path()).mkpath(QStringLiteral("alone")));
    for (const char* folder : {"broken", "alone"}) {
      ASSERT_TRUE(QFile::copy(QStringLiteral(KOVA_CLI_BIN), Path(QString::fromLatin1(folder) + QStringLiteral("/kova"))));
    }
    QFile writer(Path(QStringLiteral("broken/kova-report")));
    ASSERT_TRUE(writer.open(QIODevice::WriteOnly));
    writer.write("#!/bin/sh\necho 'kova-report: out of paper' >&2\nexit 7\n");
    writer.close();
    writer.setPermissions(writer.permissions() | QFileDevice::ExeOwner);
    QProcessEnvironment env = Environment();
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    Kova broken({QStringLiteral("download"), QStringLiteral("--format"), QStringLiteral("report"), QStringLiteral("-o"),
                 QStringLiteral("broken.pdf"), QStringLiteral("--port"), QString::fromStdString(logger.SlavePath())},
                work_.path(), env, Path(QStringLiteral("broken/kova")));
    ASSERT_TRUE(broken.Finish());
    EXPECT_EQ(broken.code(), 7) << broken.err().toStdString();
    EXPECT_TRUE(broken.err().contains(QStringLiteral("out of paper; the records are in broken.csv"))) << broken.err().toStdString();
    EXPECT_TRUE(ReadAll(Path(QStringLiteral("broken.csv"))) == kovaCsv);
    const size_t before = logger.Received().size();
    Kova alone({QStringLiteral("download"), QStringLiteral("--format"), QStringLiteral("report"), QStringLiteral("--port"),
                QString::fromStdString(logger.SlavePath())},
               work_.path(), env, Path(QStringLiteral("alone/kova")));
    ASSERT_TRUE(alone.Finish());
    EXPECT_EQ(alone.code(), 1);
    EXPECT_TRUE(alone.err().contains(QStringLiteral("needs kova-report"))) << alone.err().toStdString();
    EXPECT_EQ(logger.Received().size(), before);
  }

  // The data file and its identity in a folder, converted: the same rows
  // with the logger's items; converted again with all the folder's CSV
  // files, its own analysis CSV is not; the summary counts the recording once.
  ASSERT_TRUE(QDir(work_.path()).mkpath(QStringLiteral("lab")));
  for (const char* name : {"trip.csv", "trip.logger.json"}) {
    ASSERT_TRUE(QFile::copy(Path(QString::fromLatin1(name)), Path(QStringLiteral("lab/") + QString::fromLatin1(name))));
  }
  {
    auto k = run({QStringLiteral("convert"), QStringLiteral("lab/trip.csv")});
    ASSERT_EQ(k->code(), 0) << k->err().toStdString();
  }
  const std::string converted = ReadAll(Path(QStringLiteral("lab/trip-analysis.csv")));
  EXPECT_EQ(AnalysisRows(converted), AnalysisRows(downloaded));
  const kova::RecordingRead c = kova::RecordingFromBytes(converted);
  ASSERT_TRUE(c.recording);
  EXPECT_EQ(kova::InfoValue(c.recording->info, "model"), "TKS-300");
  EXPECT_EQ(kova::InfoValue(c.recording->info, "source_sha256"), sha);
  EXPECT_FALSE(kova::InfoValue(c.recording->info, "converted_at").empty());
  {
    auto k = run({QStringLiteral("convert"), QStringLiteral("lab/trip-analysis.csv"), QStringLiteral("lab/trip.csv"), QStringLiteral("--force")});
    ASSERT_EQ(k->code(), 0) << k->err().toStdString();
    EXPECT_TRUE(k->err().contains(QStringLiteral("trip-analysis.csv: not converted: made from lab/trip.csv"))) << k->err().toStdString();
    EXPECT_EQ(Entries(Path(QStringLiteral("lab"))),
              (QStringList{QStringLiteral("trip-analysis.csv"), QStringLiteral("trip.csv"), QStringLiteral("trip.logger.json")}));
  }
  const std::string again = ReadAll(Path(QStringLiteral("lab/trip-analysis.csv")));
  EXPECT_EQ(AnalysisRows(again), AnalysisRows(converted));
  {
    // The folder: its CSV files, each recording once.
    auto k = run({QStringLiteral("summary"), QStringLiteral("lab"), QStringLiteral("--json"), QStringLiteral("--level"),
                  QStringLiteral("9")});
    ASSERT_EQ(k->code(), 0) << k->err().toStdString();
    EXPECT_TRUE(k->err().contains(QStringLiteral("trip-analysis.csv: counted once"))) << k->err().toStdString();
    const QJsonArray all = QJsonDocument::fromJson(k->out()).array();
    ASSERT_EQ(all.size(), 1);
    const QJsonObject j = all[0].toObject();
    kova::SummaryOptions level;
    level.levelG = 9;
    const kova::Summary s = kova::Summarize(*c.recording, level);
    const int offset = *kova::ParseUtcOffset(kova::InfoValue(c.recording->info, "utc_offset"));
    EXPECT_EQ(j[QStringLiteral("samples")].toInt(), 300);
    EXPECT_EQ(j[QStringLiteral("irregular")].toInt(), 1);
    EXPECT_EQ(j[QStringLiteral("events")].toArray().size(), static_cast<qsizetype>(s.events.size()));
    EXPECT_DOUBLE_EQ(j[QStringLiteral("x")].toObject()[QStringLiteral("min")].toDouble(), s.x.min / 10.0);
    EXPECT_EQ(j[QStringLiteral("first")].toString().toStdString(), kova::IsoTime(kova::LocalMsOf(2010, 1, 1, 0, 0, 0, 0), offset));
    EXPECT_EQ(j[QStringLiteral("resultant")].toObject()[QStringLiteral("peak_time")].toString().toStdString(),
              kova::IsoTime(c.recording->samples[static_cast<size_t>(s.r.peakIndex)].localMs, offset));
  }

  // An identity file that names other data (the data file edited since, or
  // another's) is not used, and a line says so; its offset neither.
  ASSERT_TRUE(QDir(work_.path()).mkpath(QStringLiteral("edited")));
  {
    QFile edited(Path(QStringLiteral("edited/trip.csv")));
    ASSERT_TRUE(edited.open(QIODevice::WriteOnly));
    edited.write(QByteArray::fromStdString(kovaCsv).replace("2010/01/01 00:00:00.000", "2010/01/01 00:00:00.001"));
    edited.close();
    QFile identityFile(Path(QStringLiteral("edited/trip.logger.json")));
    ASSERT_TRUE(identityFile.open(QIODevice::WriteOnly));
    identityFile.write(QByteArray::fromStdString(kova::IdentityJson({{"model", "TKS-300"}, {"utc_offset", "+09:00"}}, "trip.csv", sha)));
    identityFile.close();
    auto k = run({QStringLiteral("convert"), QStringLiteral("edited/trip.csv")});
    ASSERT_EQ(k->code(), 0) << k->err().toStdString();
    EXPECT_TRUE(k->err().contains(QStringLiteral("trip.logger.json describes other data"))) << k->err().toStdString();
    const std::string csv = ReadAll(Path(QStringLiteral("edited/trip-analysis.csv")));
    EXPECT_EQ(csv.find("# model:"), std::string::npos);
    EXPECT_EQ(csv.find("+09:00"), std::string::npos);  // no row keeps the offset of the file not used
  }

  // What cannot be done says why, in English, with its exit code, and leaves the rest.
  QFile notes(Path(QStringLiteral("notes.txt")));
  ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
  notes.write("shopping list\n");
  notes.close();
  QFile noScale(Path(QStringLiteral("old.csv")));
  ASSERT_TRUE(noScale.open(QIODevice::WriteOnly));
  noScale.write("Start Year=2010\r\nDate,Xaxis,Yaxis,Zaxis,Temp\r\n2010/01/01 00:00:00.000,  5, -5, 10, 20.5\r\n");
  noScale.close();
  const struct {
    QStringList args;
    int code;
    const char* says;
  } refusals[] = {
      {{QStringLiteral("convert"), QStringLiteral("lab/trip.csv")}, 7, "exists already"},
      {{QStringLiteral("convert"), QStringLiteral("notes.txt")}, 6, "notes.txt: no recording of the logger: line 1"},
      {{QStringLiteral("convert"), QStringLiteral("old.csv")}, 2, "--one-g"},
      {{QStringLiteral("convert"), QStringLiteral("old.csv"), QStringLiteral("--one-g"), QStringLiteral("10")}, 0, "1 samples"},
      {{QStringLiteral("summary"), QStringLiteral("nowhere.csv")}, 7, "nowhere.csv cannot be read: "},
      {{QStringLiteral("summary"), QStringLiteral("old.csv"), QStringLiteral("--utc-offset"), QStringLiteral("+25:00")}, 2, "no UTC offset"},
      {{QStringLiteral("convert"), QStringLiteral("old.csv"), QStringLiteral("--tz"), QStringLiteral("Mars/Olympus")}, 2, "no time zone"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.args.join(QLatin1Char(' ')).toStdString());
    auto k = run(r.args);
    EXPECT_EQ(k->code(), r.code) << k->err().toStdString();
    EXPECT_TRUE(k->err().contains(QString::fromUtf8(r.says))) << k->err().toStdString();
    EXPECT_FALSE(k->err().contains(QRegularExpression(QStringLiteral("[\\x{3000}-\\x{9fff}]")))) << k->err().toStdString();
  }
  EXPECT_EQ(ReadAll(Path(QStringLiteral("lab/trip-analysis.csv"))), again);
  EXPECT_NE(ReadAll(Path(QStringLiteral("old-analysis.csv"))).find("\n2010-01-01T00:00:00.000"), std::string::npos);
}

namespace {

// A control code in what a program printed: a C0 byte other than line feed
// and tab, DEL, or a C1 character in UTF-8.
bool HasControlCode(const QByteArray& bytes) {
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if ((b < 0x20 && b != '\n' && b != '\t') || b == 0x7f) return true;
    if (b == 0xc2 && i + 1 < bytes.size() && static_cast<unsigned char>(bytes[i + 1]) < 0xa0) return true;
  }
  return false;
}

}  // namespace

// A logger whose information text, another account's program holding the
// port, a file's name: each carries an escape sequence that would set the
// terminal's title. kova shows it as text (\u001b), and its JSON is JSON
// with the text as the logger sent it.
TEST_F(Cli, TheTerminalShowsTextNeverControlCodes) {
  kova::sim::Options options = WithRecords(10);
  options.settings.info2 = "ACC E]0;ownedB 3-axis";
  // The emulator sends printable settings only: ESC and BEL go into its status reply as damaged bytes.
  size_t at = 0;
  for (const std::string& line : kova::sim::Logger(options).StatusLines()) {
    if (const size_t e = line.find("E]0;"); e != std::string::npos) {
      options.faults.push_back({Fault::Kind::kCorrupt, "p", 0x1b, static_cast<long>(at + e)});
      options.faults.push_back({Fault::Kind::kCorrupt, "p", 0x07, static_cast<long>(at + line.find("ownedB") + 5)});
    }
    at += line.size() + 2;
  }
  ASSERT_EQ(options.faults.size(), 2u);
  PtyLogger& logger = Logger(options);
  {
    Kova kova(On(logger, {QStringLiteral("status")}), work_.path());
    ASSERT_TRUE(kova.Finish());
    EXPECT_EQ(kova.code(), 0) << kova.err().toStdString();
    EXPECT_TRUE(kova.out().contains("ACC \\u001b]0;owned\\u0007 3-axis")) << kova.out().toStdString();
    EXPECT_FALSE(HasControlCode(kova.out() + kova.err().toUtf8()));
  }
  {
    Kova kova(On(logger, {QStringLiteral("status"), QStringLiteral("--json")}), work_.path());
    ASSERT_TRUE(kova.Finish());
    EXPECT_FALSE(HasControlCode(kova.out()));
    EXPECT_EQ(QJsonDocument::fromJson(kova.out()).object()[QStringLiteral("information")].toString(),
              QStringLiteral("ACC \x1b]0;owned\x07 3-axis"));
  }
  {
    // This test's program, renamed, holds the port.
    const std::string name = OwnCommandName();
    ASSERT_EQ(::prctl(PR_SET_NAME, "\x1b]2;owned\x07"), 0);
    const int holder = ::open(logger.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ::flock(holder, LOCK_EX | LOCK_NB);
    Kova kova(On(logger, {QStringLiteral("status")}), work_.path());
    const bool finished = kova.Finish();
    ::close(holder);
    ::prctl(PR_SET_NAME, name.c_str());
    ASSERT_TRUE(finished);
    EXPECT_EQ(kova.code(), 4);
    EXPECT_TRUE(kova.err().contains(QStringLiteral("(\\u001b]2;owned\\u0007)"))) << kova.err().toStdString();
    EXPECT_FALSE(HasControlCode(kova.err().toUtf8()));
  }
  {
    // A file's name in the message of a file that cannot be read
    // and in the command line's own refusal.
    Kova missing({QStringLiteral("convert"), QStringLiteral("\x1b]0;owned\x07.csv")}, work_.path());
    ASSERT_TRUE(missing.Finish());
    EXPECT_EQ(missing.code(), 7);
    EXPECT_TRUE(missing.err().contains(QStringLiteral("\\u001b]0;owned\\u0007.csv cannot be read"))) << missing.err().toStdString();
    const QString taken = QStringLiteral("\x1b]0;owned\x07\n.csv");
    QFile file(Path(taken));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    Kova kova(On(logger, {QStringLiteral("download"), QStringLiteral("-o"), taken}), work_.path());
    ASSERT_TRUE(kova.Finish());
    EXPECT_EQ(kova.code(), 7);
    EXPECT_TRUE(kova.err().contains(QStringLiteral("\\u001b]0;owned\\u0007\\u000a.csv exists already")))
        << kova.err().toStdString();
    EXPECT_FALSE(HasControlCode(kova.err().toUtf8()));
  }
}

// An output never replaces its input, --force or not, whatever names it:
// the same name, a symbolic link to the input, another hard link of it.
TEST_F(Cli, AnOutputNeverReplacesItsInput) {
  const QByteArray data =
      "Start Year=2026 @1G=10\r\ndate time,x(G),y(G),z(G),temperature(C)\r\n"
      "2026/12/13 08:00:00.000,  0,  0, 10, 20.5\r\n";
  QFile f(Path(QStringLiteral("d.csv")));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(data) == data.size());
  f.close();
  ASSERT_TRUE(QFile::link(QStringLiteral("d.csv"), Path(QStringLiteral("link.csv"))));
  ASSERT_EQ(::link(Path(QStringLiteral("d.csv")).toLocal8Bit().constData(),
                   Path(QStringLiteral("hard.csv")).toLocal8Bit().constData()),
            0);
  const QStringList cases[] = {
      {QStringLiteral("d.csv"), QStringLiteral("-o"), QStringLiteral("d.csv")},
      {QStringLiteral("d.csv"), QStringLiteral("-o"), QStringLiteral("./d.csv"), QStringLiteral("--format"),
       QStringLiteral("report")},
      {QStringLiteral("d.csv"), QStringLiteral("-o"), QStringLiteral("link.csv")},
      {QStringLiteral("d.csv"), QStringLiteral("-o"), QStringLiteral("hard.csv"), QStringLiteral("--format"),
       QStringLiteral("analysis")},
  };
  for (const QStringList& args : cases) {
    SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
    Kova kova(QStringList{QStringLiteral("convert"), QStringLiteral("--force")} + args, work_.path());
    ASSERT_TRUE(kova.Finish());
    EXPECT_EQ(kova.code(), 7);
    EXPECT_TRUE(kova.err().contains(
        QStringLiteral(" is the input d.csv itself; an output never replaces its input, --force or not")))
        << kova.err().toStdString();
    EXPECT_EQ(ReadAll(Path(QStringLiteral("d.csv"))), data.toStdString());
  }
  EXPECT_TRUE(QFileInfo(Path(QStringLiteral("link.csv"))).isSymLink());
  EXPECT_EQ(Entries(work_.path()),
            (QStringList{QStringLiteral("d.csv"), QStringLiteral("hard.csv"), QStringLiteral("link.csv")}));
}

// The night summer time begins in New York, downloaded on a computer there:
// every time takes the offset at the first sample (EST, -05:00) and runs on
// as the logger's clock; another zone or an offset given instead.
TEST_F(Cli, TheTimesOfADownloadTakeOneOffset) {
  kova::sim::Options options = WithRecords(49);
  options.records.start = {2010, 3, 13, 22, 0, 0, 0};
  options.records.step = std::chrono::minutes(10);
  PtyLogger& logger = Logger(options);
  QProcessEnvironment env = Environment();
  env.insert(QStringLiteral("TZ"), QStringLiteral("America/New_York"));
  Kova download(On(logger, {QStringLiteral("download"), QStringLiteral("--format"), QStringLiteral("analysis")}), work_.path(), env);
  ASSERT_TRUE(download.Finish());
  ASSERT_EQ(download.code(), 0) << download.err().toStdString();
  // Lord Howe keeps summer time (+11:00) in March; Tokyo has +09:00.
  Kova lordHowe({QStringLiteral("convert"), QStringLiteral("KOVA001.csv"), QStringLiteral("--tz"),
                 QStringLiteral("Australia/Lord_Howe"), QStringLiteral("-o"), QStringLiteral("howe.csv")},
                work_.path(), env);
  ASSERT_TRUE(lordHowe.Finish());
  ASSERT_EQ(lordHowe.code(), 0) << lordHowe.err().toStdString();
  for (const auto& [file, offset] : {std::pair{"KOVA001-analysis.csv", "-05:00"}, std::pair{"howe.csv", "+11:00"}}) {
    SCOPED_TRACE(file);
    const std::string rows = AnalysisRows(ReadAll(Path(QString::fromLatin1(file))));
    EXPECT_EQ(QString::fromStdString(rows).count(QString::fromLatin1(offset) + QLatin1Char(',')), 49);
    EXPECT_NE(rows.find("\n2010-03-14T06:00:00.000" + std::string(offset) + ",28800.000,"), std::string::npos) << rows;
  }
  Kova summary({QStringLiteral("summary"), QStringLiteral("KOVA001.csv"), QStringLiteral("--utc-offset"), QStringLiteral("+09:00"),
                QStringLiteral("--json")},
               work_.path(), env);
  ASSERT_TRUE(summary.Finish());
  const QJsonObject j = QJsonDocument::fromJson(summary.out()).object();
  EXPECT_EQ(j[QStringLiteral("first")].toString(), QStringLiteral("2010-03-13T22:00:00.000+09:00"));
  EXPECT_EQ(j[QStringLiteral("last")].toString(), QStringLiteral("2010-03-14T06:00:00.000+09:00"));
  EXPECT_EQ(j[QStringLiteral("span_s")].toDouble(), 8 * 3600);
}

namespace {

// Japanese in a text: kana or the common ideographs.
bool HasJapanese(const QString& text) {
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if ((u >= 0x3040 && u <= 0x30ff) || (u >= 0x4e00 && u <= 0x9fff) || u == 0x300c) return true;
  }
  return false;
}

}  // namespace

// What arrived is never thrown away: a capture stopped by SIGTERM or by a
// closed terminal keeps its lines, as the window's "中止" does; a capture or
// download that cannot be written where it was asked for goes to the folder
// of kept recordings, which the message names (exit 7).
TEST_F(Cli, WhatArrivedIsNeverThrownAway) {
  QProcessEnvironment env = Environment();
  const QString home = Path(QStringLiteral("home"));
  ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/Documents")));
  env.insert(QStringLiteral("HOME"), home);
  for (const int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    kova::sim::Options options = WithRecords(10);
    PtyLogger& logger = Logger(options);
    const QString name = QStringLiteral("cap-%1.csv").arg(signal);
    Kova kova(On(logger, {QStringLiteral("capture"), QStringLiteral("30"), QStringLiteral("-o"), name}), work_.path(), env);
    ASSERT_TRUE(logger.WaitUntil([](const kova::sim::Logger& l) { return l.Streaming() && l.StreamedLines() > 300; },
                                 std::chrono::seconds(10)));
    ::kill(static_cast<pid_t>(kova.process().processId()), signal);
    ASSERT_TRUE(kova.Finish());
    EXPECT_EQ(kova.code(), 130) << kova.err().toStdString();
    const std::string written = ReadAll(Path(name));
    EXPECT_GT(std::count(written.begin(), written.end(), '\n'), 300) << kova.err().toStdString();
    EXPECT_NE(written.find("\r\nEnd=>"), std::string::npos);
    EXPECT_TRUE(kova.err().contains(QStringLiteral("lines written to ") + name)) << kova.err().toStdString();
  }
  const QStringList cases[] = {
      {QStringLiteral("capture"), QStringLiteral("5"), QStringLiteral("-o"), QStringLiteral("missing/cap.csv")},
      {QStringLiteral("download"), QStringLiteral("-o"), QStringLiteral("missing/KOVA001.csv")},
  };
  for (const QStringList& args : cases) {
    SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
    PtyLogger& logger = Logger(WithRecords(40));
    Kova kova(On(logger, args), work_.path(), env);
    ASSERT_TRUE(kova.Finish());
    EXPECT_EQ(kova.code(), 7) << kova.err().toStdString();
    static const QRegularExpression where(QStringLiteral("written to (\\S+) instead"));
    const QRegularExpressionMatch m = where.match(kova.err());
    ASSERT_TRUE(m.hasMatch()) << kova.err().toStdString();
    EXPECT_TRUE(m.captured(1).startsWith(home + QStringLiteral("/Documents/KOVA-VIEW/001/"))) << m.captured(1).toStdString();
    EXPECT_GT(ReadAll(m.captured(1)).size(), 40u);
  }
}

// A device on the port that answers, but not as a logger (no status line, no
// model line), is said to be none: status exits 3, list names it.
TEST_F(Cli, ADeviceThatAnswersNoiseIsNoLogger) {
  kova::sim::Options options = WithRecords(10);
  options.faults.push_back(*kova::sim::ParseFault("impostor=20"));
  PtyLogger& logger = Logger(options);
  Kova status(On(logger, {QStringLiteral("status")}), work_.path());
  ASSERT_TRUE(status.Finish());
  EXPECT_EQ(status.code(), 3) << status.err().toStdString();
  EXPECT_TRUE(status.err().contains(QStringLiteral("answered, but not as a KOVA logger"))) << status.err().toStdString();
  Kova list(On(logger, {QStringLiteral("list"), QStringLiteral("--json")}), work_.path());
  ASSERT_TRUE(list.Finish());
  EXPECT_EQ(list.code(), 3) << list.err().toStdString();
  const QJsonArray rows = QJsonDocument::fromJson(list.out()).array();
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows[0].toObject()[QStringLiteral("exit_code")].toInt(), 3);
}

// An update tells what it awaits, also without a terminal, and goes on to
// its end when its terminal closes: the end is left in the folder of kept
// recordings.
TEST_F(Cli, AnUpdateTellsWhatItAwaitsAndOutlivesItsTerminal) {
  QProcessEnvironment env = Environment();
  const QString home = Path(QStringLiteral("home"));
  ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/Documents")));
  env.insert(QStringLiteral("HOME"), home);
  kova::sim::Options options = WithRecords(10);
  options.loader_prompt_delay = std::chrono::milliseconds(4000);  // a slow erase
  options.loader_answer_delay = std::chrono::milliseconds(40);
  PtyLogger& logger = Logger(options);
  QFile in(QStringLiteral(KOVA_SOURCE_DIR "/resources/firmware/kova-test-image.hex"));
  ASSERT_TRUE(in.open(QIODevice::ReadOnly));
  QList<QByteArray> lines = in.readAll().split('\n');
  QFile image(Path(QStringLiteral("image.hex")));
  ASSERT_TRUE(image.open(QIODevice::WriteOnly));
  for (int i = 0; i < 60; ++i) image.write(lines[i].trimmed() + "\r\n");
  image.write(":00000001FF\r\n");
  image.close();
  Kova kova(On(logger, {QStringLiteral("update"), QStringLiteral("image.hex"), QStringLiteral("--yes"),
                        QStringLiteral("--loader-wait"), QStringLiteral("0.1")}),
            work_.path(), env);
  ASSERT_TRUE(logger.WaitUntil([](const kova::sim::Logger& l) { return l.LoaderLines().size() >= 10; }, std::chrono::seconds(20)));
  ::kill(static_cast<pid_t>(kova.process().processId()), SIGHUP);
  ASSERT_TRUE(kova.Finish());
  EXPECT_EQ(kova.code(), 0) << kova.err().toStdString();
  EXPECT_TRUE(kova.err().contains(QStringLiteral("waiting for the loader's '#'"))) << kova.err().toStdString();
  EXPECT_EQ(logger.WithLogger([](kova::sim::Logger& l) { return l.LoaderLines().size(); }), 60u);
  const QStringList left = QDir(home + QStringLiteral("/Documents/KOVA-VIEW")).entryList({QStringLiteral("kova-update-*.txt")});
  ASSERT_EQ(left.size(), 1) << Entries(home + QStringLiteral("/Documents/KOVA-VIEW")).join(' ').toStdString();
  EXPECT_NE(ReadAll(home + QStringLiteral("/Documents/KOVA-VIEW/") + left[0]).find("the firmware update has completed"), std::string::npos);
}

// Outside a Japanese locale kova speaks English, the session's sentences
// too: a download past the window's table of 72,020 records.
TEST_F(Cli, EnglishMeansEnglish) {
  PtyLogger& logger = Logger(WithRecords(80000));
  Kova kova(On(logger, {QStringLiteral("download")}), work_.path());
  ASSERT_TRUE(kova.Finish());
  EXPECT_EQ(kova.code(), 0) << kova.err().toStdString();
  EXPECT_FALSE(HasJapanese(kova.err())) << kova.err().toStdString();
  EXPECT_TRUE(kova.err().contains(QStringLiteral("80000 records"))) << kova.err().toStdString();
  const std::string file = ReadAll(Path(QStringLiteral("KOVA001.csv")));
  EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 80002);
}

// What a lab repeats, for every logger found at once: status, set, clock,
// start and monitor --all, each logger's commands as one logger's; monitor
// lines as they come, each with its port and ID. A download run for a
// kova of many tells its progress in lines that kova reads.
TEST_F(Cli, EveryCommandALabRepeatsRunsForAllLoggers) {
  std::vector<PtyLogger*> loggers;
  for (int id : {1, 2, 3}) {
    kova::sim::Options o = WithRecords(50);
    o.settings.device_id = id;
    loggers.push_back(&Logger(o));
  }
  const QProcessEnvironment env = FoundAs(loggers);
  // What a logger took after a mark, its connect's "m", "m", "p", "p" left out.
  auto commandsSince = [](PtyLogger* l, size_t mark) {
    return l->WithLogger([&](kova::sim::Logger& s) {
      const auto& all = s.Commands();
      return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), mark + 4)), all.end());
    });
  };
  auto marks = [&] {
    std::vector<size_t> m;
    for (PtyLogger* l : loggers) m.push_back(l->WithLogger([](kova::sim::Logger& s) { return s.Commands().size(); }));
    return m;
  };
  {
    Kova status({QStringLiteral("status"), QStringLiteral("--all"), QStringLiteral("--json")}, work_.path(), env);
    ASSERT_TRUE(status.Finish());
    EXPECT_EQ(status.code(), 0) << status.err().toStdString();
    const QJsonArray all = QJsonDocument::fromJson(status.out()).array();
    ASSERT_EQ(all.size(), 3) << status.out().toStdString();
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(all[i].toObject()[QStringLiteral("port")].toString(), QStringLiteral("COM%1").arg(i + 1));
      EXPECT_EQ(all[i].toObject()[QStringLiteral("id")].toString(), QStringLiteral("00%1").arg(i + 1));
      EXPECT_EQ(all[i].toObject()[QStringLiteral("exit_code")].toInt(), 0);
    }
  }
  {
    Kova set({QStringLiteral("set"), QStringLiteral("--all"), QStringLiteral("interval=1min")}, work_.path(), env);
    ASSERT_TRUE(set.Finish());
    EXPECT_EQ(set.code(), 0) << set.err().toStdString();
    for (int i = 0; i < 3; ++i) {
      EXPECT_TRUE(QString::fromUtf8(set.out()).contains(QStringLiteral("[COM%1").arg(i + 1))) << set.out().toStdString();
      EXPECT_EQ(loggers[static_cast<size_t>(i)]->WithLogger([](kova::sim::Logger& l) { return l.settings().interval; }), 'A');
    }
  }
  {
    const std::vector<size_t> before = marks();
    Kova start({QStringLiteral("start"), QStringLiteral("--all"), QStringLiteral("sleep")}, work_.path(), env);
    ASSERT_TRUE(start.Finish());
    EXPECT_EQ(start.code(), 0) << start.err().toStdString();
    for (size_t i = 0; i < loggers.size(); ++i) EXPECT_EQ(commandsSince(loggers[i], before[i]), (std::vector<std::string>{"f", "p"}));
  }
  {
    // Without a terminal the question needs --yes.
    Kova refused({QStringLiteral("clock"), QStringLiteral("--all")}, work_.path(), env);
    ASSERT_TRUE(refused.Finish());
    EXPECT_EQ(refused.code(), 2) << refused.err().toStdString();
    Kova clock({QStringLiteral("clock"), QStringLiteral("--all"), QStringLiteral("--yes"), QStringLiteral("--json")}, work_.path(), env);
    ASSERT_TRUE(clock.Finish());
    EXPECT_EQ(clock.code(), 0) << clock.err().toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(clock.out()).array().size(), 3) << clock.out().toStdString();
  }
  {
    Kova monitor({QStringLiteral("monitor"), QStringLiteral("--all"), QStringLiteral("--count"), QStringLiteral("2")}, work_.path(), env);
    ASSERT_TRUE(monitor.Finish());
    EXPECT_EQ(monitor.code(), 0) << monitor.err().toStdString();
    const QList<QByteArray> lines = monitor.out().trimmed().split('\n');
    EXPECT_EQ(lines.size(), 6) << monitor.out().toStdString();
    for (int i = 0; i < 3; ++i) {
      const QRegularExpression row(QStringLiteral("^COM%1  00%1  \\d{4}-\\d\\d-\\d\\dT.* X= *-?[0-9.]+g .* T=23.45C$").arg(i + 1));
      EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const QByteArray& l) { return row.match(QString::fromUtf8(l)).hasMatch(); }), 2)
          << monitor.out().toStdString();
    }
  }
  {
    Kova download(On(*loggers[0], {QStringLiteral("download"), QStringLiteral("-o"), QStringLiteral("one.csv"),
                                    QStringLiteral("--progress-lines")}),
                  work_.path());
    ASSERT_TRUE(download.Finish());
    EXPECT_EQ(download.code(), 0) << download.err().toStdString();
    EXPECT_TRUE(download.err().contains(QStringLiteral("kova-progress 50 50"))) << download.err().toStdString();
  }
}
