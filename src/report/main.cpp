// kova-report: a one-page PDF report of each recording named (a data file as
// "保存" writes it, or an analysis CSV), for the lab book and for sharing.
#include <CLI/CLI.hpp>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/download_info.h"
#include "analysis/recording.h"
#include "analysis/summary.h"
#include "analysis/utc_offset.h"
#include "base/globals.h"
#include "base/terminal_text.h"
#include "base/text_file.h"
#include "cli/exit_codes.h"
#include "cli/limit_options.h"
#include "platform/file_access.h"
#include "report/report_writer.h"

#ifdef _WIN32
#include "platform/win32.h"
#endif

namespace {

using namespace kova::cli;

struct Options {
  std::vector<std::string> files;
  std::string output;
  std::string paper = "a4";
  double level = kova::SummaryOptions{}.levelG;
  double above = kova::SummaryOptions{}.aboveC;
  double below = kova::SummaryOptions{}.belowC;
  int events = 12;
  double merge = 0;
  std::string on = "resultant";
  int oneG = 0;
  bool force = false;
  kova::LimitArgs limits;
  kova::ChosenLimits chosen;  // the limits file read once, the options over it
};

struct Failure {
  int code;
  QString text;
};

// Every line printed shows control characters as escapes, so that a file's
// name cannot steer the terminal.
void Err(const QString& line) {
  std::fputs((kova::TerminalText(line, kova::LineLayout::Kept) + QLatin1Char('\n')).toUtf8().constData(), stderr);
  std::fflush(stderr);
}

// A path within a message: also its line feeds and tabs shown as escapes.
QString Native(const QString& path) { return kova::TerminalText(QDir::toNativeSeparators(path)); }
QString Q(const std::string& s) { return QString::fromStdString(s); }

QString FaultText(const kova::FileResult& r) { return kova::FileFaultTextEnglish(r); }

// The file read as a recording, in blocks, with its digest.
kova::RecordingFile ReadInput(const QString& path) {
  kova::RecordingFile file = kova::ReadRecordingFile(kova::SystemPath(path));
  if (!file.fault.Ok()) {
    throw Failure{kExitFile, QStringLiteral("%1: cannot be read: %2").arg(Native(path), FaultText(file.fault))};
  }
  if (file.tooLarge) {
    throw Failure{kExitTransfer, QStringLiteral("%1: not a recording: larger than %2 MB")
                                     .arg(Native(path))
                                     .arg(kova::kMaxRecordingBytes >> 20)};
  }
  if (!file.read.recording) {
    // The reader's text names the line.
    throw Failure{kExitTransfer,
                  QStringLiteral("%1: not a recording: %2").arg(Native(path), QString::fromStdString(file.read.error))};
  }
  return file;
}

// Where the report of `input` goes: -o as a file for one input, as a folder
// for several; without it, beside the input with the extension ".pdf".
QString OutputOf(const QString& input, const Options& o, bool several) {
  const QString name = QFileInfo(input).completeBaseName() + QStringLiteral(".pdf");
  if (o.output.empty()) {
    // The input's own spelling with the extension replaced: "data.csv" gives "data.pdf".
    const qsizetype slash = std::max(input.lastIndexOf(QLatin1Char('/')), input.lastIndexOf(QLatin1Char('\\')));
    const qsizetype dot = input.lastIndexOf(QLatin1Char('.'));
    return (dot > slash + 1 ? input.left(dot) : input) + QStringLiteral(".pdf");
  }
  const QString out = QString::fromStdString(o.output);
  if (several || QFileInfo(out).isDir()) return QDir(out).filePath(name);
  return out;
}

// One input to one report; returns the line that tells what was written.
QString Report(const QString& input, const QString& output, const Options& o) {
  kova::RecordingFile file = ReadInput(input);
  kova::Recording r = std::move(*file.read.recording);
  // A first line whose "@1G=" is no count is refused, as kova convert and kova summary refuse it.
  if (o.oneG > 0) {
    r.oneG = o.oneG;
    kova::SetInfo(r.info, "one_g_count", std::to_string(o.oneG));
  } else if (!r.oneGFault.empty()) {
    throw Failure{kExitTransfer,
                  QStringLiteral("%1: %2: give the true count with --one-g N").arg(Native(input), Q(r.oneGFault))};
  }
  for (const std::string& line : kova::ProblemLines(r)) Err(QStringLiteral("kova-report: %1: %2").arg(Native(input), Q(line)));

  kova::SummaryOptions options = kova::SummaryOptionsOf(o.level, o.above, o.below, o.merge, o.on);
  options.limits = o.chosen.limits;
  options.mktActivationK = o.chosen.mktActivationK;

  kova::ReportInput in;
  in.program = kova::ProgramName("kova-report");
  in.limitsFile = QFileInfo(Q(o.limits.file)).fileName().toStdString();
  // An analysis CSV names the data file it was made from; that file is the source.
  const std::string sourceFile = kova::InfoValue(r.info, "source_file");
  const std::string sourceSha = kova::InfoValue(r.info, "source_sha256");
  if (r.fromAnalysis && !sourceFile.empty() && !sourceSha.empty()) {
    in.sourceName = sourceFile;
    in.sourceSha256 = sourceSha;
  } else {
    in.sourceName = QFileInfo(input).fileName().toStdString();
    in.sourceSha256 = file.sha256;
  }
  // The logger's items: in the analysis CSV, or in the identity file beside a data file.
  in.itemsFile = kova::InfoValue(r.info, "identity_file");
  if (r.fromAnalysis && in.itemsFile.empty()) in.itemsFile = QFileInfo(input).fileName().toStdString();
  if (!r.fromAnalysis) {
    kova::IdentityRead identity = kova::ReadIdentityFile(input, in.sourceSha256);
    if (!identity.note.empty()) Err(QStringLiteral("kova-report: %1: %2").arg(Native(input), Q(identity.note)));
    if (!identity.info.empty()) {
      kova::SetInfoItems(identity.info, std::move(r.info));
      r.info = std::move(identity.info);
      in.itemsFile = QFileInfo(kova::IdentityFileOf(input)).fileName().toStdString();
    }
  }
  in.utcOffset = kova::OffsetText(kova::ChooseOffset(r, {}).seconds);
  const kova::Summary summary = kova::Summarize(r, options);
  in.recording = &r;
  in.summary = &summary;
  in.paper = o.paper == "letter" ? kova::Paper::Letter : kova::Paper::A4;
  in.maxEvents = o.events;
  const QByteArray pdf = kova::ReportPdf(in);

  const kova::FileResult w = kova::ReplaceFileWith(
      kova::SystemPath(output), std::string_view(pdf.constData(), static_cast<size_t>(pdf.size())), o.force);
  if (w.fault == kova::FileFault::Exists) {
    throw Failure{
        kExitFile,
        QStringLiteral("%1 exists already; nothing was replaced (use --force to replace it)").arg(Native(output))};
  }
  if (!w.Ok())
    throw Failure{kExitFile, QStringLiteral("%1 could not be written: %2").arg(Native(output), FaultText(w))};
  return QStringLiteral("%1: %2 samples, %3 events -> %4")
      .arg(Native(input))
      .arg(summary.samples)
      .arg(summary.eventCount)
      .arg(Native(output));
}

std::vector<std::string> Arguments() {
  std::vector<std::string> args;
  const QStringList all = QCoreApplication::arguments();
  for (qsizetype i = all.size() - 1; i >= 1; --i) args.push_back(all[i].toStdString());
  return args;
}

int Run() {
  Options o;
  CLI::App app{"kova-report: a one-page PDF report of each recording (a KOVA data file or an analysis CSV)",
               "kova-report"};
  app.set_version_flag("--version", kova::ProgramName("kova-report"));
  app.footer(
      "Each FILE gives one report, by default beside it with the extension .pdf.\n"
      "Exit codes: 0 done; 2 usage; 6 a file is no recording (the message names the line);\n"
      "7 file error: cannot read or write, or the report exists (use --force).\n"
      "With several files, each is reported on and the first failure's code is returned.");
  app.add_option("FILE", o.files, "recordings: data files as KOVA-VIEW saves them, or analysis CSV files")->required();
  app.add_option("-o,--output", o.output, "the report's file (one FILE) or folder (several)");
  app.add_option("--paper", o.paper, "a4 or letter (default a4)")
      ->transform(CLI::IsMember({"a4", "letter"}, CLI::ignore_case));
  app.add_option("--level", o.level, "events: the resultant above this many g (default 2.0)")
      ->check(CLI::PositiveNumber);
  app.add_option("--above", o.above, "time spent above this temperature, °C (default 40)");
  app.add_option("--below", o.below, "time spent below this temperature, °C (default 0)");
  app.add_option("--on", o.on, "events on the resultant (default) or the dynamic magnitude (gravity removed)")
      ->check(CLI::IsMember({"resultant", "dynamic"}));
  app.add_option("--merge", o.merge, "events at most SECONDS apart (no gap between) are one (default 0: none merged)")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--events", o.events, "events listed at most (default 12; fewer when the page is full)")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--one-g", o.oneG, "the counts that make 1 G, for a file that does not tell it or tells no count")
      ->check(CLI::Range(1, 1'000'000));
  app.add_flag("-f,--force", o.force, "replace an existing report");
  AddLimitOptions(&app, o.limits);
  try {
    std::vector<std::string> args = Arguments();
    app.parse(args);
  } catch (const CLI::ParseError& e) {
    // A parse error quotes the arguments: printed through Err.
    std::ostringstream errors;
    const int code = app.exit(e, std::cout, errors);
    if (const QString text = QString::fromStdString(errors.str()).trimmed(); !text.isEmpty()) Err(text);
    return code == 0 ? kExitOk : kExitUsage;
  }

