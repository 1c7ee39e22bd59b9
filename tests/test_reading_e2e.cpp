// Reading recordings from files through every program that reads them
// (kova convert, kova summary, kova-report): a first line whose "@1G=" is no
// count is refused by all three with the same reason; a line that cannot be
// read is named by each; files that took quadratic time or memory in
// proportion to several times the file (hundreds of thousands of distinct
// "# " items, random bytes, a long valid recording) are read in time and
// memory in proportion to what they hold; a file of more events, shocks and
// excursions than a logger can record is counted whole and listed in part.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <cstring>
#include <random>
#include <string>

#include "support/kova_process.h"

namespace {

const QString kKova = QStringLiteral(KOVA_CLI_BIN);
const QString kReport = QFileInfo(kKova).dir().filePath(QStringLiteral("kova-report"));

constexpr char kHeader[] = "Start Year=2010 @1G=64\r\ndate time,x(G),y(G),z(G),temperature(C)\r\n";

// The largest resident set of any child process so far, in MB.
double PeakOfChildrenMb() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_maxrss) / 1024;
}

// A data line as "保存" writes it, `ms` after 2010-01-01 00:00:00.000.
std::string DataLine(int64_t ms, int z = 64) {
  char line[64];
  std::snprintf(line, sizeof line, "2010/01/%02d %02d:%02d:%02d.%03d,%3d,%3d,%3d, 20.5\r\n",
                static_cast<int>(1 + ms / 86'400'000), static_cast<int>(ms / 3'600'000 % 24),
                static_cast<int>(ms / 60'000 % 60), static_cast<int>(ms / 1000 % 60), static_cast<int>(ms % 1000),
                static_cast<int>(ms / 10 % 5) - 2, 1, z);
  return line;
}

class Reading : public ::testing::Test {
 protected:
  QString Path(const QString& name) const { return dir_.filePath(name); }
  void Write(const QString& name, const std::string& bytes) {
    QFile f(Path(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes.data(), static_cast<qint64>(bytes.size())), static_cast<qint64>(bytes.size()));
  }

  struct Run {
    int code;
    QString err;
    bool inTime;
  };
  // `program` with `args` in the folder, given `ms` to finish.
  Run Start(const QString& program, const QStringList& args, int ms = 60000) {
    Kova p(args, dir_.path(), Environment(), program);
    const bool inTime = p.Finish(ms);
    return {p.code(), p.err(), inTime};
  }
  // The three readers of a file: convert to the analysis CSV, the summary and the report.
  struct Readers {
    Run convert, summary, report;
  };
  // `more` goes to each, `format` to convert alone.
  Readers ReadWithAll(const QString& file, const QStringList& more = {}, int ms = 60000,
                      const QString& format = QStringLiteral("analysis")) {
    const QString out = QFileInfo(file).completeBaseName() +
                        (format == QLatin1String("report") ? QStringLiteral("-convert.pdf") : QStringLiteral("-analysis.csv"));
    return {Start(kKova, QStringList{QStringLiteral("convert"), file, QStringLiteral("--force"), QStringLiteral("-o"), out,
                                     QStringLiteral("--format"), format} + more, ms),
            Start(kKova, QStringList{QStringLiteral("summary"), file} + more, ms),
            Start(kReport, QStringList{file, QStringLiteral("--force")} + more, ms)};
  }

  QTemporaryDir dir_;
};

}  // namespace

