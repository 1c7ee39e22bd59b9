// The window's "FILE" on an analysis CSV of many distinct "# " items, the
// file that took a reader that looks each item up among those before it
// minutes: 140,000 items (1.8 MB; "FILE" reads 150,000 lines at most) and
// half as many, so that the ratio of the two times shows whether the time
// is in proportion to the file.
// Counters: mb (the file's size), peak_mb (the process's largest resident
// set so far, the window included).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QApplication>
#include <QFile>
#include <string>

#include "app/form1.h"
#include "app/program.h"
#include "window_bench.h"

namespace {

// An analysis CSV with `items` distinct "# key: value" lines and ten rows.
std::string ManyItems(int items) {
  std::string csv = "\xEF\xBB\xBF# format: KOVA analysis CSV 2\n# one_g_count: 64\n";
  for (int k = 0; k < items; ++k) csv += "# k" + std::to_string(k) + ": v\n";
  csv += "time,elapsed_s,x_g,y_g,z_g,resultant_g,dynamic_g,temperature_c,irregular\n";
  for (int k = 0; k < 10; ++k) csv += "2010-01-01T00:00:0" + std::to_string(k) + ".000+00:00,0,0,0,1,1,0,25.0,0\n";
  return csv;
}

void FileOfManyItems(benchmark::State& state) {
  QuietSetting quiet;
  const QString path = quiet.folder.filePath(QStringLiteral("items.csv"));
  const std::string csv = ManyItems(static_cast<int>(state.range(0)));
  {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(csv.data(), static_cast<qint64>(csv.size())) != static_cast<qint64>(csv.size())) {
      state.SkipWithError("the file could not be written");
      return;
    }
  }
  {
    Program program;
    for (auto _ : state) {
      Form1->LoadDataFile(path);
      if (Form1->Memo1->Count() != 12 || quiet.ui.messages != 0) state.SkipWithError("the file was not read");
    }
  }
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  state.counters["mb"] = static_cast<double>(csv.size()) / (1 << 20);
  state.counters["peak_mb"] = static_cast<double>(u.ru_maxrss) / 1024;
}
BENCHMARK(FileOfManyItems)->Arg(70'000)->Arg(140'000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return RunWindowBenchmarks(argc, argv); }
