// The graph's costs against their yardsticks: loading and parsing a data file
// of 65,500 lines against pandas' read_csv on the same file (measured in the
// same run), and one paint against a 16 ms frame, for the densest view (every
// sample inside the window, every curve on) and a typical one.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "viewer/chart_painter.h"
#include "viewer/graph_data.h"

namespace {

constexpr int kLines = kova::kHandOverLimit;  // 65,500 lines: 65,493 samples
constexpr double kFrameSeconds = 0.016;

struct Fixture {
  QString path;
  std::string bytes;
  std::vector<std::string> lines;
  double pandasBytesPerSecond = 0;
  std::unique_ptr<kova::SampleColumns> columns = std::make_unique<kova::SampleColumns>();
  QFont font;
};
Fixture* g_fixture = nullptr;

// A download of 65,500 lines: 100 ms samples with noise on X and Y, one G on
// Z, a slowly drifting temperature and a fifth column.
std::string MakeDataFile() {
  std::mt19937 rng(7);
  std::normal_distribution<double> noise(0, 1.3);
  std::string out = "Start Year=2010 @1G=10\r\ndate time,x(G),y(G),z(G),temperature(C)\r\n";
  int64_t t = (22 * 3600 + 50 * 60) * 1000LL;
  double temp = 24.6;
  char line[96];
  for (int k = 2; k < kLines; ++k, t += 100) {
    const int day = 6 + static_cast<int>(t / 86'400'000);
    const int64_t ms = t % 86'400'000;
    temp += noise(rng) * 0.01;
    const int ti = static_cast<int>(std::floor(temp));
    std::snprintf(line, sizeof line, "2010/05/%02d %02d:%02d:%02d.%03d,%3d,%3d,%3d,%3d.%d,%2d\r\n", day,
                  static_cast<int>(ms / 3'600'000), static_cast<int>(ms / 60'000 % 60),
                  static_cast<int>(ms / 1000 % 60), static_cast<int>(ms % 1000),
                  static_cast<int>(std::lround(noise(rng))), static_cast<int>(std::lround(noise(rng))),
                  static_cast<int>(std::lround(10 + noise(rng))), ti, static_cast<int>((temp - ti) * 10),
                  std::max(1, static_cast<int>(5 + std::lround(noise(rng)))));
    out += line;
  }
  return out;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  lines.reserve(kLines);
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      lines.push_back(kova::HandOverLine(text.substr(start, i - start)));
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  if (start < text.size()) lines.push_back(kova::HandOverLine(text.substr(start)));
  return lines;
}

// pandas' read_csv on the same file, best of five, in bytes per second.
double PandasBytesPerSecond(const QString& path) {
  const char* script =
      "import os, sys, time\n"
      "import pandas as pd\n"
      "path = sys.argv[1]\n"
      "best = 1e9\n"
      "for _ in range(5):\n"
      "    t = time.perf_counter()\n"
      "    df = pd.read_csv(path, skiprows=1)\n"
      "    best = min(best, time.perf_counter() - t)\n"
      "assert len(df) == 65498, len(df)\n"
      "print(os.path.getsize(path) / best)\n";
  QProcess python;
  python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(script), path});
  if (!python.waitForFinished(120'000) || python.exitCode() != 0) {
    std::fprintf(stderr, "pandas: %s\n", python.readAllStandardError().constData());
    return 0;
  }
  return python.readAllStandardOutput().trimmed().toDouble();
}

kova::ChartInput Input(int position, kova::TimeScale scale, bool reduce) {
  kova::ChartInput in;
  in.columns = g_fixture->columns.get();
  in.position = position;
  in.maxIndex = kLines - 4;
  in.scale = scale;
  in.font = g_fixture->font;
  in.colours = kova::SystemChartColours();
  in.reduce = reduce;
  return in;
}

void BM_LoadFile(benchmark::State& state) {
  // What "FILE" and "グラフ" do with a file: read, split, hand over, parse.
  for (auto _ : state) {
    QFile f(g_fixture->path);
    if (!f.open(QIODevice::ReadOnly)) state.SkipWithError("cannot open the data file");
    const QByteArray bytes = f.readAll();
    const std::vector<std::string> lines = SplitLines(bytes.toStdString());
    const kova::SampleParse r = kova::ParseSampleLines(lines, static_cast<int>(lines.size()), *g_fixture->columns);
    benchmark::DoNotOptimize(r.samplesRead);
  }
  const double bytes = static_cast<double>(g_fixture->bytes.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_LoadFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ParseSampleLines(benchmark::State& state) {
  for (auto _ : state) {
    const kova::SampleParse r = kova::ParseSampleLines(g_fixture->lines, kLines, *g_fixture->columns);
    benchmark::DoNotOptimize(r.samplesRead);
  }
  const double bytes = static_cast<double>(g_fixture->bytes.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ParseSampleLines)->Unit(benchmark::kMillisecond)->UseRealTime();

void Paint(benchmark::State& state, const kova::ChartInput& in) {
  QImage image(800, 550, QImage::Format_ARGB32_Premultiplied);
  kova::ChartResult r;
  for (auto _ : state) {
    QPainter p(&image);
    r = kova::DrawChart(p, in);
  }
  state.counters["samples"] = r.endIndex - r.startIndex;
  state.counters["strokes"] = r.strokesDrawn;
  state.counters["lines_drawn"] = r.linesDrawn;
}

// "10分" (15 s a pixel): the 65,493 samples of 100 ms span 437 pixels around
// the cursor in the middle of the data.
void BM_PaintDensest(benchmark::State& state) { Paint(state, Input(kLines / 2, {1, 10, 1500}, true)); }
BENCHMARK(BM_PaintDensest)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PaintDensestEveryStroke(benchmark::State& state) { Paint(state, Input(kLines / 2, {1, 10, 1500}, false)); }
BENCHMARK(BM_PaintDensestEveryStroke)->Unit(benchmark::kMillisecond)->UseRealTime();

// "10秒" (0.25 s a pixel): about 3,000 samples in view, a few to a column.
void BM_PaintTypical(benchmark::State& state) { Paint(state, Input(kLines / 2, {1, 10, 25}, true)); }
BENCHMARK(BM_PaintTypical)->Unit(benchmark::kMillisecond)->UseRealTime();

// Prints the ratios once more under the table.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) runs_.push_back(r);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const double pandas = g_fixture->pandasBytesPerSecond / 1e6;
    std::printf("\nfile: %zu bytes, %d lines; pandas read_csv: %.1f MB/s\n", g_fixture->bytes.size(), kLines, pandas);
    for (const Run& r : runs_) {
      // With repetitions: the mean and the median, not the spread.
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "mean" && r.aggregate_name != "median") continue;
      const double seconds = r.GetAdjustedRealTime() / 1e3;  // reported in ms
      const std::string name = r.benchmark_name();
      if (name.find("Paint") != std::string::npos) {
        std::printf("%-30s %7.2f ms = %.2f x a 16 ms frame\n", name.c_str(), seconds * 1e3, seconds / kFrameSeconds);
      } else {
        const double mbps = static_cast<double>(g_fixture->bytes.size()) / seconds / 1e6;
        std::printf("%-30s %7.1f MB/s = %.2f x pandas\n", name.c_str(), mbps, mbps / pandas);
      }
    }
  }

 private:
  std::vector<Run> runs_;
};

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QFont::insertSubstitutions(QStringLiteral("ＭＳ Ｐゴシック"),
                             {QStringLiteral("Noto Sans CJK JP"), QStringLiteral("Noto Sans JP")});
  benchmark::Initialize(&argc, argv);

  Fixture fixture;
  g_fixture = &fixture;
  QTemporaryDir dir;
  fixture.path = dir.filePath(QStringLiteral("KOVA-bench.csv"));
  fixture.bytes = MakeDataFile();
  {
    QFile f(fixture.path);
    if (!f.open(QIODevice::WriteOnly)) return 1;
    f.write(fixture.bytes.data(), static_cast<qint64>(fixture.bytes.size()));
  }
  fixture.lines = SplitLines(fixture.bytes);
  fixture.font = QFont(QStringLiteral("ＭＳ Ｐゴシック"));
  fixture.font.setPixelSize(12);
  const kova::SampleParse parsed =
      kova::ParseSampleLines(fixture.lines, static_cast<int>(fixture.lines.size()), *fixture.columns);
  if (!parsed.ok || parsed.samplesRead != kLines - 6) {
    std::fprintf(stderr, "the generated data set does not parse\n");
    return 1;
  }
  fixture.pandasBytesPerSecond = PandasBytesPerSecond(fixture.path);
  if (fixture.pandasBytesPerSecond <= 0) return 1;

  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
