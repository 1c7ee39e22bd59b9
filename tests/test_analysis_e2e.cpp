// The analysis CSV and the report from the window: a download from the
// emulated logger saved with the save dialog's further types, and an
// analysis CSV read back with "FILE" that the graph draws as it draws the
// data file it was made of.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <tuple>

#include "analysis/analysis_csv.h"
#include "analysis/download_info.h"
#include "analysis/recording.h"
#include "base/kept_recordings.h"
#include "base/text_file.h"
#include "support/emulator_app.h"
#include "viewer/form2.h"

namespace {

class AnalysisFromTheWindow : public EmulatorApp {
 protected:
  // Saves the data area with the save dialog's type `type` under `path`.
  void SaveAs(const QString& path, int type) {
    ui.saveAnswers.push_back(path);
    ui.saveTypes.push_back(type);
    Form1->Button6->click();
  }
  // The graph's samples after "FILE" of `path` and "グラフ".
  std::vector<std::tuple<int64_t, int, int>> Drawn(const QString& path) {
    ui.openAnswers.push_back(path);
    Form1->Button11->click();
    Form1->Button12->click();
    std::vector<std::tuple<int64_t, int, int>> samples;
    for (int slot = 3; slot <= Form2->ScrollBar1->Max(); ++slot) {
      samples.emplace_back(Form2->SampleTime[slot], Form2->SampleX[slot], Form2->SampleRH[slot]);
    }
    return samples;
  }
};

std::string ReadAll(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return "(missing)";
  const QByteArray b = f.readAll();
  return std::string(b.constData(), static_cast<size_t>(b.size()));
}

std::string Text(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  EXPECT_TRUE(p.waitForFinished(60'000));
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  return p.readAllStandardOutput().toStdString();
}

}  // namespace

TEST_F(AnalysisFromTheWindow, ADownloadSavedAsAnalysisCsvAndReportNamesItsLoggerAndItsDataFile) {
  kova::sim::RecordPlan plan;
  plan.count = 2000;
  plan.hundredths = true;
  plan.fifth = true;  // the fifth value's curve too
  plan.step = std::chrono::milliseconds(500);
  plan.repeat_at = {700};
  plan.start = {2010, 12, 31, 23, 50, 0, 0};
  logger->WithLogger([&](kova::sim::Logger& l) {
    l.options().records = plan;
    l.settings().scale = "02";  // 50 counts make 1 G
  });
  StartLinked();
  Form1->Button30->click();
  ASSERT_TRUE(WaitUntil([] { return !Form1->Session->DownloadActive() && !Form1->Session->ApdComPort1->Open(); }, 60000));
  const std::vector<std::string> listed = Form1->Memo1->Lines();

  QTemporaryDir dir;
  // Before the data file is saved, the analysis CSV names the file "保存" would write;
  // its times take the one offset the person gives.
  ui.inputAnswers.push_back(QStringLiteral("+09:00"));
  SaveAs(dir.filePath(QStringLiteral("first")), 1);
  const std::string first = ReadAll(dir.filePath(QStringLiteral("first.csv")));
  const kova::RecordingRead a = kova::RecordingFromBytes(first);
  ASSERT_TRUE(a.recording) << a.error;
  const kova::RecordingRead fromLines = kova::RecordingFromLines(listed);
  ASSERT_TRUE(fromLines.recording);
  ASSERT_EQ(a.recording->samples.size(), 2000u);
  EXPECT_EQ(a.recording->oneG, 50);
  for (size_t i = 0; i < 2000; ++i) {
    ASSERT_EQ(a.recording->samples[i].localMs, fromLines.recording->samples[i].localMs) << i;
    ASSERT_EQ(a.recording->samples[i].x, fromLines.recording->samples[i].x) << i;
    ASSERT_EQ(a.recording->samples[i].irregular, i == 700) << i;
  }
  const kova::InfoItems& info = a.recording->info;
  EXPECT_EQ(kova::InfoValue(info, "model"), "TKS-300");
  EXPECT_EQ(kova::InfoValue(info, "firmware"), "1.23");
  EXPECT_EQ(kova::InfoValue(info, "id_text"), "KOVA0001");
  EXPECT_EQ(kova::InfoValue(info, "one_g_count"), "50");
  EXPECT_EQ(kova::InfoValue(info, "source_file"), "KOVA" + Form1->Session->Value(kova::Shown::DeviceId).toStdString() + ".csv");
  EXPECT_EQ(kova::InfoValue(info, "source_sha256"), kova::Sha256Hex(kova::LinesBytes(listed)));
  EXPECT_EQ(kova::InfoValue(info, "program"), kova::ProgramName("KOVA-VIEW"));
  EXPECT_EQ(kova::InfoValue(info, "utc_offset"), "+09:00");
  EXPECT_EQ(kova::InfoValue(info, "utc_offset_source").rfind("given as +09:00", 0), 0u);
  const size_t rows = first.find(kova::kAnalysisHeader);
  ASSERT_NE(rows, std::string::npos);
  EXPECT_EQ(QString::fromStdString(first.substr(rows)).count(QStringLiteral("+09:00,")), 2000);

  // Saved as the data file, then as the report: the report names that file.
  SaveAs(dir.filePath(QStringLiteral("trip")), 0);
  const std::string kovaCsv = ReadAll(dir.filePath(QStringLiteral("trip.csv")));
  EXPECT_EQ(kovaCsv, kova::LinesBytes(listed));
  SaveAs(dir.filePath(QStringLiteral("trip")), 2);
  const QString pdf = dir.filePath(QStringLiteral("trip.pdf"));
  ASSERT_EQ(ReadAll(pdf).substr(0, 5), "%PDF-");
  const std::string text = Text(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
  EXPECT_NE(text.find("trip.csv"), std::string::npos) << text;
  EXPECT_NE(text.find(kova::Sha256Hex(kovaCsv)), std::string::npos) << text;
  EXPECT_NE(text.find("TKS-300"), std::string::npos) << text;
  EXPECT_TRUE(ui.messages.size() <= 1u);  // only "時間不整合" of the download

  // The analysis CSV read with "FILE" is drawn as the data file is, the fifth value's curve too.
  const auto fromDataFile = Drawn(dir.filePath(QStringLiteral("trip.csv")));
  const auto fromAnalysis = Drawn(dir.filePath(QStringLiteral("first.csv")));
  ASSERT_GT(fromDataFile.size(), 1900u);
  EXPECT_GT(std::count_if(fromDataFile.begin(), fromDataFile.end(), [](const auto& t) { return std::get<2>(t) != 0; }), 1000);
  EXPECT_TRUE(fromAnalysis == fromDataFile);
  EXPECT_EQ(Form1->Session->ScaleDivisor, 50);
}

// The window's report takes the lab's limits from <Documents>/KOVA-VIEW/limits.json
// and names the file beside its verdict; a limits file it cannot use stops
// the report with the reason, and no report is written.
TEST_F(AnalysisFromTheWindow, TheReportTakesTheLimitsFileWhereTheDocumentationSays) {
  logger->WithLogger([&](kova::sim::Logger& l) { l.options().records.count = 300; });
  StartLinked();
  Form1->Button30->click();
  ASSERT_TRUE(
      WaitUntil([] { return !Form1->Session->DownloadActive() && !Form1->Session->ApdComPort1->Open(); }, 60000));
  const QDir kept(kova::KeptRoot());
  ASSERT_TRUE(kept.mkpath(QStringLiteral(".")));
  QFile limits(kept.filePath(QStringLiteral("limits.json")));
  ASSERT_TRUE(limits.open(QIODevice::WriteOnly));
  limits.write(R"({"shock_limit_g": 5, "temp_limits_c": [-5, 5]})");
  limits.close();

  QTemporaryDir dir;
  SaveAs(dir.filePath(QStringLiteral("trip")), 2);
  const QString pdf = dir.filePath(QStringLiteral("trip.pdf"));
  const std::string text = Text(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
  EXPECT_NE(text.find("FAIL"), std::string::npos) << text;
  EXPECT_NE(text.find("above the limit of 5 g"), std::string::npos) << text;
  EXPECT_NE(text.find("limits.json"), std::string::npos) << text;

  ASSERT_TRUE(limits.open(QIODevice::WriteOnly | QIODevice::Truncate));
  limits.write(R"({"temp_limits": [-5, 5]})");
  limits.close();
  const size_t before = ui.messages.size();
  SaveAs(dir.filePath(QStringLiteral("again")), 2);
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("again.pdf"))));
  ASSERT_GT(ui.messages.size(), before);
  EXPECT_TRUE(ui.messages.back().text.contains(QStringLiteral("\"temp_limits\": no item of a limits file")))
      << ui.messages.back().text.toStdString();
}
