// A lab's limits through kova as scripts run it: a download from the
// emulated logger through the night summer time ends, judged by limits given
// as options and in a file, its alarms at their true instants (the C
// library's offset and the logger's records as the second opinion); one table
// for many recordings as pandas reads it; the table of a download of every
// logger; and the exit codes of limits that cannot be used.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>

#include "sim/pty_logger.h"
#include "sim/records.h"
#include "support/kova_process.h"
#include "support/libc_offset.h"
#include "support/sysfs_tree.h"

namespace {

using kova::sim::PtyLogger;
using kova::sim::RecordFieldsAt;

// Returns true only when the file opens for writing and every byte goes in, so a short write
// counts as a failure just as a failed open does.
bool WriteFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Formats a record's civil time as ISO 8601 with milliseconds and a ±HH:MM suffix built from an
// offset in seconds. The same offset is used for every record it is given. For example, 7200 gives
// "+02:00", and -19800 gives "-05:30" (19800 / 3600 = 5, and 19800 / 60 % 60 = 30).
std::string Iso(const kova::sim::CivilTime& t, int offset) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second, t.millisecond, offset < 0 ? '-' : '+', std::abs(offset) / 3600,
                std::abs(offset) / 60 % 60);
  return buf;
}

// Each test gets its own temporary work folder. Relative file names in kova's arguments resolve
// there, and Path builds the matching absolute name for checks made from the test.
class Limits : public ::testing::Test {
 protected:
  QString Path(const QString& name) const { return work_.filePath(name); }
  // kova run in the work folder in Berlin; its standard output.
  QByteArray Run(const QStringList& args, int expect = 0, QString* err = nullptr) {
    // TZ is set on the child process alone, so kova's local times are Berlin's whatever zone the
    // test machine uses.
    QProcessEnvironment env = Environment();
    env.insert(QStringLiteral("TZ"), QStringLiteral("Europe/Berlin"));
    Kova kova(args, work_.path(), env);
    // EXPECT rather than ASSERT: a wrong exit code is reported with the arguments and stderr, and
    // the test still goes on to check what was written.
    EXPECT_TRUE(kova.Finish());
    EXPECT_EQ(kova.code(), expect) << args.join(' ').toStdString() << "\n" << kova.err().toStdString();
    if (err) *err = kova.err();
    return kova.out();
  }
  QTemporaryDir work_;
};

// 49 records ten minutes apart from 22:00 the evening before summer time
// ends in Berlin; the temperature climbs 0.7 °C a record from -2.5 °C,
// wrapping at 6 °C.
kova::sim::Options NightPlan() {
  // The temperature is given in tenths: -25 is -2.5 °C, each record adds 7 (0.7 °C), and -30 and
  // 60 bound the wrap. Forty-nine records ten minutes apart span 480 minutes from the first.
  kova::sim::Options o;
  o.records.count = 49;
  o.records.start = {2010, 10, 30, 22, 0, 0, 0};
  o.records.step = std::chrono::minutes(10);
  o.records.hundredths = true;
  o.records.temp_start = -25;
  o.records.temp_step = 7;
  o.records.temp_low = -30;
  o.records.temp_high = 60;
  return o;
}

