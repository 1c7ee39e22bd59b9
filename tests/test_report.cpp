// The one-page PDF report, read back with poppler's tools as a person's PDF
// reader sees it (page count and size, the text, the embedded fonts), the
// chart's columns, and the program kova-report as scripts run it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <string>

#include "analysis/analysis_csv.h"
#include "analysis/download_info.h"
#include "analysis/recording.h"
#include "analysis/summary.h"
#include "base/terminal_text.h"
#include "report/report_writer.h"
#include "support/sample_recording.h"

namespace {

struct Output {
  int code = -1;
  QString out, err;
};

Output RunProgram(const QString& program, const QStringList& args, const QString& folder = QString()) {
  QProcess p;
  if (!folder.isEmpty()) p.setWorkingDirectory(folder);
  p.start(program, args);
  Output o;
  if (!p.waitForFinished(60000)) {
    p.kill();
    p.waitForFinished();
    return o;
  }
  o.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  o.out = QString::fromUtf8(p.readAllStandardOutput());
  o.err = QString::fromUtf8(p.readAllStandardError());
  return o;
}

bool Write(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray Read(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What poppler reads in a PDF.
struct PdfSeen {
  QString info, text, fonts;
};

PdfSeen See(const QString& pdf) {
  return {RunProgram(QStringLiteral("pdfinfo"), {pdf}).out,
          RunProgram(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")}).out,
          RunProgram(QStringLiteral("pdffonts"), {pdf}).out};
}

// Text of a PDF with runs of blanks as one, so that columns read as words.
QString Words(const QString& text) {
  return QString(text).replace(QRegularExpression(QStringLiteral("[ \t]+")), QStringLiteral(" "));
}

class Report : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  QString Path(const QString& name) const { return dir.filePath(name); }

  PdfSeen Make(const kova::Recording& r, const kova::Summary& s, kova::Paper paper, int maxEvents = 12,
               const std::string& itemsFile = {}) {
    kova::ReportInput in;
    in.program = kova::ProgramName("kova-report");
    in.utcOffset = "+09:00";
    in.itemsFile = itemsFile;
    in.recording = &r;
    in.summary = &s;
    in.sourceName = "KOVA0042-テスト.csv";
    in.sourceSha256 = kova::Sha256Hex("the data file's bytes");
    in.paper = paper;
    in.maxEvents = maxEvents;
    const QString pdf = Path(QStringLiteral("report.pdf"));
    EXPECT_TRUE(Write(pdf, kova::ReportPdf(in)));
    return See(pdf);
  }
};

// A full download on both papers: one page of the paper's size; the
// logger's items (the Japanese one too, in an embedded CJK font), the summary's
// values, the first twelve events and the count of the rest, the source file
// and its SHA-256.
TEST_F(Report, AFullDownloadOnOnePageOfEitherPaper) {
  const kova::Recording r = kova::test::SampleRecording();
  const kova::Summary s = kova::Summarize(r, kova::SummaryOptions{});
  ASSERT_EQ(s.events.size(), 16u);  // 15 spikes of X, one of Y

  const struct {
    kova::Paper paper;
    const char* size;
  } papers[] = {{kova::Paper::A4, "595 x 842 pts"}, {kova::Paper::Letter, "612 x 792 pts"}};
  for (const auto& c : papers) {
    SCOPED_TRACE(c.size);
    const PdfSeen pdf = Make(r, s, c.paper);
    EXPECT_TRUE(pdf.info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n")))) << pdf.info.toStdString();
    EXPECT_TRUE(pdf.info.contains(QString::fromLatin1(c.size))) << pdf.info.toStdString();

    const QString text = Words(pdf.text);
    for (const char* seen :
         {"Model KOVA-3T", "Firmware 2.07", "Logger ID 0042", "ID text テスト", "Sampling period 100ms",
          "Record interval 0.1s", "Detection 2.0G", "1 G count 10", "Program kova test", "Samples 72,020",
          "First 2026-12-13 08:00:00.000", "Last 2026-12-13 10:00:01.900",
          // X from -0.1 to 3.1 g, its peak at the first spike; Y's peak the one spike of -4.5 g;
          // Z at 1 G throughout; the resultant's peak with Y's spike.
          "X g -0.1 3.1", "3.1 2026-12-13 08:02:03.400", "Y g -4.5 0.0", "-4.5 2026-12-13 09:06:40.000",
          "Z g 1.0 1.0 1.000 1.000", "Temperature °C 20.0 35.0",
          // The events: the first at the first spike, the twelfth listed, then the rest counted.
          "1 2026-12-13 08:02:03.400 0.1 s 1 3.1", "12 2026-12-13 09:25:23.400", "and 4 more (16 events in all)",
          "KOVA0042-テスト.csv", "UTC +09:00 for the whole recording", "Dynamic g 0.000 4.500"}) {
      EXPECT_TRUE(text.contains(QString::fromUtf8(seen))) << seen << "\n" << text.toStdString();
    }
    EXPECT_FALSE(text.contains(QStringLiteral("13 2026-12-13")));
    EXPECT_TRUE(text.contains(QString::fromStdString(kova::ProgramName("kova-report")))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("ZUdaror")));
    EXPECT_TRUE(text.contains(QString::fromStdString(kova::Sha256Hex("the data file's bytes"))));
    EXPECT_TRUE(pdf.fonts.contains(QRegularExpression(QStringLiteral("CJK\\S*\\s.*\\syes\\s"))))
        << pdf.fonts.toStdString();
  }
}

// Recordings that fill the page differently: without events, without the
// 1 G count (counts instead of g, and the page says so), and with far more
// events than a page holds (still one page, the rest counted).
TEST_F(Report, QuietUnscaledAndCrowdedRecordingsStayOnOnePage) {
  kova::Recording quiet = kova::test::SampleRecording(600);
  for (kova::Sample& s : quiet.samples) s.x = s.y = 0;

  kova::Recording unscaled = quiet;
  unscaled.oneG = 0;
  unscaled.info.clear();

  kova::Recording crowded = kova::test::SampleRecording(2000);
  for (size_t i = 0; i < crowded.samples.size(); i += 5) crowded.samples[i].x = 40;  // 400 events

  const struct {
    const char* name;
    const kova::Recording* r;
    int maxEvents;
    std::vector<const char*> seen;
  } cases[] = {
      {"quiet", &quiet, 12, {"No events of the resultant above 2.0 g", "Z g 1.0 1.0 1.000"}},
      {"unscaled", &unscaled, 12, {"counts", "1 G count is unknown", "Z counts 10 10 10.0"}},
      {"crowded", &crowded, 1000, {"more (400 events in all)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const kova::Summary s = kova::Summarize(*c.r, kova::SummaryOptions{});
    const PdfSeen pdf = Make(*c.r, s, kova::Paper::Letter, c.maxEvents);
    EXPECT_TRUE(pdf.info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n")))) << pdf.info.toStdString();
    const QString text = Words(pdf.text);
    for (const char* seen : c.seen)
      EXPECT_TRUE(text.contains(QString::fromUtf8(seen))) << seen << "\n" << text.toStdString();
  }
}

// The logger's items beyond the room on the page: counted, and named in the
// file that holds them only where there is one. An event of 2 h 28 min 30 s
// reads as a person says it, whole in its column.
TEST_F(Report, MoreItemsAndLongEventsReadAsMeant) {
  kova::Recording r = kova::test::SampleRecording(300);
  for (size_t i = 0; i < r.samples.size(); ++i) {
    r.samples[i].localMs = r.samples[0].localMs + 30'000LL * static_cast<int64_t>(i);
    r.samples[i].x = i < 297 ? 40 : 0;
  }
  for (const char* key : {"level", "wait", "buzzer", "hazard", "gravity", "endless", "100hz", "display"}) {
    kova::SetInfo(r.info, key, "1");
  }
  const kova::Summary s = kova::Summarize(r, kova::SummaryOptions{});
  ASSERT_EQ(s.events.size(), 1u);
  ASSERT_EQ(s.events[0].durationMs, 8'910'000);
  for (const std::string& file : {std::string("KOVA0042.logger.json"), std::string()}) {
    SCOPED_TRACE(file);
    const QString text = Words(Make(r, s, kova::Paper::A4, 12, file).text);
    EXPECT_TRUE(text.contains(QStringLiteral("1 2026-12-13 08:00:00.000 2 h 28 min 297"))) << text.toStdString();
    EXPECT_EQ(text.contains(QStringLiteral("more in KOVA0042.logger.json")), !file.empty()) << text.toStdString();
    EXPECT_EQ(text.contains(QRegularExpression(QStringLiteral("… and \\d+ more(?! in)"))), file.empty()) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("in the file")));
  }
}

// The chart's columns keep every extreme: a single spike among thousands of
// samples in one column, the ends of the range, a position outside it, and a
// range of no width.
TEST(ReportChart, ColumnsKeepEveryExtreme) {
  kova::ColumnBins bins(100, 0.0, 72019.0);
  for (int i = 0; i < 72020; ++i) bins.Add(i, i == 36000 ? 9.5 : std::sin(i * 0.01));
  const auto& cols = bins.Columns();
  ASSERT_EQ(cols.size(), 100u);
  int total = 0;
  for (const kova::ColumnExtremes& c : cols) total += c.count;
  EXPECT_EQ(total, 72020);
  const kova::ColumnExtremes& spike = cols[static_cast<size_t>(bins.ColumnOf(36000))];
  EXPECT_EQ(spike.max, 9.5);
  EXPECT_GE(spike.min, -1.0);
  EXPECT_LT(spike.first, 1.0);
  EXPECT_EQ(cols.front().first, 0.0);
  EXPECT_EQ(cols.back().lastPos, 72019.0);  // the range's end belongs to the last column

  const struct {
    double from, to, position;
    int column;
  } cases[] = {{0, 10, -5, 0},  {0, 10, 15, 9}, {0, 10, 10, 9}, {0, 10, 9.99, 9},
               {0, 10, 1.0, 1}, {5, 5, 5, 0},   {5, 5, 7, 0},   {0, 10, std::nan(""), 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(kova::ColumnBins(10, c.from, c.to).ColumnOf(c.position), c.column)
        << c.from << ".." << c.to << " at " << c.position;
  }
}

// kova-report on files: a data file as "保存" writes it gives its report
// beside it; an existing report is kept without --force; a file that is no
// recording is refused with its line and no report; an analysis CSV's report
// names the data file it came from; several files go into a folder.
// With limits the page opens with the verdict and its reasons, draws the
// limits on the chart and lists the temperature's excursions; the mean
// kinetic temperature is the plain formula's over the samples (all 100 ms
// apart). Without limits there is no verdict on the page. kova-report takes
// the limits from a file as kova does.
TEST_F(Report, TheVerdictOpensThePageAndTheLimitsAreDrawn) {
  const kova::Recording r = kova::test::SampleRecording();
  double sum = 0;
  for (const kova::Sample& x : r.samples) sum += std::exp(-10'000 / (x.tempCenti / 100.0 + 273.15));
  const double mkt = 10'000 / -std::log(sum / static_cast<double>(r.samples.size())) - 273.15;
  // Above 30 °C: from the first sample above it to the end, each sample 100 ms.
  const auto firstAbove =
      std::find_if(r.samples.begin(), r.samples.end(), [](const kova::Sample& x) { return x.tempCenti > 3000; });
  const long long secondsAbove = std::llround(static_cast<double>(r.samples.end() - firstAbove) * 0.1);
  const QString above = QStringLiteral("for %1 min %2 s in all, more than the 10 min 00 s allowed:")
                            .arg(secondsAbove / 60)
                            .arg(secondsAbove % 60, 2, 10, QLatin1Char('0'));
  const QString aboveFrom =
      QStringLiteral("1 above %1").arg(QString::fromStdString(kova::LocalText(firstAbove->localMs)));
  kova::SummaryOptions failing;
  failing.limits.shockG = 4.0;  // the one spike of Y, 4.6 g
  failing.limits.lowC = 15;
  failing.limits.highC = 30;
  failing.limits.allowMs = 600'000;
  kova::SummaryOptions passing;
  passing.limits.lowC = 15;
  passing.limits.highC = 40;
  const struct {
    const char* what;
    kova::SummaryOptions options;
    std::vector<const char*> seen, unseen;
  } cases[] = {
      {"failing",
       failing,
       {"FAIL", "Limits: shock 4 g (resultant); temperature 15 to 30 °C, 10 min 00 s outside allowed",
        "1 shock of the resultant above the limit of 4 g, the largest 4.61 g", "Shock limit 4 g", "Limits 15 / 30 °C",
        "Temperature excursions"},
       {"PASS"}},
      {"passing",
       passing,
       {"PASS", "temperature within 15 to 40 °C throughout", "The temperature stayed within"},
       {"FAIL"}},
      {"no limits", {}, {}, {"PASS", "FAIL", "Limits:", "Temperature excursions"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const kova::Summary s = kova::Summarize(r, c.options);
    const QString text = Words(Make(r, s, kova::Paper::A4).text);
    EXPECT_TRUE(text.contains(QStringLiteral("Mean kinetic temperature: %1 °C").arg(mkt, 0, 'f', 2)))
        << text.toStdString();
    for (const char* seen : c.seen)
      EXPECT_TRUE(text.contains(QString::fromUtf8(seen))) << seen << "\n" << text.toStdString();
    for (const char* unseen : c.unseen) EXPECT_FALSE(text.contains(QString::fromUtf8(unseen))) << unseen;
    EXPECT_EQ(text.contains(above), c.options.limits.shockG.has_value()) << above.toStdString() << "\n"
                                                                         << text.toStdString();
    EXPECT_EQ(text.contains(aboveFrom), c.options.limits.shockG.has_value()) << aboveFrom.toStdString() << "\n"
                                                                             << text.toStdString();
  }

  ASSERT_TRUE(Write(Path(QStringLiteral("run.csv")),
                    "Start Year=2026 @1G=10\r\nh\r\n2026/12/13 08:00:00.000, 45,  0, 10, 20.5\r\n"));
  ASSERT_TRUE(Write(Path(QStringLiteral("lab.json")), R"({"shock_limit_g": 4, "temp_limits_c": [null, 25]})"));
  const QString bin = QStringLiteral(KOVA_REPORT_BIN);
  Output o =
      RunProgram(bin, {QStringLiteral("run.csv"), QStringLiteral("--limits"), QStringLiteral("lab.json")}, dir.path());
  EXPECT_EQ(o.code, 0) << o.err.toStdString();
  const QString text = Words(See(Path(QStringLiteral("run.pdf"))).text);
  EXPECT_TRUE(text.contains(QStringLiteral("FAIL"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("(from lab.json)"))) << text.toStdString();
  o = RunProgram(
      bin,
      {QStringLiteral("run.csv"), QStringLiteral("--temp-limits"), QStringLiteral("9,1"), QStringLiteral("--force")},
      dir.path());
  EXPECT_EQ(o.code, 2);
  EXPECT_TRUE(o.err.contains(QStringLiteral("LOW is above HIGH"))) << o.err.toStdString();
}

TEST_F(Report, TheProgramOnDataFiles) {
  const QString bin = QStringLiteral(KOVA_REPORT_BIN);
  const QByteArray data =
      "Start Year=2026 @1G=10\r\n"
      "date time,x(G),y(G),z(G),temperature(C)\r\n"
      "2026/12/13 08:00:00.000,  0,  0, 10, 20.5\r\n"
      "2026/12/13 08:00:00.100, 25,  0, 10, 20.5\r\n"
      "2026/12/13 08:00:00.200,  0,  0, 10, 20.6\r\n";
  ASSERT_TRUE(Write(Path(QStringLiteral("run.csv")), data));

  // The logger's identity beside the data file, as a download leaves it.
  const std::string sha = kova::Sha256Hex(data.toStdString());
  ASSERT_TRUE(Write(Path(QStringLiteral("run.logger.json")),
                    QByteArray::fromStdString(kova::IdentityJson({{"model", "TKS-300"}, {"start_mode", "started"}}, "run.csv", sha))));
  Output o = RunProgram(bin, {QStringLiteral("run.csv")}, dir.path());
  EXPECT_EQ(o.code, 0) << o.err.toStdString();
  // One line, and nothing of the toolkit.
  EXPECT_EQ(o.err, QStringLiteral("run.csv: 3 samples, 1 events -> run.pdf\n"));
  const QByteArray first = Read(Path(QStringLiteral("run.pdf")));
  ASSERT_TRUE(first.startsWith("%PDF"));
  const QString text = Words(See(Path(QStringLiteral("run.pdf"))).text);
  EXPECT_TRUE(text.contains(QStringLiteral("run.csv")));
  EXPECT_TRUE(text.contains(QString::fromStdString(sha)));
  EXPECT_TRUE(text.contains(QStringLiteral("Model TKS-300"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("Start mode started"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QString::fromStdString(kova::ProgramName("kova-report")))) << text.toStdString();

  o = RunProgram(bin, {QStringLiteral("run.csv"), QStringLiteral("--level"), QStringLiteral("3")}, dir.path());
  EXPECT_EQ(o.code, 7);
  EXPECT_TRUE(o.err.contains(QStringLiteral("--force"))) << o.err.toStdString();
  EXPECT_EQ(Read(Path(QStringLiteral("run.pdf"))), first);
  o = RunProgram(bin,
                 {QStringLiteral("run.csv"), QStringLiteral("--level=3"), QStringLiteral("-f"),
                  QStringLiteral("--paper"), QStringLiteral("letter")},
                 dir.path());
  EXPECT_EQ(o.code, 0) << o.err.toStdString();
  EXPECT_TRUE(o.err.contains(QStringLiteral("0 events")));
  EXPECT_TRUE(See(Path(QStringLiteral("run.pdf"))).info.contains(QStringLiteral("612 x 792")));

  // A data line whose X is no number: named by its line and left out; the rest is reported.
  ASSERT_TRUE(Write(Path(QStringLiteral("broken.csv")), data.left(data.indexOf("2026/12/13 08:00:00.100")) +
                                                            "2026/12/13 08:00:00.100,  x,  0, 10, 20.5\r\n"));
  o = RunProgram(bin, {QStringLiteral("broken.csv")}, dir.path());
  EXPECT_EQ(o.code, 0) << o.err.toStdString();
  EXPECT_TRUE(o.err.contains(QStringLiteral("broken.csv: line 4: X, Y and Z are no whole numbers")) &&
              o.err.contains(QStringLiteral("left out")) && o.err.contains(QStringLiteral("1 samples")))
      << o.err.toStdString();
  EXPECT_TRUE(QFile::exists(Path(QStringLiteral("broken.pdf"))));
  // A file that is no recording: refused at its line, and no report.
  ASSERT_TRUE(Write(Path(QStringLiteral("notes.csv")), "shopping list\n"));
  o = RunProgram(bin, {QStringLiteral("notes.csv")}, dir.path());
  EXPECT_EQ(o.code, 6);
  EXPECT_TRUE(o.err.contains(QStringLiteral("notes.csv")) && o.err.contains(QStringLiteral("line 1"))) << o.err.toStdString();
  EXPECT_FALSE(QFile::exists(Path(QStringLiteral("notes.pdf"))));
  EXPECT_EQ(
      RunProgram(bin, {QStringLiteral("run.csv"), QStringLiteral("--paper"), QStringLiteral("a3")}, dir.path()).code,
      2);

  // An analysis CSV made from another data file: that file is the source.
  kova::Recording r = *kova::RecordingFromBytes(data.toStdString()).recording;
  kova::SetInfo(r.info, "source_file", "KOVA0042.csv");
  kova::SetInfo(r.info, "source_sha256", std::string(64, 'a'));
  ASSERT_TRUE(Write(Path(QStringLiteral("run-analysis.csv")),
                    QByteArray::fromStdString(kova::AnalysisCsv(r, {0, "UTC"}))));
  o = RunProgram(bin, {QStringLiteral("run-analysis.csv"), QStringLiteral("-o"), QStringLiteral("out.pdf")},
                 dir.path());
  EXPECT_EQ(o.code, 0) << o.err.toStdString();
  const QString analysis = Words(See(Path(QStringLiteral("out.pdf"))).text);
  EXPECT_TRUE(analysis.contains(QStringLiteral("KOVA0042.csv")));
  EXPECT_TRUE(analysis.contains(QString(64, QLatin1Char('a'))));

  // Several files into a folder: each one tried, the first failure's code returned.
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("reports")));
  o = RunProgram(
      bin, {QStringLiteral("notes.csv"), QStringLiteral("run.csv"), QStringLiteral("-o"), QStringLiteral("reports")},
      dir.path());
  EXPECT_EQ(o.code, 6) << o.err.toStdString();
  EXPECT_TRUE(QFile::exists(Path(QStringLiteral("reports/run.pdf"))));
  EXPECT_FALSE(QFile::exists(Path(QStringLiteral("reports/notes.pdf"))));
  EXPECT_EQ(
      RunProgram(
          bin, {QStringLiteral("run.csv"), QStringLiteral("notes.csv"), QStringLiteral("-o"), QStringLiteral("x.pdf")},
          dir.path())
          .code,
      2);
}

// A report never replaces its input, --force or not, by any name of it; a
// file's name and an argument are shown in messages, never obeyed by the
// terminal.
TEST_F(Report, TheProgramNeverReplacesItsInputAndShowsNamesAsText) {
  const QString bin = QStringLiteral(KOVA_REPORT_BIN);
  const QByteArray data =
      "Start Year=2026 @1G=10\r\ndate time,x(G),y(G),z(G),temperature(C)\r\n"
      "2026/12/13 08:00:00.000,  0,  0, 10, 20.5\r\n";
  ASSERT_TRUE(Write(Path(QStringLiteral("c.csv")), data));
  ASSERT_TRUE(QFile::link(QStringLiteral("c.csv"), Path(QStringLiteral("link.pdf"))));
  ASSERT_EQ(::link(Path(QStringLiteral("c.csv")).toLocal8Bit().constData(),
                   Path(QStringLiteral("hard.pdf")).toLocal8Bit().constData()),
            0);
  for (const char* output : {"c.csv", "./c.csv", "link.pdf", "hard.pdf"}) {
    SCOPED_TRACE(output);
    const Output o = RunProgram(
        bin, {QStringLiteral("c.csv"), QStringLiteral("-o"), QString::fromUtf8(output), QStringLiteral("--force")},
        dir.path());
    EXPECT_EQ(o.code, 7);
    EXPECT_TRUE(
        o.err.contains(QStringLiteral("%1 is the input c.csv itself; a report never replaces its input, --force or not")
                           .arg(QString::fromUtf8(output))))
        << o.err.toStdString();
    EXPECT_EQ(Read(Path(QStringLiteral("c.csv"))), data);
  }
  EXPECT_TRUE(QFileInfo(Path(QStringLiteral("link.pdf"))).isSymLink());

  const QString hostile = QStringLiteral("\x1b]0;owned\x07") + QChar(0x9b) + QStringLiteral("2J");
  for (const QStringList& args : {QStringList{hostile + QStringLiteral(".csv")},
                                  QStringList{QStringLiteral("c.csv"), QStringLiteral("--paper"), hostile}}) {
    const Output o = RunProgram(bin, args, dir.path());
    EXPECT_NE(o.code, 0);
    EXPECT_TRUE(o.err.contains(QStringLiteral("\\u001b]0;owned\\u0007\\u009b2J"))) << o.err.toStdString();
    for (const QChar c : o.err)
      EXPECT_TRUE(c == QLatin1Char('\n') || !kova::IsControlCharacter(c.unicode())) << o.err.toStdString();
  }
}

}  // namespace