// What "@1G=" says is either a count or refused with what it says, by all
// three alike; --one-g gives the true count to each. An analysis CSV's own
// count is read the same way.
TEST_F(Reading, AOneGCountThatIsNoCountIsRefusedByEveryReaderWithItsReason) {
  const std::string rows = DataLine(0) + DataLine(10);
  struct Case {
    std::string file;
    QString reason;
  } cases[] = {
      {"Start Year=2010 @1G=0\r\n", QStringLiteral("line 1: \"@1G=0\" is no 1 G count (a whole number from 1 to 1,000,000)")},
      {"Start Year=2010 @1G=-5\r\n", QStringLiteral("line 1: \"@1G=-5\" is no 1 G count")},
      {"Start Year=2010 @1G=1000001\r\n", QStringLiteral("line 1: \"@1G=1000001\" is no 1 G count")},
      {"Start Year=2010 @1G=6x4\r\n", QStringLiteral("line 1: \"@1G=6x4\" is no 1 G count")},
      {"Start Year=2010 @1G=\r\n", QStringLiteral("line 1: \"@1G=\" is no 1 G count")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Write(QStringLiteral("g.csv"), c.file + "date time,x(G),y(G),z(G),temperature(C)\r\n" + rows);
    const Readers refused = ReadWithAll(QStringLiteral("g.csv"));
    for (const Run* r : {&refused.convert, &refused.summary, &refused.report}) {
      EXPECT_EQ(r->code, 6) << r->err.toStdString();
      EXPECT_TRUE(r->err.contains(QStringLiteral("g.csv: ") + c.reason) && r->err.contains(QStringLiteral("--one-g N")))
          << r->err.toStdString();
    }
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("g.pdf"))));
    const Readers given = ReadWithAll(QStringLiteral("g.csv"), {QStringLiteral("--one-g"), QStringLiteral("64")});
    for (const Run* r : {&given.convert, &given.summary, &given.report}) EXPECT_EQ(r->code, 0) << r->err.toStdString();
    QFile::remove(Path(QStringLiteral("g.pdf")));
  }

  for (const char* count : {"0", "-5", "1000001"}) {
    SCOPED_TRACE(count);
    Write(QStringLiteral("a.csv"), std::string("\xEF\xBB\xBF# format: KOVA analysis CSV 2\n# one_g_count: ") + count +
                                       "\ntime,elapsed_s,x_g,y_g,z_g,resultant_g,dynamic_g,temperature_c,irregular\n"
                                       "2010-01-01T00:00:00.000+00:00,0.000,0,0,1,1,0,20.5,0\n");
    const QString reason = QStringLiteral("line 2: \"# one_g_count: %1\" is no 1 G count").arg(QLatin1String(count));
    const Readers refused = ReadWithAll(QStringLiteral("a.csv"), {}, 60000, QStringLiteral("report"));
    for (const Run* r : {&refused.convert, &refused.summary, &refused.report}) {
      EXPECT_EQ(r->code, 6) << r->err.toStdString();
      EXPECT_TRUE(r->err.contains(reason)) << r->err.toStdString();
    }
  }
}

