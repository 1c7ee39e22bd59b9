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
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "analysis/analysis_csv.h"
#include "analysis/recording.h"
#include "analysis/summary.h"
#include "sim/pty_logger.h"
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
  // Neither the short transfer nor the refused one left a file behind.
  EXPECT_EQ(Entries(work_.path()), QStringList{QStringLiteral("KOVA001.csv")});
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
  // The summary counts the records and the marker lines before the irregular ones.
  const qsizetype markers = QByteArray::fromStdString(window).count("//\x81\xABIrregular Record //");
  ASSERT_GT(markers, 0);
  EXPECT_TRUE(kova.err().contains(QStringLiteral(": 1500 records, %1 irregular, ").arg(markers))) << kova.err().toStdString();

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
    EXPECT_EQ(Entries(Path(QStringLiteral("run.1"))), QStringList{QStringLiteral("KOVA001.csv")});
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
  const fs::path root = work_.filePath(QStringLiteral("root")).toStdString();
  kova::sim::Options first = Paced(1500), second = Paced(1200);
  second.settings.device_id = 2;
  PtyLogger* loggers[] = {&Logger(first), &Logger(second)};
  for (int k : {0, 1}) {
    AddUsbTty(root, {k, "ftdi_sio", "0fe3", "6002", "00000001"});
    fs::create_directories(root / "dev");
    fs::create_symlink(loggers[k]->SlavePath(), root / "dev" / ("ttyUSB" + std::to_string(k)));
  }
  QProcessEnvironment env = Environment();
  env.insert(QStringLiteral("KOVA_SYSTEM_ROOT"), QString::fromStdString(root.string()));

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
  EXPECT_EQ(Entries(folder), (QStringList{QStringLiteral("KOVA001.csv"), QStringLiteral("KOVA002.csv")}));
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

