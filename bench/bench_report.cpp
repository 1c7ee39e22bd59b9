// The one-page report against its goal of well under a second, for a full
// download of 72,020 samples:
//   Report         the summary and the PDF in this process (fonts loaded once
//                  before), as the window or a script would make many;
//   ReportProgram  kova-report as a person runs it on the data file: the
//                  process from its start to its exit (read, parse, summary,
//                  PDF, file written).
// At the end a line per benchmark: min and median of every timed run and
// the goal's ratio to the median.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "analysis/recording.h"
#include "analysis/summary.h"
#include "report/report_writer.h"
#include "support/sample_recording.h"

namespace {

constexpr double kGoalSeconds = 1.0;

std::map<std::string, std::vector<double>> g_seconds;

void BM_Report(benchmark::State& state) {
  const kova::Recording r = kova::test::SampleRecording();
  size_t bytes = 0;
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    const kova::Summary s = kova::Summarize(r, kova::SummaryOptions{});
    kova::ReportInput in;
    in.recording = &r;
    in.summary = &s;
    in.sourceName = "KOVA0042.csv";
    in.sourceSha256 = std::string(64, '0');
    const QByteArray pdf = kova::ReportPdf(in);
    g_seconds["Report"].push_back(static_cast<double>(clock.nsecsElapsed()) * 1e-9);
    bytes = static_cast<size_t>(pdf.size());
    benchmark::DoNotOptimize(pdf.constData());
  }
  state.counters["samples"] = kova::test::kSampleCount;
  state.counters["pdf_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Report)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_ReportProgram(benchmark::State& state) {
  QTemporaryDir dir;
  const QString data = dir.filePath(QStringLiteral("KOVA0042.csv"));
  {
    std::string bytes;
    for (const std::string& line : kova::DataSetLines(kova::test::SampleRecording())) bytes += line + "\r\n";
    QFile f(data);
    if (!f.open(QIODevice::WriteOnly) ||
        f.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())) {
      state.SkipWithError("the data file could not be written");
      return;
    }
  }
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    QProcess p;
    p.start(QStringLiteral(KOVA_REPORT_BIN), {data, QStringLiteral("--force")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
      state.SkipWithError("kova-report failed");
      return;
    }
    g_seconds["ReportProgram"].push_back(static_cast<double>(clock.nsecsElapsed()) * 1e-9);
  }
  state.counters["samples"] = kova::test::kSampleCount;
}
BENCHMARK(BM_ReportProgram)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  {
    // Fonts are found and loaded once per process: not part of a report.
    const kova::Recording r = kova::test::SampleRecording(10);
    const kova::Summary s = kova::Summarize(r, kova::SummaryOptions{});
    kova::ReportInput in;
    in.recording = &r;
    in.summary = &s;
    kova::ReportPdf(in);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (auto& [name, seconds] : g_seconds) {
    std::sort(seconds.begin(), seconds.end());
    const size_t n = seconds.size();
    const double median = n % 2 ? seconds[n / 2] : (seconds[n / 2 - 1] + seconds[n / 2]) / 2;
    std::printf("%s of %d samples: min %.1f ms, median %.1f ms over %zu runs: %.1f x under the %.0f s goal\n",
                name.c_str(), kova::test::kSampleCount, seconds.front() * 1e3, median * 1e3, seconds.size(),
                kGoalSeconds / median, kGoalSeconds);
  }
  return 0;
}