// Each kind of line that holds no readable record is named by its line by
// every reader; the rest is read.
TEST_F(Reading, ALineThatCannotBeReadIsNamedByEveryReader) {
  struct Case {
    std::string line;
    QString named;
  } cases[] = {
      {"99999/13/45 99:99:99.999\r\n",
       QStringLiteral("line 4: no time stamp \"YYYY/MM/DD hh:mm:ss.mmm\" followed by a comma: left out")},
      {"99999/13/45 99:99:99.999,  1,  2, 64, 20.5\r\n",
       QStringLiteral("line 4: month 13, day 45, hour 99, minute 99, second 99: kept without a time")},
      {" 2010/01/01 00:00:00.005\r\n", QStringLiteral("line 4: no time stamp")},
      {"2010/01/01 00:00:00.005,  1,  x, 64, 20.5\r\n", QStringLiteral("line 4: X, Y and Z are no whole numbers")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Write(QStringLiteral("d.csv"), kHeader + DataLine(0) + c.line + DataLine(10));
    const Readers read = ReadWithAll(QStringLiteral("d.csv"));
    for (const Run* r : {&read.convert, &read.summary, &read.report}) {
      EXPECT_EQ(r->code, 0) << r->err.toStdString();
      EXPECT_TRUE(r->err.contains(QStringLiteral("d.csv: ") + c.named)) << r->err.toStdString();
    }
  }
}

// An analysis CSV of 200,000 distinct "# " items (a reader that looks each
// one up among those before it takes about a minute), random bytes and a
// long valid recording: each read in seconds, and in memory in proportion to
// the samples, not to several times the file.
TEST_F(Reading, FilesAreReadInTimeAndMemoryInProportionToWhatTheyHold) {
  {
    std::string items = "\xEF\xBB\xBF# format: KOVA analysis CSV 2\n# one_g_count: 64\n";
    for (int k = 0; k < 200'000; ++k) items += "# note_" + std::to_string(k) + ": seen\n";
    items += "time,elapsed_s,x_g,y_g,z_g,resultant_g,dynamic_g,temperature_c,irregular\n"
             "2010-01-01T00:00:00.000+00:00,0.000,0,0,1,1,0,20.5,0\n";
    Write(QStringLiteral("items.csv"), items);
  }
  const Readers read = ReadWithAll(QStringLiteral("items.csv"), {}, 15000, QStringLiteral("report"));
  for (const Run* r : {&read.convert, &read.summary, &read.report}) {
    EXPECT_TRUE(r->inTime) << "not read within 15 s";
    EXPECT_EQ(r->code, 0) << r->err.toStdString();
  }

  // 64 MB of random bytes: refused at its first line, read no further. (The
  // files are made in scopes of their own: a child's peak counts what this
  // process holds when it starts one.)
  {
    std::string noise(64 << 20, '\0');
    std::mt19937_64 rng(28);
    for (size_t k = 0; k + 8 <= noise.size(); k += 8) {
      const uint64_t v = rng();
      std::memcpy(&noise[k], &v, 8);
    }
    noise[0] = 'x';
    Write(QStringLiteral("noise.bin"), noise);
  }
  const Readers refused = ReadWithAll(QStringLiteral("noise.bin"), {}, 15000);
  for (const Run* r : {&refused.convert, &refused.summary, &refused.report}) {
    EXPECT_TRUE(r->inTime);
    EXPECT_EQ(r->code, 6);
    EXPECT_TRUE(r->err.contains(QStringLiteral("line 1 does not begin with \"Start\""))) << r->err.toStdString();
  }

  // A valid recording of 1,600,000 records (66 MB): the samples take 51 MB.
  double fileMb = 0;
  {
    std::string data = kHeader;
    data.reserve(1'600'000 * 43 + 100);
    for (int64_t k = 0; k < 1'600'000; ++k) data += DataLine(k * 10);
    fileMb = static_cast<double>(data.size()) / (1 << 20);
    Write(QStringLiteral("long.csv"), data);
  }
  const Readers whole = ReadWithAll(QStringLiteral("long.csv"));
  for (const Run* r : {&whole.convert, &whole.summary, &whole.report}) EXPECT_EQ(r->code, 0) << r->err.toStdString();
  EXPECT_GT(QFileInfo(Path(QStringLiteral("long-analysis.csv"))).size(), 100 << 20);
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' own memory is no measure of the readers'";
#endif
  // Every reader before held the file's bytes, its lines and the samples at
  // once (convert also the whole analysis CSV): 2 to 5 times the file.
  EXPECT_LT(PeakOfChildrenMb(), fileMb * 1.6) << "of a file of " << fileMb << " MB";
}

// 300,000 records that go above 2.5 g and 40 °C and back at every second
// one: 150,000 events, shocks and excursions, 300,000 alarms. Every count is
// of them all; the lists hold the first 36,010 (the runs a logger's 72,020
// records can make), so that the summary's memory does not grow with the
// runs (a list of every run took 9.9 GB for 6,000,000 records).
TEST_F(Reading, MoreRunsThanALoggerRecordsAreCountedWholeAndListedInPart) {
  {
    std::string data = kHeader;
    for (int64_t k = 0; k < 300'000; ++k) {
      std::string line = DataLine(k * 10, k % 2 == 1 ? 200 : 64);
      if (k % 2 == 1) line.replace(line.size() - 6, 4, "45.5");
      data += line;
    }
    Write(QStringLiteral("runs.csv"), data);
  }
  const QStringList limits{QStringLiteral("--shock-limit"), QStringLiteral("2.5"), QStringLiteral("--temp-limits"),
                           QStringLiteral("0,40")};
  {
    // Into a file: a pipe read by this process would pace the writer.
    QProcess json;
    json.setProcessEnvironment(Environment());
    json.setWorkingDirectory(dir_.path());
    json.setStandardOutputFile(Path(QStringLiteral("runs.json")));
    json.start(kKova,
               QStringList{QStringLiteral("summary"), QStringLiteral("runs.csv"), QStringLiteral("--json")} + limits);
    ASSERT_TRUE(json.waitForFinished(60000));
    ASSERT_EQ(json.exitCode(), 0) << json.readAllStandardError().toStdString();
  }
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(PeakOfChildrenMb(), 300);
#endif
  QFile file(Path(QStringLiteral("runs.json")));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QJsonObject j = QJsonDocument::fromJson(file.readAll()).object();
  const struct {
    const char* list;
    int all;
  } lists[] = {{"events", 150'000}, {"excursions", 150'000}, {"alarms", 300'000}};
  for (const auto& l : lists) {
    SCOPED_TRACE(l.list);
    EXPECT_EQ(j[QLatin1String(l.list)].toArray().size(), 36'010);
    EXPECT_EQ(j[QLatin1String(l.list) + QStringLiteral("_count")].toInt(), l.all);
  }
  const QJsonArray reasons = j[QStringLiteral("reasons")].toArray();
  ASSERT_EQ(reasons.size(), 2);
  EXPECT_TRUE(reasons[0].toString().startsWith(QStringLiteral("150000 shocks of the resultant above")))
      << reasons[0].toString().toStdString();
  EXPECT_TRUE(reasons[1].toString().endsWith(QStringLiteral(": 150000 excursions (150000 above, the highest 45.5 °C)")))
      << reasons[1].toString().toStdString();

  // The table's row and the report count them all too.
  Kova table(QStringList{QStringLiteral("summary"), QStringLiteral("runs.csv"), QStringLiteral("--table")} + limits,
             dir_.path());
  ASSERT_TRUE(table.Finish(60000));
  EXPECT_TRUE(table.out().endsWith(",150000,300000,fail\n")) << table.out().toStdString();
  const Run report = Start(kReport, QStringList{QStringLiteral("runs.csv"), QStringLiteral("--force")} + limits);
  EXPECT_EQ(report.code, 0);
  EXPECT_TRUE(report.err.contains(QStringLiteral("300000 samples, 150000 events"))) << report.err.toStdString();
}