TEST_F(Cli, RecordingsAreConvertedAndSummarisedAsTheCoreComputesThem) {
  kova::sim::Options options = WithRecords(3000);
  options.records.hundredths = true;
  options.records.step = std::chrono::milliseconds(250);
  options.records.repeat_at = {1200};
  PtyLogger& logger = Logger(options);
  auto run = [&](const QStringList& args) {
    auto kova = std::make_unique<Kova>(args, work_.path());
    EXPECT_TRUE(kova->Finish());
    return kova;
  };
  ASSERT_EQ(run(On(logger, {QStringLiteral("download"), QStringLiteral("-o"), QStringLiteral("trip.csv")}))->code(), 0);
  {
    // The download's analysis CSV names the logger and the data file "保存" writes for it.
    auto k = run(On(logger, {QStringLiteral("download"), QStringLiteral("--format"), QStringLiteral("analysis")}));
    ASSERT_EQ(k->code(), 0) << k->err().toStdString();
  }
  const std::string kovaCsv = ReadAll(Path(QStringLiteral("trip.csv")));
  const std::string downloaded = ReadAll(Path(QStringLiteral("KOVA001-analysis.csv")));
  const kova::RecordingRead fromDownload = kova::RecordingFromBytes(downloaded);
  ASSERT_TRUE(fromDownload.recording) << fromDownload.error;
  EXPECT_EQ(kova::InfoValue(fromDownload.recording->info, "model"), "TKS-300");
  EXPECT_EQ(kova::InfoValue(fromDownload.recording->info, "source_file"), "KOVA001.csv");
  EXPECT_EQ(kova::InfoValue(fromDownload.recording->info, "source_sha256"), kova::Sha256Hex(kovaCsv));
  EXPECT_EQ(kova::InfoValue(fromDownload.recording->info, "program").rfind("kova", 0), 0u);

  {
    // The report by kova-report beside kova, named after the data file of the download.
    auto k = run(On(logger, {QStringLiteral("download"), QStringLiteral("--format"), QStringLiteral("report"),
                             QStringLiteral("--paper"), QStringLiteral("letter")}));
    ASSERT_EQ(k->code(), 0) << k->err().toStdString();
    EXPECT_EQ(ReadAll(Path(QStringLiteral("KOVA001.pdf"))).substr(0, 5), "%PDF-");
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {Path(QStringLiteral("KOVA001.pdf")), QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(60'000));
    const std::string page = text.readAllStandardOutput().toStdString();
    EXPECT_NE(page.find("KOVA001.csv"), std::string::npos) << page;
    EXPECT_NE(page.find(kova::Sha256Hex(ReadAll(Path(QStringLiteral("trip.csv"))))), std::string::npos) << page;
  }
  {
    // A report writer that fails after the download: the records still go
    // to a data file, and the message says where. None at all: refused
    // before the logger is asked for anything.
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
    EXPECT_TRUE(broken.err().contains(QStringLiteral("out of paper; the records were written to KOVA001.csv")))
        << broken.err().toStdString();
    EXPECT_TRUE(ReadAll(Path(QStringLiteral("KOVA001.csv"))) == ReadAll(Path(QStringLiteral("trip.csv"))));
    const size_t before = logger.Received().size();
    Kova alone({QStringLiteral("download"), QStringLiteral("--format"), QStringLiteral("report"), QStringLiteral("--port"),
                QString::fromStdString(logger.SlavePath())},
               work_.path(), env, Path(QStringLiteral("alone/kova")));
    ASSERT_TRUE(alone.Finish());
    EXPECT_EQ(alone.code(), 1);
    EXPECT_TRUE(alone.err().contains(QStringLiteral("needs kova-report"))) << alone.err().toStdString();
    EXPECT_EQ(logger.Received().size(), before);
  }
  // The saved file converted: the same rows, its own name and digest.
  {
    auto k = run({QStringLiteral("convert"), QStringLiteral("trip.csv")});
    ASSERT_EQ(k->code(), 0) << k->err().toStdString();
  }
  const std::string converted = ReadAll(Path(QStringLiteral("trip-analysis.csv")));
  EXPECT_EQ(AnalysisRows(converted), AnalysisRows(downloaded));
  const kova::RecordingRead c = kova::RecordingFromBytes(converted);
  ASSERT_TRUE(c.recording);
  EXPECT_EQ(kova::InfoValue(c.recording->info, "source_file"), "trip.csv");
  EXPECT_EQ(kova::InfoValue(c.recording->info, "source_sha256"), kova::Sha256Hex(kovaCsv));
  EXPECT_FALSE(kova::InfoValue(c.recording->info, "converted_at").empty());

  // The summary is the core's on the same file.
  {
    auto k = run({QStringLiteral("summary"), QStringLiteral("trip.csv"), QStringLiteral("--json"), QStringLiteral("--level"),
                  QStringLiteral("9")});
    ASSERT_EQ(k->code(), 0) << k->err().toStdString();
    const QJsonObject j = QJsonDocument::fromJson(k->out()).object();
    kova::SummaryOptions level;
    level.levelG = 9;
    const kova::Summary s = kova::Summarize(*c.recording, level);
    EXPECT_EQ(j[QStringLiteral("samples")].toInt(), 3000);
    EXPECT_EQ(j[QStringLiteral("irregular")].toInt(), 1);
    EXPECT_EQ(j[QStringLiteral("events")].toArray().size(), static_cast<qsizetype>(s.events.size()));
    EXPECT_DOUBLE_EQ(j[QStringLiteral("x")].toObject()[QStringLiteral("min")].toDouble(), s.x.min / 10.0);
    EXPECT_EQ(j[QStringLiteral("resultant")].toObject()[QStringLiteral("peak_time")].toString().toStdString(),
              kova::LocalText(c.recording->samples[static_cast<size_t>(s.r.peakIndex)].localMs));
  }

  // What cannot be done says why, with its exit code, and leaves the rest.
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
      {{QStringLiteral("convert"), QStringLiteral("trip.csv")}, 7, "exists already"},
      {{QStringLiteral("convert"), QStringLiteral("notes.txt")}, 6, "notes.txt: no recording of the logger: line 1"},
      {{QStringLiteral("convert"), QStringLiteral("old.csv")}, 2, "--one-g"},
      {{QStringLiteral("convert"), QStringLiteral("old.csv"), QStringLiteral("--one-g"), QStringLiteral("10")}, 0, "1 samples"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.args.join(QLatin1Char(' ')).toStdString());
    auto k = run(r.args);
    EXPECT_EQ(k->code(), r.code) << k->err().toStdString();
    EXPECT_TRUE(k->err().contains(QString::fromUtf8(r.says))) << k->err().toStdString();
  }
  EXPECT_EQ(ReadAll(Path(QStringLiteral("trip-analysis.csv"))), converted);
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
    // A file's name in the core's error (its control characters as pictures)
    // and in the command line's own refusal.
    Kova missing({QStringLiteral("convert"), QStringLiteral("\x1b]0;owned\x07.csv")}, work_.path());
    ASSERT_TRUE(missing.Finish());
    EXPECT_EQ(missing.code(), 7);
    EXPECT_TRUE(missing.err().contains(QStringLiteral("\u241b]0;owned\u2407.csv"))) << missing.err().toStdString();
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