TEST_F(Limits, AVerdictWithItsAlarmsAtTheirTrueInstantsThroughASummerTimeNightAndOneTableForAll) {
  const kova::sim::Options options = NightPlan();
  const kova::sim::RecordPlan& plan = options.records;
  // The emulated logger answers on a pseudo terminal, and kova downloads from its slave side into
  // trip.csv as it would from a real port.
  PtyLogger logger(options);
  Run({QStringLiteral("download"), QStringLiteral("-o"), QStringLiteral("trip.csv"), QStringLiteral("--port"),
       QString::fromStdString(logger.SlavePath())});

  // The alarms computed here: runs of records above 10 g, and the runs
  // outside 0..5 °C from the one in which 30 minutes outside run out.
  const double shockG = 10.0, low = 0.0, high = 5.0, allowS = 1800;
  // One expected alarm: its kind, the index of the record where the run starts, and its length in
  // seconds.
  struct Alarm {
    std::string kind;
    long first;
    double durationS;
  };
  std::vector<Alarm> shocks, excursions;
  std::string shockBefore, tempBefore;
  for (long i = 0; i < plan.count; ++i) {
    const auto f = RecordFieldsAt(plan, i);
    // The resultant of the three axes, divided by ten to be compared with shockG. The temperature
    // below is likewise the tenths divided by ten.
    const double r = std::sqrt(double(f.x) * f.x + double(f.y) * f.y + double(f.z) * f.z) / 10.0;
    const double t = f.temp_tenths / 10.0;
    const std::string shock = r > shockG ? "shock" : "";
    const std::string temp = t > high ? "temperature_above" : t < low ? "temperature_below" : "";
    // The same run tracking serves both channels. A run opens when a record carries a label that
    // differs from the record before, so going straight from below to above opens a new run. While
    // the label holds, the open run's duration grows.
    for (auto [now, before, list] :
         {std::tuple{shock, &shockBefore, &shocks}, std::tuple{temp, &tempBefore, &excursions}}) {
      if (!now.empty() && now != *before) list->push_back({now, i, 0});
      // Each record counts for its 600-second step. A run over records 3 to 5 gives (5 - 3 + 1) ×
      // 600 = 1800 s.
      if (!now.empty()) list->back().durationS = static_cast<double>(i - list->back().first + 1) * 600;
      *before = now;
    }
  }
  // Every shock run is an alarm. An excursion becomes one only once the running total outside the
  // range passes 1800 s. Because the total only grows, every later excursion is an alarm too. With
  // excursions of 1200, 600 and 1800 s the totals are 1200, 1800 and 3600, so only the third is an
  // alarm, since 1800 is not above the allowance.
  std::vector<Alarm> expected = shocks;
  double outside = 0;
  for (const Alarm& e : excursions) {
    outside += e.durationS;
    if (outside > allowS) expected.push_back(e);
  }
  // stable_sort keeps shocks, which were appended first, ahead of a temperature alarm that starts
  // at the same record. The order must match the order of kova's alarm list.
  std::stable_sort(expected.begin(), expected.end(), [](const Alarm& a, const Alarm& b) { return a.first < b.first; });
  // Guards that the plan really produces both kinds of alarm, so the comparison below is not
  // vacuous.
  ASSERT_GE(shocks.size(), 1u);
  ASSERT_GE(excursions.size(), 4u);
  // One offset for the recording: summer time's at its first record, also after 03:00 turned back to 02:00.
  const int offset = LibcOffset("Europe/Berlin", plan.start);
  ASSERT_EQ(offset, 7200);

  // The file states the same limits as byOptions. The loop below checks that both routes give
  // identical alarms.
  ASSERT_TRUE(WriteFile(Path(QStringLiteral("limits.json")),
                        R"({"shock_limit_g": 10, "temp_limits_c": [0, 5], "temp_allow": "30m"})"));
  const QStringList byOptions{QStringLiteral("--shock-limit"), QStringLiteral("10"),
                              QStringLiteral("--temp-limits"), QStringLiteral("0,5"),
                              QStringLiteral("--temp-allow"),  QStringLiteral("30m")};
  const QStringList byFile{QStringLiteral("--limits"), QStringLiteral("limits.json")};
  // Empty on the first pass, so the comparison with the earlier alarms only runs on the second
  // pass.
  QJsonArray alarmsBefore;
  for (const QStringList& limits : {byOptions, byFile}) {
    SCOPED_TRACE(limits.join(' ').toStdString());
    const QJsonObject j =
        QJsonDocument::fromJson(
            Run(QStringList{QStringLiteral("summary"), QStringLiteral("trip.csv"), QStringLiteral("--json")} + limits))
            .object();
    EXPECT_EQ(j[QStringLiteral("verdict")].toString(), QStringLiteral("fail"));
    const QJsonArray alarms = j[QStringLiteral("alarms")].toArray();
    ASSERT_EQ(static_cast<size_t>(alarms.size()), expected.size());
    for (size_t k = 0; k < expected.size(); ++k) {
      const QJsonObject a = alarms[static_cast<qsizetype>(k)].toObject();
      EXPECT_EQ(a[QStringLiteral("kind")].toString().toStdString(), expected[k].kind) << k;
      EXPECT_EQ(a[QStringLiteral("start")].toString().toStdString(),
                Iso(RecordFieldsAt(plan, expected[k].first).time, offset))
          << k;
      // An exact comparison of doubles. The durations are whole multiples of 600 s.
      EXPECT_EQ(a[QStringLiteral("duration_s")].toDouble(), expected[k].durationS) << k;
    }
    // The excursions list counts every run outside the range, not only the ones that became
    // alarms.
    EXPECT_EQ(j[QStringLiteral("excursions")].toArray().size(), static_cast<qsizetype>(excursions.size()));
    EXPECT_EQ(j[QStringLiteral("temperature_outside_s")].toDouble(), outside);
    if (!alarmsBefore.isEmpty()) {
      EXPECT_EQ(alarms, alarmsBefore);
    }
    alarmsBefore = alarms;
  }
  // Without --json, the plain text report is checked for the verdict, the alarm count and the mean
  // kinetic temperature line.
  const QString text =
      QString::fromUtf8(Run(QStringList{QStringLiteral("summary"), QStringLiteral("trip.csv")} + byFile));
  EXPECT_TRUE(text.contains(QStringLiteral("verdict: FAIL"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("alarms: %1").arg(expected.size()))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("mean kinetic temperature "))) << text.toStdString();

  // The table: the data file, its analysis CSV (the same recording, counted
  // once), and another recording under a name with a comma; pandas reads it
  // as it comes, with the values the summary gives.
  Run({QStringLiteral("convert"), QStringLiteral("trip.csv")});
  QFile trip(Path(QStringLiteral("trip.csv")));
  ASSERT_TRUE(trip.open(QIODevice::ReadOnly));
  QByteArray other = trip.readAll();
  // Moving the first record's time makes b,c.csv another trip. The comma in its name checks that
  // the table quotes the file column, since pandas must read it back as a single cell.
  other.replace("2010/10/30 22:00:00.000", "2010/10/30 21:50:00.000");  // another trip: its first record earlier
  ASSERT_TRUE(WriteFile(Path(QStringLiteral("b,c.csv")), other));
  QString err;
  const QByteArray csv =
      Run(QStringList{QStringLiteral("summary"), QStringLiteral("--table"), QStringLiteral("trip.csv"),
                      QStringLiteral("trip-analysis.csv"), QStringLiteral("b,c.csv")} +
              byOptions,
          0, &err);
  EXPECT_TRUE(err.contains(QStringLiteral("trip-analysis.csv: counted once"))) << err.toStdString();
  ASSERT_TRUE(WriteFile(Path(QStringLiteral("table.csv")), csv));
  QProcess python;
  python.setWorkingDirectory(work_.path());
  // pandas parses the first and last columns as dates, so the first row's offset can be read back.
  // The id column is read a second time as text so that "001" keeps its zeros. An empty id comes
  // in as NaN, and fillna('') turns it into an empty string.
  python.start(
      QStringLiteral("/usr/bin/python3"),
      {QStringLiteral("-c"),
       QStringLiteral("import json, pandas as pd\n"
                      "t = pd.read_csv('table.csv', parse_dates=['first', 'last'])\n"
                      "print(json.dumps({'columns': list(t.columns), 'files': list(t['file']),"
                      " 'offset': t['first'].iloc[0].utcoffset().total_seconds(), 'samples': int(t['samples'].iloc[0]),"
                      " 'peak': float(t['peak_g'].iloc[0]), 'mkt': float(t['mkt_c'].iloc[0]),"
                      " 'alarms': list(map(int, t['alarms'])), 'verdict': list(t['verdict']),"
                      " 'ids': list(pd.read_csv('table.csv', dtype={'id': str})['id'].fillna(''))}))\n")});
  // Allows up to two minutes for the interpreter to start and import pandas.
  ASSERT_TRUE(python.waitForFinished(120'000));
  ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
  const QJsonObject read = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
  EXPECT_EQ(read[QStringLiteral("columns")].toVariant().toStringList().join(','),
            QStringLiteral(
                "file,id,first,last,samples,peak_g,temperature_min_c,temperature_max_c,mkt_c,events,alarms,verdict"));
  // Only two rows: the analysis CSV of trip.csv does not get a row of its own.
  EXPECT_EQ(read[QStringLiteral("files")].toVariant().toStringList(),
            (QStringList{QStringLiteral("trip.csv"), QStringLiteral("b,c.csv")}));
  EXPECT_EQ(read[QStringLiteral("offset")].toDouble(), 7200);
  EXPECT_EQ(read[QStringLiteral("ids")].toVariant().toStringList(), (QStringList{QStringLiteral("001"), QString()}));
  EXPECT_EQ(read[QStringLiteral("samples")].toInt(), 49);
  const QJsonObject summary =
      QJsonDocument::fromJson(
          Run(QStringList{QStringLiteral("summary"), QStringLiteral("trip.csv"), QStringLiteral("--json")} + byOptions))
          .object();
  // The table's peak and mean kinetic temperature are compared with the summary JSON of the same
  // recording within small tolerances.
  EXPECT_NEAR(read[QStringLiteral("peak")].toDouble(),
              summary[QStringLiteral("resultant")].toObject()[QStringLiteral("max")].toDouble(), 5e-5);
  EXPECT_NEAR(read[QStringLiteral("mkt")].toDouble(),
              summary[QStringLiteral("temperature_c")].toObject()[QStringLiteral("mkt")].toDouble(), 0.005);
  EXPECT_EQ(read[QStringLiteral("alarms")].toArray()[0].toInt(), static_cast<int>(expected.size()));
  EXPECT_EQ(read[QStringLiteral("verdict")].toVariant().toStringList(),
            (QStringList{QStringLiteral("fail"), QStringLiteral("fail")}));
  // --json: the same rows as a list.
  const QJsonArray list = QJsonDocument::fromJson(Run(QStringList{QStringLiteral("summary"), QStringLiteral("--table"),
                                                                  QStringLiteral("--json"), QStringLiteral("trip.csv"),
                                                                  QStringLiteral("b,c.csv")} +
                                                      byOptions))
                              .array();
  ASSERT_EQ(list.size(), 2);
  EXPECT_EQ(list[0].toObject()[QStringLiteral("id")].toString(), QStringLiteral("001"));
  // In the JSON list, a recording without an id carries null, where the CSV table leaves the cell
  // empty.
  EXPECT_EQ(list[1].toObject()[QStringLiteral("id")], QJsonValue(QJsonValue::Null));
  EXPECT_EQ(list[0].toObject()[QStringLiteral("alarms")].toInt(), static_cast<int>(expected.size()));
  // Without limits there is no verdict.
  const QJsonObject plain =
      QJsonDocument::fromJson(Run({QStringLiteral("summary"), QStringLiteral("trip.csv"), QStringLiteral("--json")}))
          .object();
  // With no limits given, the verdict and alarms keys are absent from the output, not present and
  // empty.
  EXPECT_FALSE(plain.contains(QStringLiteral("verdict")));
  EXPECT_FALSE(plain.contains(QStringLiteral("alarms")));
}

TEST_F(Limits, LimitsThatCannotBeUsedStopBeforeAnythingIsDone) {
  // The key "shock_limit" is not a key the limits file accepts. The case below expects kova to
  // name it.
  ASSERT_TRUE(WriteFile(Path(QStringLiteral("typo.json")), R"({"shock_limit": 5})"));
  // A minimal data file with a header line, a second line and one record, which is enough for
  // summary and convert to get as far as checking their options.
  ASSERT_TRUE(WriteFile(Path(QStringLiteral("x.csv")),
                        "Start Year=2010 @1G=10\r\nh\r\n2010/01/01 00:00:00.000,  1,  2,  3, 20.5\r\n"));
  // Each case gives the arguments, the exit code kova must return and a fragment its stderr must
  // contain.
  const struct {
    QStringList args;
    int code;
    const char* says;
  } cases[] = {
      {{QStringLiteral("summary"), QStringLiteral("x.csv"), QStringLiteral("--limits"), QStringLiteral("none.json")},
       7,
       "none.json cannot be read"},
      {{QStringLiteral("summary"), QStringLiteral("x.csv"), QStringLiteral("--limits"), QStringLiteral("typo.json")},
       2,
       "\"shock_limit\": no item of a limits file"},
      {{QStringLiteral("summary"), QStringLiteral("x.csv"), QStringLiteral("--temp-limits"), QStringLiteral("8,2")},
       2,
       "LOW is above HIGH"},
      {{QStringLiteral("convert"), QStringLiteral("x.csv"), QStringLiteral("--temp-allow"), QStringLiteral("1h")},
       2,
       "--temp-allow needs a temperature range"},
      {{QStringLiteral("download"), QStringLiteral("--table"), QStringLiteral("t.csv")},
       2,
       "--table FILE goes with --all"},
  };
  for (const auto& c : cases) {
    QString err;
    Run(c.args, c.code, &err);
    EXPECT_TRUE(err.contains(QString::fromUtf8(c.says))) << err.toStdString();
  }
  // The convert case is refused before anything is written, so no analysis file appears beside
  // x.csv.
  EXPECT_FALSE(QFile::exists(Path(QStringLiteral("x-analysis.csv"))));
}

TEST_F(Limits, DownloadOfEveryLoggerWritesTheTableBesideTheFiles) {
  namespace fs = std::filesystem;
  // A system root inside the work folder. KOVA_SYSTEM_ROOT below directs kova's search for loggers
  // there instead of the real system.
  const fs::path root = Path(QStringLiteral("root")).toStdString();
  std::vector<std::unique_ptr<PtyLogger>> loggers;
  for (int k : {0, 1}) {
    kova::sim::Options o = NightPlan();
    // Device ids 1 and 2 become the "001" and "002" in the file names and the id column checked
    // below.
    o.settings.device_id = k + 1;
    o.records.temp_start = k == 0 ? 10 : 50;  // the second starts above 5 °C
    loggers.push_back(std::make_unique<PtyLogger>(o));
    // Each emulator's pty slave is linked in as dev/ttyUSB0 or dev/ttyUSB1 under the fake root,
    // next to the USB entry added for it.
    AddUsbTty(root, {k, "ftdi_sio", "0fe3", "6002", "00000001"});
    fs::create_directories(root / "dev");
    fs::create_symlink(loggers.back()->SlavePath(), root / "dev" / ("ttyUSB" + std::to_string(k)));
  }
  QProcessEnvironment env = Environment();
  env.insert(QStringLiteral("KOVA_SYSTEM_ROOT"), QString::fromStdString(root.string()));
  env.insert(QStringLiteral("TZ"), QStringLiteral("Europe/Berlin"));
  ASSERT_TRUE(QDir(work_.path()).mkpath(QStringLiteral("lab")));
  // "--temp-limits ,5" leaves the low side empty, so only temperatures above 5 °C are judged. Both
  // recordings are expected to fail.
  Kova all(
      {QStringLiteral("download"), QStringLiteral("--all"), QStringLiteral("-o"), QStringLiteral("lab"),
       QStringLiteral("--table"), QStringLiteral("table.csv"), QStringLiteral("--temp-limits"), QStringLiteral(",5")},
      work_.path(), env);
  ASSERT_TRUE(all.Finish());
  ASSERT_EQ(all.code(), 0) << all.err().toStdString();
  QFile table(Path(QStringLiteral("lab/table.csv")));
  ASSERT_TRUE(table.open(QIODevice::ReadOnly)) << all.err().toStdString();
  const QStringList lines = QString::fromUtf8(table.readAll()).split('\n', Qt::SkipEmptyParts);
  // One header line plus one row per logger.
  ASSERT_EQ(lines.size(), 3) << lines.join('\n').toStdString();
  EXPECT_TRUE(lines[1].startsWith(QStringLiteral("lab/KOVA001.csv,001,2010-10-30T22:00:00.000+02:00,")))
      << lines[1].toStdString();
  EXPECT_TRUE(lines[2].startsWith(QStringLiteral("lab/KOVA002.csv,002,"))) << lines[2].toStdString();
  EXPECT_TRUE(lines[1].endsWith(QStringLiteral(",fail")) && lines[2].endsWith(QStringLiteral(",fail")))
      << lines.join('\n').toStdString();
  EXPECT_TRUE(all.err().contains(QStringLiteral("the table of 2 recordings -> "))) << all.err().toStdString();
}

// The README's lab walkthrough, as a person pastes it into bash from the
// clone: eight emulated loggers set, started, downloaded with their table
// and reports, and the failing one's summary.
TEST_F(Limits, TheLabWalkthroughRunsAsWritten) {
  QFile readme(QStringLiteral(KOVA_SOURCE_DIR "/README.md"));
  ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(readme.readAll());
  const qsizetype begin = text.indexOf(QStringLiteral("<!-- lab walkthrough -->\n```sh\n"));
  const qsizetype end = text.indexOf(QStringLiteral("```\n<!-- end of the lab walkthrough -->"));
  ASSERT_TRUE(begin >= 0 && end > begin);
  // begin points at the marker line, so section(..., 2) drops both the marker and the opening
  // fence. end stops before the closing fence, so block holds only the script lines.
  const QString block = text.mid(begin, end - begin).section(QLatin1Char('\n'), 2);
  const QString temporary = Path(QStringLiteral("tmp"));
  ASSERT_TRUE(QDir().mkpath(temporary));
  QProcessEnvironment env = Environment();
  env.insert(QStringLiteral("KOVA_BUILD_DIR"), QStringLiteral(KOVA_BUILD_DIR));  // the programs of this build
  env.insert(QStringLiteral("KOVA_EMULATED_LOGGERS"), Path(QStringLiteral("loggers")));
  env.insert(QStringLiteral("TMPDIR"), temporary);
  QProcess bash;
  bash.setProcessEnvironment(env);
  bash.setWorkingDirectory(QStringLiteral(KOVA_SOURCE_DIR));
  // With -e, -u and pipefail, any failing command, unset variable or broken pipe in the
  // walkthrough makes bash exit nonzero and fails the test.
  bash.start(QStringLiteral("bash"), {QStringLiteral("-euo"), QStringLiteral("pipefail"), QStringLiteral("-c"), block});
  // -1 waits without a time limit, however long the eight emulators take.
  ASSERT_TRUE(bash.waitForFinished(-1));
  const QString out = QString::fromUtf8(bash.readAllStandardOutput());
  const QString err = QString::fromUtf8(bash.readAllStandardError());
  ASSERT_EQ(bash.exitCode(), 0) << block.toStdString() << "\n" << err.toStdString();
  // The walkthrough is expected to remove the folder named by KOVA_EMULATED_LOGGERS when it stops
  // its emulators.
  EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("loggers")))) << "the emulators were not stopped";

  QDir lab;  // the folder the walkthrough made for itself
  // The walkthrough picks its own folder under TMPDIR, so that folder is found by the table.csv it
  // contains. If several folders contain one, the last in entryList order is used.
  for (const QString& folder : QDir(temporary).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    if (QDir(QDir(temporary).filePath(folder)).exists(QStringLiteral("table.csv"))) lab.setPath(QDir(temporary).filePath(folder));
  }
  QFile table(lab.filePath(QStringLiteral("table.csv")));
  ASSERT_TRUE(table.open(QIODevice::ReadOnly));
  const QStringList rows = QString::fromUtf8(table.readAll()).split('\n', Qt::SkipEmptyParts);
  // One header line plus a row for each of the eight loggers.
  ASSERT_EQ(rows.size(), 9) << rows.join('\n').toStdString();
  for (int id = 1; id <= 8; ++id) {
    // A plain split on commas works here because these rows are expected to have no quoted cells.
    // The check that each row has twelve cells catches any that do.
    const QStringList cells = rows[id].split(QLatin1Char(','));
    ASSERT_EQ(cells.size(), 12) << rows[id].toStdString();
    // Ids are zero-padded to three digits, so logger 3 is expected as "003".
    EXPECT_EQ(cells[1], QStringLiteral("%1").arg(id, 3, 10, QLatin1Char('0')));
    // Logger n is expected to have 60 × n samples.
    EXPECT_EQ(cells[4].toInt(), 60 * id);
    // The longer a logger ran, the warmer it got: the first five stay
    // within 25 °C or above it less than the 30 minutes allowed.
    EXPECT_EQ(cells[11], id <= 5 ? QStringLiteral("pass") : QStringLiteral("fail")) << rows[id].toStdString();
    // A PDF report is expected for each logger, named like its data file, for example KOVA008.pdf.
    EXPECT_TRUE(lab.exists(QStringLiteral("KOVA%1.pdf").arg(id, 3, 10, QLatin1Char('0'))));
  }
  EXPECT_TRUE(out.contains(QStringLiteral("  verdict: FAIL\n"))) << out.toStdString();
  EXPECT_TRUE(out.contains(QStringLiteral("temperature_above"))) << out.toStdString();
}

}  // namespace
