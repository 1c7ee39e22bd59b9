/*
 * Implements the command line's analysis side. It reads recordings from data files or analysis
 * CSVs, converts them into analysis CSVs or PDF reports, summarises them as text, JSON or a table,
 * and writes a download's data file with its identity, analysis and report files. Read parses a
 * file and gives it a key, so that SameRecordings can drop a recording given twice before convert
 * or summary uses it. Option checks raise Failure with a usage or file exit code. A failure for
 * one file is told on standard error and only the first one's code becomes the exit code, while
 * the remaining files go on. PDFs come from the separate kova-report program, run on a temporary
 * analysis CSV.
 */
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
#include <functional>
#include <future>
#include <limits>
#include <optional>

#include "analysis/analysis_csv.h"
#include "analysis/download_info.h"
#include "analysis/recording_table.h"
#include "analysis/summary.h"
#include "analysis/utc_offset.h"
#include "analysis/verdict.h"
#include "base/kept_recordings.h"
#include "base/text_file.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/limit_options.h"
#include "cli/terminal.h"
#include "cli/texts.h"
#include "platform/file_access.h"

namespace kova::cli {

namespace {

QString Native(const QString& path) { return QDir::toNativeSeparators(path); }
QString Q(const std::string& s) { return QString::fromStdString(s); }

// A Failure whose exit code is kExitUsage.
Failure Usage(const QString& text) { return {kExitUsage, text}; }

// The parser's own reason, under the transfer exit code.
Failure NoRecording(const QString& file, const kova::RecordingRead& r) {
  return {kExitTransfer, T("%1: no recording of the logger: %2", "%1: ロガーの記録ではありません: %2").arg(Native(file), Q(r.error))};
}

// The 1 G count --one-g gives, else the data's. A first line whose "@1G="
// is no count is refused, by convert, summary and kova-report alike.
void TakeOneG(kova::Recording& r, const Options& o, const QString& file) {
  // A positive --one-g overrides the data's count and is also written into the info as
  // one_g_count, so outputs made from the recording carry it.
  if (o.oneG > 0) {
    r.oneG = o.oneG;
    kova::SetInfo(r.info, "one_g_count", std::to_string(o.oneG));
    return;
  }
  // A faulty count in the data matters only when --one-g does not replace it.
  if (!r.oneGFault.empty()) {
    throw Failure{kExitTransfer, T("%1: %2: give the true count with --one-g N",
                                   "%1: %2: 正しいカウントを --one-g N で指定してください")
                                     .arg(Native(file), Q(r.oneGFault))};
  }
}

// The 1 G count the data tell, or --one-g; a failure when neither does.
void NeedOneG(kova::Recording& r, const Options& o, const QString& file) {
  TakeOneG(r, o, file);
  // Zero or less after TakeOneG means that neither the data nor --one-g gave a count.
  if (r.oneG <= 0) {
    throw Failure{kExitUsage, T("%1 does not tell its 1 G count (no \"@1G=\" in its first line): give it with --one-g N",
                                "%1 には 1G のカウントがありません (1 行目に \"@1G=\" がない)。--one-g N で指定してください")
                                  .arg(Native(file))};
  }
}

kova::OffsetChoice OffsetChoiceOf(const Options& o) {
  kova::OffsetChoice c;
  // --utc-offset and --tz are refused together before either is parsed.
  if (!o.utcOffset.empty() && !o.timeZone.empty()) {
    throw Usage(T("give --utc-offset or --tz, not both", "--utc-offset と --tz はどちらか一方です"));
  }
  if (!o.utcOffset.empty()) {
    // An empty result means the text is no offset, or one beyond the allowed range.
    c.seconds = kova::ParseUtcOffset(o.utcOffset);
    if (!c.seconds) {
      throw Usage(T("--utc-offset %1: no UTC offset (give it as +09:00 or -05:30, at most 18 hours)",
                    "--utc-offset %1: UTC オフセットではありません (+09:00 や -05:30 の形、18 時間まで)")
                      .arg(Q(o.utcOffset)));
    }
  }
  if (!o.timeZone.empty()) {
    // The zone is looked up by its IANA name in this computer's zone database; an unknown name
    // gives an invalid zone.
    c.zone = QTimeZone(QByteArray::fromStdString(o.timeZone));
    if (!c.zone.isValid()) {
      throw Usage(T("--tz %1: no time zone this computer knows (give it as Asia/Tokyo or Europe/Berlin)",
                    "--tz %1: このコンピューターが知らないタイムゾーンです (Asia/Tokyo や Europe/Berlin の形)")
                      .arg(Q(o.timeZone)));
    }
  }
  return c;
}

// The summary's options with the limits chosen: a limits file that cannot
// be read is a file error, a limit out of form a usage error.
kova::SummaryOptions SummaryOptionsOf(const Options& o) {
  // The summary options come from the level, temperatures, merge and signal options; the limits
  // are chosen separately below.
  kova::SummaryOptions s = kova::SummaryOptionsOf(o.level, o.above, o.below, o.merge, o.on);
  const kova::ChosenLimits chosen = kova::ChooseLimits(o.limits, s.on);
  // fileUnread tells a limits file that could not be read (file exit code) apart from a limit
  // written wrongly (usage exit code).
  if (!chosen.error.empty()) throw Failure{chosen.fileUnread ? kExitFile : kExitUsage, Q(chosen.error)};
  s.limits = chosen.limits;
  s.mktActivationK = chosen.mktActivationK;
  return s;
}

// The records that could not be read whole, by their lines, on standard error.
void TellProblems(const QString& file, const kova::Recording& r) {
  // Each problem line goes on its own line of standard error, after the file's name.
  for (const std::string& line : kova::ProblemLines(r)) {
    Err(T("kova: %1: %2", "kova: %1: %2 (読めない記録)").arg(Native(file), Q(line)));
  }
}

// ---------------------------------------------------------------- files read

// A file read and parsed, with its digest; beside a data file, its identity
// file used when it names these data.
struct ReadFile {
  QString path;
  kova::Recording recording;
  std::string sha256;  // of the file's bytes
  // Files with equal keys hold the same recording, which is what SameRecordings compares.
  std::string key;     // the data the recording comes from (a data file's SHA-256, an analysis CSV's source_sha256)
};

// Failures raise with different exit codes: an unreadable file gives kExitFile, and one over
// kMaxRecordingBytes gives kExitTransfer with the bound in MB (the shift by 20 divides by 1 MiB).
// Bytes that are no recording give NoRecording.
ReadFile Read(const std::string& name) {
  ReadFile f;
  f.path = Q(name);
  kova::RecordingFile file = kova::ReadRecordingFile(kova::SystemPath(f.path));
  if (!file.fault.Ok()) {
    throw Failure{kExitFile, T("%1 cannot be read: %2", "ファイル「%1」を読み込めません。%2").arg(Native(f.path), FaultText(file.fault))};
  }
  if (file.tooLarge) {
    throw Failure{kExitTransfer, T("%1 is larger than %2 MB: no recording of the logger", "%1 は %2 MB を超えています。ロガーの記録ではありません")
                                     .arg(Native(f.path))
                                     .arg(kova::kMaxRecordingBytes >> 20)};
  }
  if (!file.read.recording) throw NoRecording(f.path, file.read);
  f.recording = std::move(*file.read.recording);
  f.sha256 = std::move(file.sha256);
  // A data file's key is its own digest. An analysis CSV that names its source_sha256 takes that
  // instead, so it matches the data file it was made from.
  f.key = f.sha256;
  if (f.recording.fromAnalysis) {
    const std::string source = kova::InfoValue(f.recording.info, "source_sha256");
    if (!source.empty()) f.key = source;
    // An analysis CSV keeps its info as it was written, and no identity file is looked for beside
    // it.
    return f;
  }
  // The items in their order: the source, the logger's identity, what the data file told.
  kova::IdentityRead identity = kova::ReadIdentityFile(f.path);
  // The identity file is given the data's digest; any note it leaves is printed below and does not
  // stop the read.
  kova::KeepIdentityOf(identity, f.sha256);
  if (!identity.note.empty()) Err(QStringLiteral("kova: %1: %2").arg(Native(f.path), Q(identity.note)));
  // Builds the info in a set order: source file and digest, then the identity file's items and its
  // name, then what the data file itself told.
  kova::InfoItems info;
  kova::SetInfo(info, "source_file", QFileInfo(f.path).fileName().toStdString());
  kova::SetInfo(info, "source_sha256", f.sha256);
  if (!identity.info.empty()) {
    for (auto& item : identity.info) info.push_back(std::move(item));
    kova::SetInfo(info, "identity_file", identity.fileName);
  }
  kova::SetInfoItems(info, std::move(f.recording.info));
  f.recording.info = std::move(info);
  return f;
}

// The files named; a folder stands for the CSV files in it, by name.
std::vector<std::string> FilesOf(const std::vector<std::string>& names) {
  std::vector<std::string> files;
  for (const std::string& name : names) {
    const QString path = Q(name);
    if (!QFileInfo(path).isDir()) {
      files.push_back(name);
      continue;
    }
    const QDir dir(path);
    for (const QString& entry : dir.entryList({QStringLiteral("*.csv"), QStringLiteral("*.CSV")}, QDir::Files, QDir::Name)) {
      files.push_back(dir.filePath(entry).toStdString());
    }
  }
  return files;
}

// Every file named, read; a failure is told and its code kept for the exit.
std::vector<ReadFile> ReadAll(const std::vector<std::string>& names, int& exit) {
  // A file that fails is left out of the result; `exit` keeps the first failure's code and later
  // ones are only told.
  std::vector<ReadFile> files;
  for (const std::string& name : names) {
    try {
      files.push_back(Read(name));
    } catch (const Failure& failure) {
      Err(QStringLiteral("kova: ") + failure.text);
      if (exit == kExitOk) exit = failure.code;
    }
  }
  return files;
}

// Why a file is left out as a recording another file given holds (empty:
// kept): an analysis CSV made from a data file that is given too, a second
// file of the same data. Each recording is counted once, from its data file
// where that is given.
std::vector<QString> SameRecordings(std::vector<ReadFile>& files) {
  // why[i] stays empty for a kept file. Each file is compared with every other file of the same
  // key that has not been dropped itself.
  std::vector<QString> why(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    for (size_t j = 0; j < files.size() && why[i].isEmpty(); ++j) {
      if (j == i || files[j].key != files[i].key || !why[j].isEmpty()) continue;
      const bool iAnalysis = files[i].recording.fromAnalysis, jAnalysis = files[j].recording.fromAnalysis;
      // The data file is kept over an analysis CSV of it; else the first given.
      if ((iAnalysis && !jAnalysis) || (iAnalysis == jAnalysis && j < i)) {
        why[i] = iAnalysis && !jAnalysis
                     ? T("made from %1, which is given too", "%1 から作ったファイルで、%1 も指定されています").arg(Native(files[j].path))
                     : T("the same recording as %1", "%1 と同じ記録です").arg(Native(files[j].path));
      }
    }
  }
  return why;
}

// ---------------------------------------------------------------- the report writer

QString ReportProgram() {
#ifdef _WIN32
  // The program's file name differs by platform; the PATH search below uses the name without the
  // extension.
  const QString name = QStringLiteral("kova-report.exe");
#else
  const QString name = QStringLiteral("kova-report");
#endif
  // The copy beside the running program is preferred; otherwise the PATH is searched, and an empty
  // result means neither has one.
  const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(name);
  if (QFileInfo(beside).isExecutable()) return beside;
  return QStandardPaths::findExecutable(QStringLiteral("kova-report"));
}

// The PDF of an analysis CSV given a part at a time, by the report writer
// beside kova (kova-report).
std::string ReportBytes(const std::function<std::string_view()>& analysisCsv, const Options& o) {
  // Fails before any temporary file is made when kova-report cannot be found.
  const QString program = ReportProgramOrFailure();
  // QTemporaryDir removes the folder and its files when it goes out of scope, after the PDF has
  // been read.
  QTemporaryDir dir;
  if (!dir.isValid()) throw Failure{kExitFile, T("no temporary folder for the report", "レポート用の一時フォルダーを作れません")};
  const QString data = dir.filePath(QStringLiteral("data.csv"));
  const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
  // The analysis CSV is written part by part from the callback, so it is never held whole here.
  if (!kova::ReplaceFileWithParts(kova::SystemPath(data), analysisCsv).Ok()) {
    throw Failure{kExitFile, T("no temporary file for the report", "レポート用の一時ファイルを書けません")};
  }
  QProcess p;
  // --force is given because the PDF goes into the new temporary folder; AnalysisArguments passes
  // the same options that kova itself was given.
  p.start(program, QStringList{data, QStringLiteral("-o"), pdf, QStringLiteral("--force")} + AnalysisArguments(o));
  // Waits with no time limit. A crash or a nonzero exit fails; the report writer's own exit code
  // is passed on when it is positive, otherwise kExitFailed, with its trimmed standard error as
  // the reason.
  if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    throw Failure{p.exitCode() > 0 ? p.exitCode() : kExitFailed,
                  T("the report could not be made: %1", "レポートを作れません: %1").arg(QString::fromUtf8(p.readAllStandardError()).trimmed())};
  }
  QFile f(pdf);
  if (!f.open(QIODevice::ReadOnly)) throw Failure{kExitFile, T("the report was not written", "レポートが書かれていません")};
  const QByteArray bytes = f.readAll();
  // The whole PDF is returned in memory for the caller to write.
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// ---------------------------------------------------------------- the summary

QString G(double counts, int oneG, int decimals) { return Q(kova::GText(counts, oneG, decimals)); }
// The counts are truncated to whole numbers before formatting, since x, y and z are whole counts.
QString Exact(double counts, int oneG) { return Q(kova::GText(static_cast<int64_t>(counts), oneG)); }
QString Local(int64_t ms) { return Q(kova::LocalText(ms)); }
QString Duration(double ms) { return Q(kova::DurationText(ms)); }
QString Centi(int centi) { return Q(kova::CentiText(centi)); }
QString Signal(const kova::SummaryOptions& s) {
  return s.on == kova::EventSignal::Dynamic ? QStringLiteral("dynamic") : QStringLiteral("resultant");
}

// Every column but the last is padded to its widest cell plus two, measured by DisplayWidth. Rows
// {"x","1"} and {"yy","22"} print as "x   1" and "yy  22". Trailing spaces are removed from each
// line.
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

// Declared ahead because PrintSummary calls both before they are defined.
void PrintEvents(const kova::Summary& s, int maxEvents);
void PrintLimits(const kova::Summary& s, const kova::Verdict& v, int maxEvents);

void PrintSummary(const QString& file, const kova::Recording& rec, const kova::Summary& s, const kova::Verdict& verdict,
                  const kova::UtcOffset& offset, int maxEvents) {
  const int g = s.oneG;
  // Without a 1 G count, every value is shown in raw counts.
  const QString unit = g > 0 ? QStringLiteral("g") : T("counts", "カウント");
  Out(QStringLiteral("%1\n").arg(Native(file)));
  Out(T("  %1 samples, %2 to %3 (%4); 1 G = %5 counts\n", "  サンプル %1 件、%2 から %3 (%4)。1G = %5 カウント\n")
          .arg(s.samples)
          .arg(Local(s.firstMs), Local(s.lastMs), Duration(static_cast<double>(s.spanMs)))
          .arg(g > 0 ? QString::number(g) : QStringLiteral("?")));
  Out(T("  times by the logger's clock, UTC %1 (%2)\n", "  時刻はロガーの時計、UTC %1 (%2)\n")
          .arg(Q(kova::OffsetText(offset.seconds)), Q(offset.source)));
  Out(T("  irregular samples %1; gaps %2 (%3 in all, longest step %4; typical step %5)\n",
        "  時間不整合 %1 件。欠落 %2 か所 (計 %3、最長の間隔 %4。通常の間隔 %5)\n")
          .arg(s.irregular)
          .arg(s.gaps)
          .arg(Duration(s.gapMs), Duration(static_cast<double>(s.longestGapMs)), Duration(s.typicalStepMs)));
  // Printed only when there is something untimed or left out.
  if (s.untimed > 0 || s.leftOut > 0) {
    Out(T("  records without a time %1 (in no value below); lines left out %2\n",
          "  時刻のない記録 %1 件 (以下の値に含めていません)。読めずに除いた行 %2 行\n")
            .arg(s.untimed)
            .arg(s.leftOut));
  }
  std::vector<QStringList> rows{{QString(), QStringLiteral("min"), QStringLiteral("max"), QStringLiteral("mean"),
                                 QStringLiteral("rms"), T("rms about mean", "rms (平均まわり)"), QStringLiteral("peak"),
                                 QStringLiteral("peak at")}};
  // x, y and z are whole counts shown exactly; resultant and dynamic are derived values shown with
  // 4 decimals.
  const struct {
    const char* name;
    const kova::AxisSummary& a;
    bool exact;
  } axes[] = {{"x", s.x, true}, {"y", s.y, true}, {"z", s.z, true}, {"resultant", s.r, false}, {"dynamic", s.d, false}};
  for (const auto& ax : axes) {
    // peakIndex < 0 means that the axis had no timed sample: each value shows "-" and the peak
    // time stays empty.
    const bool any = ax.a.peakIndex >= 0;
    auto value = [&](double v) { return !any ? QStringLiteral("-") : ax.exact ? Exact(v, g) : G(v, g, 4); };
    rows.push_back({QStringLiteral("%1 (%2)").arg(QLatin1String(ax.name), unit), value(ax.a.min), value(ax.a.max),
                    any ? G(ax.a.mean, g, 4) : QStringLiteral("-"), any ? G(ax.a.rms, g, 4) : QStringLiteral("-"),
                    any ? G(ax.a.rmsAboutMean, g, 4) : QStringLiteral("-"), value(ax.a.peak),
                    any ? Local(rec.samples[static_cast<size_t>(ax.a.peakIndex)].localMs) : QString()});
  }
  if (s.haveTemp) {
    // The temperature row fills only min, max and mean; the rms and peak columns stay empty.
    rows.push_back({T("temperature (°C)", "温度 (°C)"), Centi(s.tempMinCenti), Centi(s.tempMaxCenti),
                    QString::number(s.tempMean, 'f', 2), QString(), QString(), QString(), QString()});
  }
  PrintTable(rows);
  Out(T("  rest level (the median of each axis): x %1, y %2, z %3 %4\n", "  静止レベル (各軸の中央値): x %1, y %2, z %3 %4\n")
          .arg(G(s.rest.x, g, 4), G(s.rest.y, g, 4), G(s.rest.z, g, 4), unit));
  if (s.haveTemp) {
    Out(T("  above %1 °C: %2; below %3 °C: %4\n", "  %1 °C 超: %2、%3 °C 未満: %4\n")
            .arg(s.options.aboveC)
            .arg(Duration(s.msAbove))
            .arg(s.options.belowC)
            .arg(Duration(s.msBelow)));
    Out(T("  mean kinetic temperature %1 °C (ΔH/R %2 K)\n", "  平均動態温度 (MKT) %1 °C (ΔH/R %2 K)\n")
            .arg(QString::number(s.mktC, 'f', 2), Q(kova::NumberText(s.options.mktActivationK))));
  }
  PrintEvents(s, maxEvents);
  PrintLimits(s, verdict, maxEvents);
}

// The first `most` of `rows` (after the heading row; as many as are kept
// at most) as a table, then a line that counts the rest of `all`.
void PrintFirst(std::vector<QStringList> rows, size_t all, int most) {
  // The rows shown are the fewest of: all events, the rows held (without the heading), and `most`
  // (0 at least). With 120 in all, 50 held and most 20, it shows 20 and "... and 100 more"; with
  // most 100, it shows 50 and "... and 70 more".
  const size_t shown = std::min({all, rows.size() - 1, static_cast<size_t>(std::max(most, 0))});
  rows.resize(shown + 1);
  PrintTable(rows);
  if (shown < all) Out(T("  ... and %1 more\n", "  ... ほか %1 件\n").arg(all - shown));
}

void PrintEvents(const kova::Summary& s, int maxEvents) {
  const int g = s.oneG;
  const QString unit = g > 0 ? QStringLiteral("g") : T("counts", "カウント");
  // Events are measured in g, so without the count none are listed.
  if (g <= 0) {
    Out(T("  events: none without the 1 G count (give it with --one-g N)\n", "  イベント: 1G のカウントがないため求めていません (--one-g N で指定)\n"));
    return;
  }
  // The merge note appears only for a positive merge time.
  const QString merged = s.options.mergeS > 0 ? T(", runs at most %1 s apart merged", "、%1 秒以内の連続は 1 件").arg(s.options.mergeS)
                                              : QString();
  Out(T("  events of the %1 above %2 %3%4: %5\n", "  %1 が %2 %3 を超えたイベント%4: %5 件\n")
          .arg(Signal(s.options))
          .arg(s.options.levelG)
          .arg(unit, merged)
          .arg(s.eventCount));
  if (s.eventCount == 0) return;
  std::vector<QStringList> ev{{QStringLiteral("  #"), T("start", "開始"), T("duration", "継続"), T("samples", "件数"),
                               QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z"), T("resultant", "合成"),
                               T("dynamic", "動的")}};
  // Rows are built only up to maxEvents, so a long event list is not formatted in full.
  for (size_t k = 0; k < s.events.size() && k < static_cast<size_t>(std::max(maxEvents, 0)); ++k) {
    const kova::Event& e = s.events[k];
    ev.push_back({QStringLiteral("  %1").arg(k + 1), Local(e.startMs), Duration(e.durationMs), QString::number(e.samples),
                  Exact(e.peakX, g), Exact(e.peakY, g), Exact(e.peakZ, g), G(e.peakR, g, 4), G(e.peakD, g, 4)});
  }
  PrintFirst(std::move(ev), static_cast<size_t>(s.eventCount), maxEvents);
}

QString Side(bool above) { return above ? T("above", "上") : T("below", "下"); }

// The excursions outside the temperature range, the verdict with its
// reasons and the alarms; nothing without limits.
void PrintLimits(const kova::Summary& s, const kova::Verdict& v, int maxEvents) {
  const kova::Limits& l = s.options.limits;
  // With no limits there is no excursion section, no verdict and no alarm list.
  if (!l.Any()) return;
  const size_t most = static_cast<size_t>(std::max(maxEvents, 0));
  // Excursions need both a temperature range and temperatures in the data.
  if (l.HasRange() && s.haveTemp) {
    Out(T("  excursions outside %1: %2 (%3 in all)\n", "  %1 の範囲外: %2 件 (計 %3)\n")
            .arg(Q(kova::RangeText(l)))
            .arg(s.excursionCount)
            .arg(Duration(s.msOutside)));
    if (s.excursionCount != 0) {
      std::vector<QStringList> rows{{QStringLiteral("  #"), T("side", "側"), T("start", "開始"), T("end", "終了"),
                                     T("duration", "継続"), T("samples", "件数"), T("extreme (°C)", "極値 (°C)")}};
      for (size_t k = 0; k < s.excursions.size() && k < most; ++k) {
        const kova::Excursion& e = s.excursions[k];
        // The end time is the start plus the duration rounded to whole milliseconds.
        rows.push_back({QStringLiteral("  %1").arg(k + 1), Side(e.above), Local(e.startMs),
                        Local(e.startMs + std::llround(e.durationMs)), Duration(e.durationMs),
                        QString::number(e.samples), Centi(e.extremeCenti)});
      }
      PrintFirst(std::move(rows), static_cast<size_t>(s.excursionCount), maxEvents);
    }
  }
  const QString verdict = v.state == kova::VerdictState::Pass   ? QStringLiteral("PASS")
                          : v.state == kova::VerdictState::Fail ? QStringLiteral("FAIL")
                                                                : T("none", "なし");
  Out(T("  verdict: %1\n", "  判定: %1\n").arg(verdict));
  for (const std::string& reason : v.reasons) Out(QStringLiteral("    %1\n").arg(Q(reason)));
  // The alarm table is printed only when there are alarms.
  if (v.alarmCount == 0) return;
  Out(T("  alarms: %1\n", "  アラーム: %1 件\n").arg(v.alarmCount));
  std::vector<QStringList> rows{
      {QStringLiteral("  #"), T("kind", "種類"), T("start", "開始"), T("duration", "継続"), T("peak", "ピーク")}};
  for (size_t k = 0; k < v.alarms.size() && k < most; ++k) {
    const kova::Alarm& a = v.alarms[k];
    const bool shock = a.kind == kova::AlarmKind::Shock;
    rows.push_back({QStringLiteral("  %1").arg(k + 1), QLatin1String(kova::AlarmKindName(a.kind)), Local(a.startMs),
                    Duration(a.durationMs),
                    shock ? QStringLiteral("%1 g").arg(a.peak, 0, 'f', 4)
                          : QStringLiteral("%1 °C").arg(Centi(static_cast<int>(std::lround(a.peak * 100))))});
  }
  PrintFirst(std::move(rows), static_cast<size_t>(v.alarmCount), maxEvents);
}

// Six decimals: 0.12345678 becomes 0.123457.
double Rounded(double v) { return std::round(v * 1e6) / 1e6; }
double Seconds(double ms) { return Rounded(ms / 1000.0); }

// The summary as JSON, from the summary and the verdict alone: the samples
// need not be held while it is made.
QJsonObject SummaryJson(const QString& file, const kova::Summary& s, const kova::Verdict& v,
                        const kova::UtcOffset& offset) {
  const int g = s.oneG;
  auto iso = [&](int64_t ms) { return Q(kova::IsoTime(ms, offset.seconds)); };
  // Divides by the 1 G count when there is one; otherwise the value stays in counts.
  auto inG = [&](double counts) { return Rounded(g > 0 ? counts / g : counts); };
  auto axis = [&](const kova::AxisSummary& a, bool exact) -> QJsonValue {
    // An axis with no timed sample is null, not a set of zeros.
    if (a.peakIndex < 0) return QJsonValue::Null;
    // Exact axes go through GText and are parsed back, so the JSON value matches the printed text.
    auto value = [&](double counts) { return exact ? Q(kova::GText(static_cast<int64_t>(counts), g)).toDouble() : inG(counts); };
    QJsonObject o;
    o[QStringLiteral("min")] = value(a.min);
    o[QStringLiteral("max")] = value(a.max);
    o[QStringLiteral("mean")] = inG(a.mean);
    o[QStringLiteral("rms")] = inG(a.rms);
    o[QStringLiteral("rms_about_mean")] = inG(a.rmsAboutMean);
    o[QStringLiteral("peak")] = value(a.peak);
    o[QStringLiteral("peak_time")] = iso(a.peakMs);
    return o;
  };
  // `first` and `last` are null when every sample lacks a time.
  const bool any = s.samples > s.untimed;
  QJsonObject o;
  o[QStringLiteral("file")] = Native(file);
  o[QStringLiteral("one_g_count")] = g;
  o[QStringLiteral("unit")] = g > 0 ? QStringLiteral("g") : QStringLiteral("counts");
  o[QStringLiteral("samples")] = s.samples;
  o[QStringLiteral("samples_without_time")] = s.untimed;
  o[QStringLiteral("lines_left_out")] = s.leftOut;
  o[QStringLiteral("utc_offset")] = Q(kova::OffsetText(offset.seconds));
  o[QStringLiteral("utc_offset_source")] = Q(offset.source);
  o[QStringLiteral("first")] = any ? QJsonValue(iso(s.firstMs)) : QJsonValue(QJsonValue::Null);
  o[QStringLiteral("last")] = any ? QJsonValue(iso(s.lastMs)) : QJsonValue(QJsonValue::Null);
  o[QStringLiteral("span_s")] = Seconds(static_cast<double>(s.spanMs));
  o[QStringLiteral("irregular")] = s.irregular;
  o[QStringLiteral("typical_step_s")] = Seconds(s.typicalStepMs);
  o[QStringLiteral("gaps")] = s.gaps;
  o[QStringLiteral("gap_s")] = Seconds(s.gapMs);
  o[QStringLiteral("longest_step_s")] = Seconds(static_cast<double>(s.longestGapMs));
  o[QStringLiteral("x")] = axis(s.x, true);
  o[QStringLiteral("y")] = axis(s.y, true);
  o[QStringLiteral("z")] = axis(s.z, true);
  o[QStringLiteral("resultant")] = axis(s.r, false);
  o[QStringLiteral("dynamic")] = axis(s.d, false);
  QJsonObject rest;
  rest[QStringLiteral("x")] = inG(s.rest.x);
  rest[QStringLiteral("y")] = inG(s.rest.y);
  rest[QStringLiteral("z")] = inG(s.rest.z);
  o[QStringLiteral("rest_level")] = rest;
  if (s.haveTemp) {
    QJsonObject t;
    // Temperatures are held in hundredths of a degree, so each is divided by 100.
    t[QStringLiteral("min")] = s.tempMinCenti / 100.0;
    t[QStringLiteral("max")] = s.tempMaxCenti / 100.0;
    t[QStringLiteral("mean")] = Rounded(s.tempMean);
    t[QStringLiteral("above")] = s.options.aboveC;
    t[QStringLiteral("above_s")] = Seconds(s.msAbove);
    t[QStringLiteral("below")] = s.options.belowC;
    t[QStringLiteral("below_s")] = Seconds(s.msBelow);
    t[QStringLiteral("mkt")] = Rounded(s.mktC);
    o[QStringLiteral("temperature_c")] = t;
  }
  o[QStringLiteral("mkt_activation_k")] = s.options.mktActivationK;
  o[QStringLiteral("level")] = s.options.levelG;
  o[QStringLiteral("on")] = Signal(s.options);
  o[QStringLiteral("merge_s")] = s.options.mergeS;
  QJsonArray events;
  for (const kova::Event& e : s.events) {
    QJsonObject j;
    j[QStringLiteral("start")] = iso(e.startMs);
    j[QStringLiteral("duration_s")] = Seconds(e.durationMs);
    j[QStringLiteral("samples")] = e.samples;
    j[QStringLiteral("peak_x")] = inG(e.peakX);
    j[QStringLiteral("peak_y")] = inG(e.peakY);
    j[QStringLiteral("peak_z")] = inG(e.peakZ);
    j[QStringLiteral("peak_resultant")] = inG(e.peakR);
    j[QStringLiteral("peak_dynamic")] = inG(e.peakD);
    j[QStringLiteral("peak_time")] = iso(e.peakMs);
    events.append(j);
  }
  o[QStringLiteral("events")] = events;
  o[QStringLiteral("events_count")] = s.eventCount;  // all of them; the list keeps the first kova::kKeptRuns
  const kova::Limits& l = s.options.limits;
  // Without limits, the document has no limits, excursion, verdict or alarm keys.
  if (!l.Any()) return o;
  // A limit that is not set is written as null.
  auto optional = [](const std::optional<double>& x) { return x ? QJsonValue(*x) : QJsonValue(QJsonValue::Null); };
  QJsonObject limits;
  limits[QStringLiteral("shock_g")] = optional(l.shockG);
  limits[QStringLiteral("shock_on")] =
      l.shockOn == kova::EventSignal::Dynamic ? QStringLiteral("dynamic") : QStringLiteral("resultant");
  limits[QStringLiteral("temperature_low_c")] = optional(l.lowC);
  limits[QStringLiteral("temperature_high_c")] = optional(l.highC);
  limits[QStringLiteral("temperature_allow_s")] = Seconds(l.allowMs);
  o[QStringLiteral("limits")] = limits;
  // Excursion keys appear only when a temperature range is set.
  if (l.HasRange()) {
    QJsonArray excursions;
    for (const kova::Excursion& e : s.excursions) {
      QJsonObject j;
      j[QStringLiteral("kind")] = e.above ? QStringLiteral("temperature_above") : QStringLiteral("temperature_below");
      j[QStringLiteral("start")] = iso(e.startMs);
      j[QStringLiteral("end")] = iso(e.startMs + std::llround(e.durationMs));
      j[QStringLiteral("duration_s")] = Seconds(e.durationMs);
      j[QStringLiteral("samples")] = e.samples;
      j[QStringLiteral("extreme_c")] = e.extremeCenti / 100.0;
      j[QStringLiteral("extreme_time")] = iso(e.extremeMs);
      excursions.append(j);
    }
    o[QStringLiteral("excursions")] = excursions;
    o[QStringLiteral("excursions_count")] = s.excursionCount;
    o[QStringLiteral("temperature_outside_s")] = Seconds(s.msOutside);
  }
  // A verdict of None is written as null, not as a name.
  o[QStringLiteral("verdict")] = v.state == kova::VerdictState::None
                                     ? QJsonValue(QJsonValue::Null)
                                     : QJsonValue(QLatin1String(kova::VerdictName(v.state)));
  QJsonArray reasons;
  for (const std::string& r : v.reasons) reasons.append(Q(r));
  o[QStringLiteral("reasons")] = reasons;
  QJsonArray alarms;
  for (const kova::Alarm& a : v.alarms) {
    QJsonObject j;
    j[QStringLiteral("kind")] = QLatin1String(kova::AlarmKindName(a.kind));
    j[QStringLiteral("start")] = iso(a.startMs);
    j[QStringLiteral("duration_s")] = Seconds(a.durationMs);
    j[QStringLiteral("peak")] = Rounded(a.peak);
    j[QStringLiteral("unit")] = a.kind == kova::AlarmKind::Shock ? QStringLiteral("g") : QStringLiteral("°C");
    j[QStringLiteral("peak_time")] = iso(a.peakMs);
    alarms.append(j);
  }
  o[QStringLiteral("alarms")] = alarms;
  o[QStringLiteral("alarms_count")] = v.alarmCount;
  return o;
}

}  // namespace

// ---------------------------------------------------------------- formats

Formats FormatsOf(const std::string& list, bool download) {
  // The items are split at commas, trimmed and lowered, and empty items are skipped. "kova" is
  // accepted only for a download, where the data file is written anyway. Convert with neither
  // format falls back to analysis, so " Report, " gives report alone.
  Formats f;
  const QStringList names = Q(list).split(QLatin1Char(','), Qt::SkipEmptyParts);
  for (const QString& raw : names) {
    const QString name = raw.trimmed().toLower();
    if (name == QLatin1String("analysis")) {
      f.analysis = true;
    } else if (name == QLatin1String("report")) {
      f.report = true;
    } else if (name != QLatin1String("kova") || !download) {
      throw Usage(download ? T("--format %1: a list of kova, analysis and report (kova,analysis,report)",
                               "--format %1: kova、analysis、report を並べて指定します (kova,analysis,report)")
                                 .arg(raw)
                           : T("--format %1: convert makes analysis, report or both (analysis,report)",
                               "--format %1: convert が作るのは analysis、report またはその両方です (analysis,report)")
                                 .arg(raw));
    }
  }
  if (!download && !f.analysis && !f.report) f.analysis = true;
  return f;
}

// Raises with kExitFailed when kova-report cannot be found.
QString ReportProgramOrFailure() {
  const QString program = ReportProgram();
  if (program.isEmpty()) {
    throw Failure{kExitFailed, T("the PDF report needs kova-report, which is neither beside kova nor on the PATH",
                                 "PDF レポートには kova-report が必要ですが、kova と同じフォルダーにも PATH にもありません")};
  }
  return program;
}

QString IsoText(const QDateTime& t) {
  const int offset = t.offsetFromUtc();
  // The local clock time in ms is the epoch time plus the offset; with an offset of 32400 s, 9
  // hours are added, and the offset goes along for the suffix.
  return Q(kova::IsoTime(t.toMSecsSinceEpoch() + offset * 1000LL, offset));
}

// ---------------------------------------------------------------- download

void CheckDownloadOptions(const Options& o) {
  // Every check raises on a bad option; the results are discarded, so only the checks themselves
  // matter here.
  const Formats f = FormatsOf(o.format, true);
  (void)OffsetChoiceOf(o);
  (void)SummaryOptionsOf(o);
  // -o - can carry the data file alone, since the analysis CSV and the report need files of their
  // own.
  if (o.output == "-" && (f.analysis || f.report)) {
    throw Usage(T("-o - writes the data file alone: give a file or a folder for the analysis CSV and the report",
                  "-o - はデータファイルだけです。解析用 CSV とレポートにはファイルかフォルダーを指定してください"));
  }
  // kova-report is looked up only when a report is asked for.
  if (f.report) (void)ReportProgramOrFailure();
}

DownloadFiles PlanDownload(const Options& o, const QString& stem) {
  CheckDownloadOptions(o);
  const Formats f = FormatsOf(o.format, true);
  DownloadFiles files;
  if (o.output == "-") {
    // On standard output there is only the data file, with no identity, analysis or report file.
    files.data = {true, {}};
    return files;
  }
  const QString out = Q(o.output);
  // An -o that is an existing folder counts as no name; the data file then goes into it under the
  // stem.
  const bool named = !o.output.empty() && !QFileInfo(out).isDir();
  QString base;  // the names' common part: "dir/KOVA001"
  // "out/r.pdf" makes the report there, and the other names come from the base "out/r":
  // "out/r.csv" and, if asked for, "out/r-analysis.csv".
  if (named && f.report && out.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) {
    files.report = out;
    base = out.chopped(4);
  } else if (named && f.analysis && out.endsWith(QLatin1String("-analysis.csv"), Qt::CaseInsensitive)) {
    files.analysis = out;
    // 13 is the length of "-analysis.csv".
    base = out.chopped(13);
  } else {
    // Otherwise the data file is named from -o and the stem, and its suffix is dropped for the
    // base: "d/KOVA001.csv" gives "d/KOVA001".
    files.data = TargetOf(o.output, stem, QStringLiteral(".csv"));
    const QString suffix = QFileInfo(files.data.path).suffix();
    base = suffix.isEmpty() ? files.data.path : files.data.path.chopped(suffix.size() + 1);
  }
  // The data path is still empty after the first two branches, so it is built from the base.
  if (files.data.path.isEmpty()) files.data = {false, base + QStringLiteral(".csv")};
  if (f.analysis && files.analysis.isEmpty()) files.analysis = base + QStringLiteral("-analysis.csv");
  if (f.report && files.report.isEmpty()) files.report = base + QStringLiteral(".pdf");
  files.identity = kova::IdentityFileOf(files.data.path);
  for (const QString& path : {files.data.path, files.identity, files.analysis, files.report}) {
    // Every planned file is checked before anything is downloaded; an existing one fails unless
    // --force is given.
    if (!path.isEmpty()) CheckFree(Target{false, path}, o.force);
  }
  return files;
}

DownloadWritten WriteDownload(const Options& o, const DownloadFiles& files, const std::vector<std::string>& lines,
                              const kova::InfoItems& sessionInfo, const QString& deviceId) {
  DownloadWritten w;
  // Built once; the identity file's digest is taken of these same bytes.
  const std::string kovaCsv = kova::LinesBytes(lines);
  // The data file first, whatever else is asked for: the records are never
  // lost. Where it cannot be written, they go to the folder of kept
  // recordings, and the failure says where.
  try {
    w.files << WriteBytes(files.data, kovaCsv, o.force);
  } catch (const Failure& f) {
    kova::KeptFile kept;
    try {
      // If keeping the copy also fails, the original write failure is raised unchanged.
      kept = kova::KeepRecordingFile(deviceId, kova::KeptKind::Download, lines);
    } catch (const std::exception&) {
      throw f;
    }
    // The same exit code, with the message extended by where the copy went.
    throw Failure{f.code, f.text + T("; the records were written to %1 instead", "。記録は代わりに %1 に書き込みました")
                                       .arg(QDir::toNativeSeparators(kept.path))};
  }
  kova::RecordingRead read = kova::RecordingFromLines(lines);
  if (!read.recording) {
    // Data that do not parse are no failure when only the data file was asked for.
    if (files.analysis.isEmpty() && files.report.isEmpty()) return w;
    throw NoRecording(w.files.front(), read);
  }
  kova::Recording& r = *read.recording;
  w.irregular = kova::IrregularCount(r);
  w.withoutTime = r.untimedRecords;
  w.leftOut = r.linesLeftOut;
  // On standard output the data file is all there is.
  if (files.data.toStdout) return w;
  const QString dataName = QFileInfo(files.data.path).fileName();
  TellProblems(files.data.path, r);
  try {
    // The logger's identity, the download's origin and the time's offset,
    // beside the data file.
    const kova::InfoItems own = std::move(r.info);  // what the data tell: the start year, the 1 G count
    kova::InfoItems identity = sessionInfo;
    kova::SetInfo(identity, "computer_time_zone", QTimeZone::systemTimeZone().id().toStdString());
    r.info = identity;
    const kova::UtcOffset offset = kova::ChooseOffset(r, OffsetChoiceOf(o));
    kova::SetInfo(identity, "utc_offset", kova::OffsetText(offset.seconds));
    kova::SetInfo(identity, "utc_offset_source", offset.source);
    const std::string sha256 = kova::Sha256Hex(kovaCsv);
    w.files << WriteBytes(Target{false, files.identity}, kova::IdentityJson(identity, dataName.toStdString(), sha256), o.force);
    if (files.analysis.isEmpty() && files.report.isEmpty()) return w;

    // The analysis info in order: the source, the identity items, the identity file's name, then
    // what the data told.
    kova::InfoItems info;
    kova::SetInfo(info, "source_file", dataName.toStdString());
    kova::SetInfo(info, "source_sha256", sha256);
    for (const auto& [k, v] : identity) kova::SetInfo(info, k, v);
    kova::SetInfo(info, "identity_file", QFileInfo(files.identity).fileName().toStdString());
    for (const auto& [k, v] : own) kova::SetInfo(info, k, v);
    r.info = std::move(info);
    // Checked after the identity file is written, so a missing count still leaves the data and
    // identity files in place.
    NeedOneG(r, o, files.data.path);
    const kova::RestLevel rest = kova::RestLevelOf(r);
    if (!files.analysis.isEmpty()) {
      // AnalysisCsvParts is called anew for each output, so each is written from the recording
      // part by part.
      w.files << WriteParts(Target{false, files.analysis}, kova::AnalysisCsvParts(r, offset, rest), o.force);
    }
    if (!files.report.isEmpty()) {
      w.files << WriteBytes(Target{false, files.report}, ReportBytes(kova::AnalysisCsvParts(r, offset, rest), o), o.force);
    }
  } catch (const Failure& f) {
    // Any failure after the data file was written names that file, so the records can be found.
    throw Failure{f.code, f.text + T("; the records are in %1", "。記録は %1 にあります").arg(w.files.front())};
  }
  return w;
}

// ---------------------------------------------------------------- convert, summary

int RunConvert(const Options& o) {
  const std::vector<std::string> names = FilesOf(o.files);
  const Formats formats = FormatsOf(o.format, false);
  const kova::OffsetChoice choice = OffsetChoiceOf(o);
  (void)SummaryOptionsOf(o);
  const bool both = formats.analysis && formats.report;
  // Standard output takes a single file in a single format.
  if (o.output == "-" && (names.size() > 1 || both)) {
    throw Usage(T("-o - takes one file and one format", "-o - はファイル 1 つ、形式 1 つだけです"));
  }
  const QString output = Q(o.output);
  // Output goes into a folder when there are several files, both formats, or an -o that is an
  // existing folder; that folder must already exist.
  const bool folder = !o.output.empty() && o.output != "-" && (names.size() > 1 || both || QFileInfo(output).isDir());
  if (folder && !QFileInfo(output).isDir()) {
    throw Failure{kExitFile, T("%1 is no folder (several files are written into a folder that exists)",
                               "%1 はフォルダーではありません (複数のファイルは既存のフォルダーに書き込みます)")
                                 .arg(output)};
  }
  int exit = kExitOk;
  std::vector<ReadFile> files = ReadAll(names, exit);
  const std::vector<QString> same = SameRecordings(files);
  // The inputs that are read for an output: none of them is ever replaced.
  // A file left out (an analysis CSV made before, a second copy of a
  // recording) may be, with --force: it is the output made anew.
  std::vector<std::string> used;
  for (size_t i = 0; i < files.size(); ++i) {
    // `used` holds the kept inputs that will be read for an output; an analysis CSV is read only
    // for a report. Dropped files are not in it, so --force may replace them.
    if (same[i].isEmpty() && (!files[i].recording.fromAnalysis || formats.report)) used.push_back(files[i].path.toStdString());
  }
  for (size_t i = 0; i < files.size(); ++i) {
    ReadFile& f = files[i];
    if (!same[i].isEmpty()) {
      Err(T("kova: %1: not converted: %2", "kova: %1: 変換しません: %2").arg(Native(f.path), same[i]));
      continue;
    }
    const bool analysisCsv = f.recording.fromAnalysis;
    // An analysis CSV given for analysis alone is skipped with a note.
    if (analysisCsv && !formats.report) {
      const std::string source = kova::InfoValue(f.recording.info, "source_file");
      Err(T("kova: %1: an analysis CSV already (of %2): not converted again", "kova: %1: 解析用 CSV です (%2 から作成)。変換しません")
              .arg(Native(f.path), source.empty() ? QStringLiteral("?") : Q(source)));
      continue;
    }
    TellProblems(f.path, f.recording);
    try {
      NeedOneG(f.recording, o, f.path);
      // Adds the program and a converted_at time to the info before the outputs are made from it.
      kova::AddOrigin(f.recording.info, kova::ProgramName("kova"), "converted_at");
      const kova::UtcOffset offset = kova::ChooseOffset(f.recording, choice);
      const kova::RestLevel rest = kova::RestLevelOf(f.recording);
      const QFileInfo in(f.path);
      QStringList written;
      // Two passes: the analysis CSV first, then the report.
      for (const bool report : {false, true}) {
        if (report ? !formats.report : (!formats.analysis || analysisCsv)) continue;
        const QString proposed = in.completeBaseName() + (report ? QStringLiteral(".pdf") : QStringLiteral("-analysis.csv"));
        Target target;
        if (o.output == "-") {
          target.toStdout = true;
        } else if (folder) {
          target.path = QDir(output).filePath(proposed);
        } else if (!o.output.empty()) {
          target.path = output;
        } else {
          // With no -o, the output goes beside its input; an input in "." gets the bare name.
          target.path = in.path() == QLatin1String(".") ? proposed : in.dir().filePath(proposed);
        }
        // The target is refused when it is one of the inputs in `used`, or when it exists and
        // --force is not given.
        CheckNotInput(target, used);
        CheckFree(target, o.force);
        // Written a part at a time: the analysis CSV of a long recording is never held whole.
        written << (report ? WriteBytes(target, ReportBytes(kova::AnalysisCsvParts(f.recording, offset, rest), o), o.force)
                           : WriteParts(target, kova::AnalysisCsvParts(f.recording, offset, rest), o.force));
      }
      if (!o.quiet) {
        // The note goes to standard error, so that standard output stays free for -o -.
        Err(T("%1: %2 samples -> %3", "%1: サンプル %2 件 -> %3")
                .arg(Native(f.path))
                .arg(f.recording.samples.size())
                .arg(written.join(QStringLiteral(", "))));
      }
    } catch (const Failure& failure) {
      // The other files are still converted; the first failure's code is the exit code.
      Err(QStringLiteral("kova: ") + failure.text);
      if (exit == kExitOk) exit = failure.code;
    }
  }
  return exit;
}

namespace {

// A row per recording of the files named, each recording once. Two files
// are read, parsed and summarised at a time (their digests beside them);
// each is told and given its row in the order named, and keeps nothing of
// its samples after that.
std::vector<kova::TableRow> TableRows(const Options& o, const std::vector<std::string>& names, int& exit) {
  const kova::OffsetChoice choice = OffsetChoiceOf(o);
  const kova::SummaryOptions options = SummaryOptionsOf(o);
  struct Summarised {
    ReadFile file;
    kova::Summary summary;
  };
  // Runs on a worker thread: read, take the 1 G count, summarise. A Failure it raises comes out of
  // the future's get().
  auto summarise = [&](const std::string& name) {
    Summarised d{Read(name), {}};
    TakeOneG(d.file.recording, o, d.file.path);
    d.summary = kova::Summarize(d.file.recording, options);
    return d;
  };
  // After file i is taken, file i + 2 is started, so at most two files are being read and
  // summarised ahead of the one whose row is made.
  constexpr size_t kAhead = 2;
  std::vector<std::future<Summarised>> pending(names.size());
  auto launch = [&](size_t i) {
    // names[i] outlives every future, so passing it by reference is enough.
    if (i < names.size()) pending[i] = std::async(std::launch::async, summarise, std::cref(names[i]));
  };
  for (size_t i = 0; i < kAhead; ++i) launch(i);
  std::vector<ReadFile> files;  // without their samples: for the recordings given twice
  std::vector<kova::TableRow> rows;
  for (size_t i = 0; i < names.size(); ++i) {
    std::optional<Summarised> d;
    try {
      d.emplace(pending[i].get());
    } catch (const Failure& failure) {
      Err(QStringLiteral("kova: ") + failure.text);
      if (exit == kExitOk) exit = failure.code;
    }
    // Started even after a failure, so that two files stay ahead.
    launch(i + kAhead);
    if (!d) continue;
    ReadFile& f = d->file;
    TellProblems(f.path, f.recording);
    const kova::UtcOffset offset = kova::ChooseOffset(f.recording, choice);
    rows.push_back(kova::TableRowOf(Native(f.path).toStdString(), f.recording, d->summary, kova::Judge(d->summary),
                                    offset.seconds));
    // Assigning an empty vector gives up the samples' memory itself, not only the elements.
    f.recording.samples = std::vector<kova::Sample>();  // its memory too, not only its elements
    f.recording.problems = std::vector<kova::RecordProblem>();
    files.push_back(std::move(f));
  }
  // `rows` and `files` are pushed together, so rows[i] belongs to files[i].
  const std::vector<QString> same = SameRecordings(files);
  std::vector<kova::TableRow> kept;
  for (size_t i = 0; i < files.size(); ++i) {
    if (!same[i].isEmpty()) {
      Err(T("kova: %1: counted once: %2", "kova: %1: 1 回だけ数えます: %2").arg(Native(files[i].path), same[i]));
      continue;
    }
    kept.push_back(std::move(rows[i]));
  }
  return kept;
}

}  // namespace

// The same options kova was given, passed on to kova-report together with the limit arguments.
QStringList AnalysisArguments(const Options& o) {
  return QStringList{QStringLiteral("--paper"), Q(o.paper),
                     QStringLiteral("--level"), QString::number(o.level),
                     QStringLiteral("--above"), QString::number(o.above),
                     QStringLiteral("--below"), QString::number(o.below),
                     QStringLiteral("--merge"), QString::number(o.merge),
                     QStringLiteral("--on"),    Q(o.on)} +
         LimitArguments(o.limits);
}

QString PlanTable(const Options& o, const QString& folder) {
  if (o.tableFile.empty()) return {};
  const QString name = Q(o.tableFile);
  // A bare name goes into `folder` ("t.csv" with "out" gives "out/t.csv"); a name with a folder is
  // used as given.
  const QString path = QFileInfo(name).fileName() == name ? QDir(folder).filePath(name) : name;
  CheckFree(Target{false, path}, o.force);
  return path;
}

// The exit code comes from the files that failed; the written count is the rows kept after
// duplicates were dropped.
int WriteRecordingTable(const Options& o, const std::vector<std::string>& files, const QString& path) {
  int exit = kExitOk;
  const std::vector<kova::TableRow> rows = TableRows(o, files, exit);
  const QString written = WriteBytes(Target{false, path}, kova::TableCsv(rows), o.force);
  if (!o.quiet) Err(T("the table of %1 recordings -> %2", "記録 %1 件の表 -> %2").arg(rows.size()).arg(written));
  return exit;
}

int RunSummary(const Options& o) {
  const kova::OffsetChoice choice = OffsetChoiceOf(o);
  const kova::SummaryOptions options = SummaryOptionsOf(o);
  const std::vector<std::string> names = FilesOf(o.files);
  int exit = kExitOk;
  // The table mode reads files two ahead and keeps no samples, instead of reading them all at once
  // as below.
  if (o.table) {
    const std::vector<kova::TableRow> rows = TableRows(o, names, exit);
    if (o.json) {
      OutUtf8(QJsonDocument(kova::TableJson(rows)).toJson(QJsonDocument::Indented));
    } else {
      OutBytes(kova::TableCsv(rows));
    }
    return exit;
  }
  // Every file's samples are held at once here, unlike in the table mode.
  std::vector<ReadFile> files = ReadAll(names, exit);
  const std::vector<QString> same = SameRecordings(files);
  QJsonArray all;
  bool first = true;
  for (size_t i = 0; i < files.size(); ++i) {
    ReadFile& f = files[i];
    if (!same[i].isEmpty()) {
      Err(T("kova: %1: counted once: %2", "kova: %1: 1 回だけ数えます: %2").arg(Native(f.path), same[i]));
      continue;
    }
    try {
      // Only the count that was given or faulty is checked; a recording without one is still
      // summarised, without events.
      TakeOneG(f.recording, o, f.path);
    } catch (const Failure& failure) {
      Err(QStringLiteral("kova: ") + failure.text);
      if (exit == kExitOk) exit = failure.code;
      continue;
    }
    TellProblems(f.path, f.recording);
    const kova::Summary s = kova::Summarize(f.recording, options);
    const kova::Verdict v = kova::Judge(s);
    const kova::UtcOffset offset = kova::ChooseOffset(f.recording, choice);
    if (o.json) {
      // The samples' memory goes before the document's is taken.
      f.recording.samples = std::vector<kova::Sample>();
      all.append(SummaryJson(f.path, s, v, offset));
    } else {
      if (!first) Out(QStringLiteral("\n"));
      PrintSummary(f.path, f.recording, s, v, offset, o.events);
    }
    first = false;
  }
  if (o.json) {
    // A single object when one file was named and summarised; otherwise an array, even for one
    // file out of several.
    QJsonDocument doc = names.size() == 1 && all.size() == 1 ? QJsonDocument(all[0].toObject()) : QJsonDocument(all);
    // The array's memory is released before the text is made.
    all = QJsonArray();
    const QByteArray text = doc.toJson(QJsonDocument::Indented);
    doc = QJsonDocument();  // the text alone is held while it is written
    OutUtf8(text);
  }
  return exit;
}

}  // namespace kova::cli