  o.chosen =
      kova::ChooseLimits(o.limits, o.on == "dynamic" ? kova::EventSignal::Dynamic : kova::EventSignal::Resultant);
  if (!o.chosen.error.empty()) {
    Err(QStringLiteral("kova-report: ") + Q(o.chosen.error));
    return o.chosen.fileUnread ? kExitFile : kExitUsage;
  }
  const bool several = o.files.size() > 1;
  if (several && !o.output.empty() && !QFileInfo(QString::fromStdString(o.output)).isDir()) {
    Err(QStringLiteral("kova-report: with several files, -o names a folder that exists: %1")
            .arg(Native(QString::fromStdString(o.output))));
    return kExitUsage;
  }
  int code = kExitOk;
  std::set<QString> written;
  for (const std::string& file : o.files) {
    const QString input = QString::fromStdString(file);
    const QString output = OutputOf(input, o, several);
    try {
      const QString key = QFileInfo(output).absoluteFilePath();
      if (const std::optional<QString> same = kova::InputReplacedBy(output, o.files)) {
        throw Failure{kExitFile,
                      QStringLiteral("%1 is the input %2 itself; a report never replaces its input, --force or not")
                          .arg(Native(output), Native(*same))};
      }
      if (written.count(key)) {
        throw Failure{kExitFile, QStringLiteral("%1: its report %2 was written for an earlier file of this run")
                                     .arg(Native(input), Native(output))};
      }
      Err(Report(input, output, o));
      written.insert(key);
    } catch (const Failure& f) {
      Err(QStringLiteral("kova-report: ") + f.text);
      if (code == kExitOk) code = f.code;
    }
  }
  return code;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  kova::Utf8ConsoleOutput utf8;
#else
  // Fonts need a Gui application, and a report needs no display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
  // Standard error carries the program's own lines: the toolkit's notes (a
  // runtime folder not set, a font substituted) are no concern of a person
  // who asked for a report; its critical errors still show.
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtCriticalMsg || type == QtFatalMsg) Err(QStringLiteral("kova-report: ") + text);
  });
  QGuiApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("kova-report"));
  try {
    return Run();
  } catch (const std::exception& e) {
    Err(QStringLiteral("kova-report: ") + QString::fromUtf8(e.what()));
    return kExitFailed;
  }
}
