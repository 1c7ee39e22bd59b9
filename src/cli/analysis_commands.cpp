#include "cli/analysis_commands.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimeZone>
#include <algorithm>
#include <cmath>
#include <future>
#include <limits>

#include "analysis/analysis_csv.h"
#include "analysis/download_info.h"
#include "analysis/summary.h"
#include "base/text_file.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/files.h"
#include "cli/terminal.h"
#include "cli/texts.h"
#include "platform/file_access.h"

namespace kova::cli {

namespace {

// A download of 72,020 records is about 4 MB as a data file, 6 MB as an analysis CSV.
constexpr size_t kMaxRecordingBytes = size_t{256} << 20;

Failure NoRecording(const QString& file, const kova::RecordingRead& r) {
  return {kExitTransfer, T("%1: no recording of the logger: %2", "%1: ロガーの記録ではありません: %2")
                             .arg(QDir::toNativeSeparators(file), QString::fromStdString(r.error))};
}

// The 1 G count the data tell, or --one-g; a failure when neither does.
void NeedOneG(kova::Recording& r, const Options& o, const QString& file) {
  if (o.oneG > 0) {
    r.oneG = o.oneG;
    kova::SetInfo(r.info, "one_g_count", std::to_string(o.oneG));
  }
  if (r.oneG <= 0) {
    throw Failure{kExitUsage, T("%1 does not tell its 1 G count (no \"@1G=\" in its first line): give it with --one-g N",
                                "%1 には 1G のカウントがありません (1 行目に \"@1G=\" がない)。--one-g N で指定してください")
                                  .arg(QDir::toNativeSeparators(file))};
  }
}

struct ReadFile {
  QString path;
  std::string bytes;
  kova::Recording recording;
};

ReadFile Read(const std::string& name) {
  ReadFile f;
  f.path = QString::fromStdString(name);
  kova::TextHead head;
  try {
    head = kova::ReadTextHead(f.path, {kMaxRecordingBytes, std::numeric_limits<int>::max()});
  } catch (const std::exception& e) {
    throw Failure{kExitFile, Localized(QString::fromUtf8(e.what()))};
  }
  if (head.cut) {
    throw Failure{kExitFile, T("%1 is larger than %2 MB: no recording of the logger", "%1 は %2 MB を超えています。ロガーの記録ではありません")
                                 .arg(QDir::toNativeSeparators(f.path))
                                 .arg(kMaxRecordingBytes >> 20)};
  }
  f.bytes = std::move(head.bytes);
  // The digest on the other core while the text is read.
  std::future<std::string> digest =
      std::async(std::launch::async, [bytes = std::string_view(f.bytes)] { return kova::Sha256Hex(bytes); });
  kova::RecordingRead read = kova::RecordingFromBytes(f.bytes);
  const std::string sha256 = digest.get();
  if (!read.recording) throw NoRecording(f.path, read);
  f.recording = std::move(*read.recording);
  if (!f.recording.fromAnalysis) {
    // The source first, then what the file told.
    kova::InfoItems info;
    kova::SetInfo(info, "source_file", QFileInfo(f.path).fileName().toStdString());
    kova::SetInfo(info, "source_sha256", sha256);
    for (auto& item : f.recording.info) info.push_back(std::move(item));
    f.recording.info = std::move(info);
  }
  return f;
}

QString ReportProgram() {
#ifdef _WIN32
  const QString name = QStringLiteral("kova-report.exe");
#else
  const QString name = QStringLiteral("kova-report");
#endif
  const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(name);
  if (QFileInfo(beside).isExecutable()) return beside;
  return QStandardPaths::findExecutable(QStringLiteral("kova-report"));
}

QStringList ReportOptions(const Options& o) {
  return {QStringLiteral("--paper"), QString::fromStdString(o.paper), QStringLiteral("--level"), QString::number(o.level),
          QStringLiteral("--above"), QString::number(o.above),        QStringLiteral("--below"), QString::number(o.below)};
}

kova::SummaryOptions SummaryOptionsOf(const Options& o) {
  kova::SummaryOptions s;
  s.levelG = o.level;
  s.aboveC = o.above;
  s.belowC = o.below;
  return s;
}

QString G(double counts, int oneG, int decimals) { return QString::fromStdString(kova::GText(counts, oneG, decimals)); }
QString Exact(double counts, int oneG) {
  return QString::fromStdString(kova::GText(static_cast<int64_t>(counts), oneG));
}
QString Local(int64_t ms) { return QString::fromStdString(kova::LocalText(ms)); }
QString Duration(int64_t ms) { return QString::fromStdString(kova::DurationText(ms)); }
QString Centi(int centi) { return QString::fromStdString(kova::CentiText(centi)); }

void PrintTable(const std::vector<QStringList>& rows) {
  std::vector<int> widths;
  for (const QStringList& r : rows) {
    widths.resize(std::max(widths.size(), static_cast<size_t>(r.size())));
    for (qsizetype c = 0; c < r.size(); ++c) widths[c] = std::max(widths[c], DisplayWidth(r[c]));
  }
  for (const QStringList& r : rows) {
    QString line;
    for (qsizetype c = 0; c < r.size(); ++c) line += c + 1 == r.size() ? r[c] : PadRight(r[c], widths[c] + 2);
    while (line.endsWith(QLatin1Char(' '))) line.chop(1);
    Out(line + QLatin1Char('\n'));
  }
}

void PrintSummary(const QString& file, const kova::Recording& rec, const kova::Summary& s, int maxEvents) {
  const int g = s.oneG;
  const QString unit = g > 0 ? QStringLiteral("g") : T("counts", "カウント");
  Out(QStringLiteral("%1\n").arg(QDir::toNativeSeparators(file)));
  Out(T("  %1 samples, %2 to %3 (%4); 1 G = %5 counts\n", "  サンプル %1 件、%2 から %3 (%4)。1G = %5 カウント\n")
          .arg(s.samples)
          .arg(Local(s.firstMs), Local(s.lastMs), Duration(s.spanMs))
          .arg(g > 0 ? QString::number(g) : QStringLiteral("?")));
  Out(T("  irregular samples %1; gaps %2 (%3 in all, longest step %4; typical step %5)\n",
        "  時間不整合 %1 件。欠落 %2 か所 (計 %3、最長の間隔 %4。通常の間隔 %5)\n")
          .arg(s.irregular)
          .arg(s.gaps)
          .arg(Duration(s.gapMs), Duration(s.longestGapMs), Duration(s.typicalStepMs)));
  std::vector<QStringList> rows{{QString(), QStringLiteral("min"), QStringLiteral("max"), QStringLiteral("mean"),
                                 QStringLiteral("rms"), QStringLiteral("peak"), QStringLiteral("peak at")}};
  const struct {
    const char* name;
    const kova::AxisSummary& a;
    bool exact;
  } axes[] = {{"x", s.x, true}, {"y", s.y, true}, {"z", s.z, true}, {"resultant", s.r, false}};
  for (const auto& ax : axes) {
    const QString min = ax.exact ? Exact(ax.a.min, g) : G(ax.a.min, g, 4);
    const QString max = ax.exact ? Exact(ax.a.max, g) : G(ax.a.max, g, 4);
    const QString peak = ax.exact ? Exact(ax.a.peak, g) : G(ax.a.peak, g, 4);
    rows.push_back({QStringLiteral("%1 (%2)").arg(QLatin1String(ax.name), unit), min, max, G(ax.a.mean, g, 4),
                    G(ax.a.rms, g, 4), peak,
                    ax.a.peakIndex >= 0 ? Local(rec.samples[static_cast<size_t>(ax.a.peakIndex)].localMs) : QString()});
  }
  if (s.haveTemp) {
    rows.push_back({T("temperature (°C)", "温度 (°C)"), Centi(s.tempMinCenti), Centi(s.tempMaxCenti),
                    QString::number(s.tempMean, 'f', 2), QString(), QString(), QString()});
  }
  PrintTable(rows);
  if (s.haveTemp) {
    Out(T("  above %1 °C: %2; below %3 °C: %4\n", "  %1 °C 超: %2、%3 °C 未満: %4\n")
            .arg(s.options.aboveC)
            .arg(Duration(s.msAbove))
            .arg(s.options.belowC)
            .arg(Duration(s.msBelow)));
  }
  if (g <= 0) {
    Out(T("  events: none without the 1 G count (give it with --one-g N)\n", "  イベント: 1G のカウントがないため求めていません (--one-g N で指定)\n"));
    return;
  }
  Out(T("  events above %1 %2: %3\n", "  %1 %2 を超えたイベント: %3 件\n")
          .arg(s.options.levelG)
          .arg(unit)
          .arg(s.events.size()));
  if (s.events.empty()) return;
  std::vector<QStringList> ev{{QStringLiteral("  #"), T("start", "開始"), T("duration", "継続"), T("samples", "件数"),
                               QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z"), T("resultant", "合成")}};
  const size_t shown = std::min(s.events.size(), static_cast<size_t>(std::max(maxEvents, 0)));
  for (size_t k = 0; k < shown; ++k) {
    const kova::Event& e = s.events[k];
    ev.push_back({QStringLiteral("  %1").arg(k + 1), Local(e.startMs), Duration(e.durationMs), QString::number(e.samples),
                  Exact(e.peakX, g), Exact(e.peakY, g), Exact(e.peakZ, g), G(e.peakR, g, 4)});
  }
  PrintTable(ev);
  if (shown < s.events.size()) {
    Out(T("  ... and %1 more\n", "  ... ほか %1 件\n").arg(s.events.size() - shown));
  }
}

double Rounded(double v) { return std::round(v * 1e6) / 1e6; }

QJsonObject AxisJson(const kova::AxisSummary& a, const kova::Recording& rec, int g, bool exact) {
  auto value = [&](double counts) {
    return exact ? QJsonValue(QString::fromStdString(kova::GText(static_cast<int64_t>(counts), g)).toDouble())
                 : QJsonValue(Rounded(g > 0 ? counts / g : counts));
  };
  QJsonObject o;
  o[QStringLiteral("min")] = value(a.min);
  o[QStringLiteral("max")] = value(a.max);
  o[QStringLiteral("mean")] = Rounded(g > 0 ? a.mean / g : a.mean);
  o[QStringLiteral("rms")] = Rounded(g > 0 ? a.rms / g : a.rms);
  o[QStringLiteral("peak")] = value(a.peak);
  o[QStringLiteral("peak_time")] =
      a.peakIndex >= 0 ? QJsonValue(Local(rec.samples[static_cast<size_t>(a.peakIndex)].localMs)) : QJsonValue();
  return o;
}

QJsonObject SummaryJson(const QString& file, const kova::Recording& rec, const kova::Summary& s) {
  const int g = s.oneG;
  QJsonObject o;
  o[QStringLiteral("file")] = QDir::toNativeSeparators(file);
  o[QStringLiteral("one_g_count")] = g;
  o[QStringLiteral("unit")] = g > 0 ? QStringLiteral("g") : QStringLiteral("counts");
  o[QStringLiteral("samples")] = s.samples;
  o[QStringLiteral("first")] = Local(s.firstMs);
  o[QStringLiteral("last")] = Local(s.lastMs);
  o[QStringLiteral("span_s")] = static_cast<double>(s.spanMs) / 1000.0;
  o[QStringLiteral("irregular")] = s.irregular;
  o[QStringLiteral("typical_step_s")] = static_cast<double>(s.typicalStepMs) / 1000.0;
  o[QStringLiteral("gaps")] = s.gaps;
  o[QStringLiteral("gap_s")] = static_cast<double>(s.gapMs) / 1000.0;
  o[QStringLiteral("x")] = AxisJson(s.x, rec, g, true);
  o[QStringLiteral("y")] = AxisJson(s.y, rec, g, true);
  o[QStringLiteral("z")] = AxisJson(s.z, rec, g, true);
  o[QStringLiteral("resultant")] = AxisJson(s.r, rec, g, false);
  if (s.haveTemp) {
    QJsonObject t;
    t[QStringLiteral("min")] = s.tempMinCenti / 100.0;
    t[QStringLiteral("max")] = s.tempMaxCenti / 100.0;
    t[QStringLiteral("mean")] = Rounded(s.tempMean);
    t[QStringLiteral("above")] = s.options.aboveC;
    t[QStringLiteral("above_s")] = static_cast<double>(s.msAbove) / 1000.0;
    t[QStringLiteral("below")] = s.options.belowC;
    t[QStringLiteral("below_s")] = static_cast<double>(s.msBelow) / 1000.0;
    o[QStringLiteral("temperature_c")] = t;
  }
  o[QStringLiteral("level")] = s.options.levelG;
  QJsonArray events;
  for (const kova::Event& e : s.events) {
    QJsonObject j;
    j[QStringLiteral("start")] = Local(e.startMs);
    j[QStringLiteral("duration_s")] = static_cast<double>(e.durationMs) / 1000.0;
    j[QStringLiteral("samples")] = e.samples;
    j[QStringLiteral("peak_x")] = g > 0 ? static_cast<double>(e.peakX) / g : e.peakX;
    j[QStringLiteral("peak_y")] = g > 0 ? static_cast<double>(e.peakY) / g : e.peakY;
    j[QStringLiteral("peak_z")] = g > 0 ? static_cast<double>(e.peakZ) / g : e.peakZ;
    j[QStringLiteral("peak_resultant")] = Rounded(g > 0 ? e.peakR / g : e.peakR);
    events.append(j);
  }
  o[QStringLiteral("events")] = events;
  return o;
}

}  // namespace

DataFormat FormatOf(const std::string& name) {
  if (name == "analysis") return DataFormat::Analysis;
  if (name == "report") return DataFormat::Report;
  return DataFormat::Kova;
}

QString ProposedName(const QString& stem, DataFormat f) {
  return f == DataFormat::Analysis ? stem + QStringLiteral("-analysis") : stem;
}

QString ExtensionOf(DataFormat f) { return f == DataFormat::Report ? QStringLiteral(".pdf") : QStringLiteral(".csv"); }

QString ReportProgramOrFailure() {
  const QString program = ReportProgram();
  if (program.isEmpty()) {
    throw Failure{kExitFailed, T("the PDF report needs kova-report, which is neither beside kova nor on the PATH",
                                 "PDF レポートには kova-report が必要ですが、kova と同じフォルダーにも PATH にもありません")};
  }
  return program;
}

std::string ReportBytes(const std::string& analysisCsv, const Options& o) {
  const QString program = ReportProgramOrFailure();
  QTemporaryDir dir;
  if (!dir.isValid()) throw Failure{kExitFile, T("no temporary folder for the report", "レポート用の一時フォルダーを作れません")};
  const QString data = dir.filePath(QStringLiteral("data.csv"));
  const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
  if (!kova::ReplaceFileWith(kova::SystemPath(data), analysisCsv).Ok()) {
    throw Failure{kExitFile, T("no temporary file for the report", "レポート用の一時ファイルを書けません")};
  }
  QProcess p;
  p.start(program, QStringList{data, QStringLiteral("-o"), pdf, QStringLiteral("--force")} + ReportOptions(o));
  if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    throw Failure{p.exitCode() > 0 ? p.exitCode() : kExitFailed,
                  T("the report could not be made: %1", "レポートを作れません: %1")
                      .arg(QString::fromUtf8(p.readAllStandardError()).trimmed())};
  }
  QFile f(pdf);
  if (!f.open(QIODevice::ReadOnly)) throw Failure{kExitFile, T("the report was not written", "レポートが書かれていません")};
  const QByteArray bytes = f.readAll();
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

std::string DataBytes(const Options& o, const std::vector<std::string>& lines, const kova::InfoItems& sessionInfo,
                      const QString& sourceName) {
  const DataFormat format = FormatOf(o.format);
  const std::string kovaCsv = kova::LinesBytes(lines);
  if (format == DataFormat::Kova) return kovaCsv;
  kova::RecordingRead read = kova::RecordingFromLines(lines);
  if (!read.recording) throw NoRecording(sourceName, read);
  kova::Recording& r = *read.recording;
  kova::InfoItems info;
  kova::AddSource(info, sourceName.toStdString(), kovaCsv);
  for (const auto& [k, v] : sessionInfo) kova::SetInfo(info, k, v);
  for (const auto& [k, v] : r.info) kova::SetInfo(info, k, v);
  r.info = std::move(info);
  NeedOneG(r, o, sourceName);
  const std::string csv = kova::AnalysisCsv(r, QTimeZone::systemTimeZone());
  return format == DataFormat::Analysis ? csv : ReportBytes(csv, o);
}

int RunConvert(const Options& o) {
  const DataFormat format = o.format.empty() ? DataFormat::Analysis : FormatOf(o.format);
  if (format == DataFormat::Kova) {
    throw Failure{kExitUsage, T("convert makes --format analysis or report", "convert は --format analysis か report です")};
  }
  if (o.output == "-" && o.files.size() > 1) {
    throw Failure{kExitUsage, T("-o - takes one file", "-o - はファイル 1 つだけです")};
  }
  const bool folder = !o.output.empty() && o.output != "-" && (o.files.size() > 1 || QFileInfo(QString::fromStdString(o.output)).isDir());
  if (folder && !QFileInfo(QString::fromStdString(o.output)).isDir()) {
    throw Failure{kExitFile, T("%1 is no folder", "%1 はフォルダーではありません").arg(QString::fromStdString(o.output))};
  }
  int exit = kExitOk;
  for (const std::string& name : o.files) {
    try {
      ReadFile f = Read(name);
      NeedOneG(f.recording, o, f.path);
      kova::AddOrigin(f.recording.info, kova::ProgramName("kova"), "converted_at");
      const QFileInfo in(f.path);
      const QString stem = in.completeBaseName();
      const QString proposed = ProposedName(stem, format) + ExtensionOf(format);
      Target target;
      if (o.output == "-") {
        target.toStdout = true;
      } else if (folder) {
        target.path = QDir(QString::fromStdString(o.output)).filePath(proposed);
      } else if (!o.output.empty()) {
        target.path = QString::fromStdString(o.output);
      } else {
        target.path = in.path() == QLatin1String(".") ? proposed : in.dir().filePath(proposed);
      }
      CheckNotInput(target, o.files);
      CheckFree(target, o.force);
      const std::string csv = kova::AnalysisCsv(f.recording, QTimeZone::systemTimeZone());
      const QString written = WriteBytes(target, format == DataFormat::Analysis ? csv : ReportBytes(csv, o), o.force);
      if (!o.quiet) {
        Err(T("%1: %2 samples -> %3", "%1: サンプル %2 件 -> %3")
                .arg(QDir::toNativeSeparators(f.path))
                .arg(f.recording.samples.size())
                .arg(written));
      }
    } catch (const Failure& failure) {
      // The other files are still converted; the first failure's code is the exit code.
      Err(QStringLiteral("kova: ") + failure.text);
      if (exit == kExitOk) exit = failure.code;
    }
  }
  return exit;
}

int RunSummary(const Options& o) {
  int exit = kExitOk;
  QJsonArray all;
  bool first = true;
  for (const std::string& name : o.files) {
    try {
      ReadFile f = Read(name);
      if (o.oneG > 0) f.recording.oneG = o.oneG;
      const kova::Summary s = kova::Summarize(f.recording, SummaryOptionsOf(o));
      if (o.json) {
        all.append(SummaryJson(f.path, f.recording, s));
      } else {
        if (!first) Out(QStringLiteral("\n"));
        PrintSummary(f.path, f.recording, s, o.events);
      }
      first = false;
    } catch (const Failure& failure) {
      Err(QStringLiteral("kova: ") + failure.text);
      if (exit == kExitOk) exit = failure.code;
    }
  }
  if (o.json) {
    const QJsonDocument doc = o.files.size() == 1 && !all.isEmpty() ? QJsonDocument(all[0].toObject()) : QJsonDocument(all);
    Out(QString::fromUtf8(doc.toJson(QJsonDocument::Indented)));
  }
  return exit;
}

}  // namespace kova::cli
