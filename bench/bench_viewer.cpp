// The graph's costs against their yardsticks: loading a data file of 65,500
// lines against pandas doing the same work on the same file (measured in the
// same run, values compared), and one paint against a 16 ms frame, for the
// densest view (every sample inside the window, every curve on) and a
// typical one.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "viewer/chart_painter.h"
#include "viewer/graph_data.h"

namespace {

constexpr int kLines = kova::kHandOverLimit;  // 65,500 lines: 65,493 samples

struct Fixture {
  QString path;
  std::string bytes;
  std::vector<std::string> lines;
  std::string pandasJson;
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

// pandas on the same file doing the same work as the graph's load: read it
// from disk, split it, convert every column (the date-times included) with
// the six column names the lines carry (the file's own header names five).
// Five runs, wall and CPU time each; then the sums of every column over the
// lines the graph reads as samples, to compare values and not just counts.
struct PandasRun {
  std::string json;  // {"wall_s": [...], "cpu_s": [...], "rows": n, "sums": {...}}
  std::map<std::string, long long> sums;
};

std::optional<PandasRun> RunPandas(const QString& path, int firstRow, int endRow) {
  const char* script =
      "import json, sys, time\n"
      "import numpy as np\n"
      "import pandas as pd\n"
      "path, first, end = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])\n"
      "names = ['time', 'x', 'y', 'z', 'temperature', 'fifth']\n"
      "walls, cpus = [], []\n"
      "for _ in range(5):\n"
      "    w, c = time.perf_counter(), time.process_time()\n"
      "    df = pd.read_csv(path, skiprows=2, header=None, names=names)\n"
      "    df['time'] = pd.to_datetime(df['time'], format='%Y/%m/%d %H:%M:%S.%f')\n"
      "    walls.append(time.perf_counter() - w)\n"
      "    cpus.append(time.process_time() - c)\n"
      "s = df.iloc[first:end]\n"
      "day = s['time'].iloc[0].normalize()\n"
      "sums = {'time_ms': int(((s['time'] - day) // pd.Timedelta(milliseconds=1)).sum()),\n"
      "        'x': int(s['x'].sum()), 'y': int(s['y'].sum()), 'z': int(s['z'].sum()),\n"
      "        'temperature': int(np.trunc(s['temperature']).astype('int64').sum()),\n"
      "        'fifth': int(s['fifth'].sum()), 'samples': int(len(s))}\n"
      "print(json.dumps({'wall_s': walls, 'cpu_s': cpus, 'rows': int(len(df)), 'sums': sums}))\n";
  QProcess python;
  python.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral("-c"), QString::fromLatin1(script), path, QString::number(firstRow),
                QString::number(endRow)});
  if (!python.waitForFinished(300'000) || python.exitCode() != 0) {
    std::fprintf(stderr, "pandas: %s\n", python.readAllStandardError().constData());
    return std::nullopt;
  }
  PandasRun run;
  run.json = python.readAllStandardOutput().trimmed().toStdString();
  const QJsonObject sums = QJsonDocument::fromJson(QByteArray::fromStdString(run.json))["sums"].toObject();
  for (auto it = sums.begin(); it != sums.end(); ++it) run.sums[it.key().toStdString()] = it.value().toInteger();
  return run;
}

// The same sums from the graph's columns over its sample lines.
std::map<std::string, long long> ColumnSums(const kova::SampleColumns& c, int lines) {
  std::map<std::string, long long> sums;
  for (int i = kova::kFirstSampleIndex; i < lines - 3; ++i) {
    sums["time_ms"] += c.SampleTime[static_cast<size_t>(i)];
    sums["x"] += c.SampleX[static_cast<size_t>(i)];
    sums["y"] += c.SampleY[static_cast<size_t>(i)];
    sums["z"] += c.SampleZ[static_cast<size_t>(i)];
    sums["temperature"] += c.SampleTemperature[static_cast<size_t>(i)];
    sums["fifth"] += c.SampleRH[static_cast<size_t>(i)];
    ++sums["samples"];
  }
  return sums;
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

// What "FILE" and "グラフ" do with a file: read it, split it into lines, hand
// them over, parse every column (time stamps included). The counterpart of
// the pandas run.
void BM_LoadFile(benchmark::State& state) {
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
  // The load's values against pandas' over the lines the graph reads.
  const auto pandas = RunPandas(fixture.path, kova::kFirstSampleIndex - 2, kLines - 5);
  if (!pandas) return 1;
  const auto ours = ColumnSums(*fixture.columns, kLines);
  if (ours != pandas->sums) {
    std::fprintf(stderr, "the graph's columns and pandas' differ:\n");
    for (const auto& [k, v] : ours) {
      std::fprintf(stderr, "  %-12s graph %lld, pandas %lld\n", k.c_str(), v, pandas->sums.count(k) ? pandas->sums.at(k) : -1);
    }
    return 1;
  }
  std::printf("pandas: %s\n", pandas->json.c_str());
  std::printf("file: %zu bytes, %d lines; graph and pandas agree on the sums of every column over %lld samples\n",
              fixture.bytes.size(), kLines, ours.at("samples"));
  std::fflush(stdout);

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
