// The commands on recordings: convert saved files to the analysis CSV or the
// PDF report, summarise them; every file a download writes; and the times
// the command line gives to machines.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "analysis/recording.h"
#include "cli/files.h"

namespace kova::cli {

struct Options;

// What --format lists ("kova,analysis,report"): the data file is always
// written by a download, the others when listed.
struct Formats {
  bool analysis = false;
  bool report = false;
};
// A failure (usage) for a name that is none of them; `download` allows "kova".
Formats FormatsOf(const std::string& list, bool download);

// The files of one download, where each goes: checked before the logger is
// asked for anything (free, unless --force; the report writer there).
struct DownloadFiles {
  Target data;       // the data file as "保存" writes it, or standard output
  QString identity;  // the logger's identity beside it (none on standard output)
  QString analysis;  // the analysis CSV, when asked for
  QString report;    // the PDF report, when asked for
};
// The options of a download checked before the logger is asked for anything:
// --format, -o - alone, --utc-offset and --tz, the report writer there.
void CheckDownloadOptions(const Options& o);
// -o names the data file, a folder, "-", or the analysis CSV (NAME-analysis.csv)
// or the report (NAME.pdf) when those are asked for; the others take its stem.
DownloadFiles PlanDownload(const Options& o, const QString& stem);

struct DownloadWritten {
  QStringList files;  // as a person is told them, the data file first
  int irregular = 0;  // the records whose own time does not run forward (or that have none)
  int withoutTime = 0;
  int leftOut = 0;
};
// Writes every file of a finished download from the data set's lines (as
// "保存" writes them) and what the session knows of the logger; the records
// that could not be read whole are named on standard error. The data file
// and its identity file are written first: a failure after them leaves them.
// `deviceId` names the folder of kept recordings that takes the records
// when the data file cannot be written where it was asked for.
DownloadWritten WriteDownload(const Options& o, const DownloadFiles& files, const std::vector<std::string>& lines,
                              const kova::InfoItems& sessionInfo, const QString& deviceId);

// The options of the summary and the report as arguments of kova-report (and
// of another kova): the paper, the events' level, signal and hold-off, the
// temperature levels and the limits.
QStringList AnalysisArguments(const Options& o);

// download --all --table FILE: where the table goes (a bare name in
// `folder`, the folder -o names), checked free before anything is
// downloaded (unless --force); empty without --table.
QString PlanTable(const Options& o, const QString& folder);
// The table of the recordings in `files` (data files or analysis CSVs), as
// `kova summary --table` prints it, written to `path` (replaced only with
// --force), and a line that says so (unless --quiet); each recording once. A
// file that cannot be read is told on standard error and has no row;
// returns the first failure's exit code, or 0.
int WriteRecordingTable(const Options& o, const std::vector<std::string>& files, const QString& path);

// The report writer beside kova (or on the PATH), or a failure that says it is missing.
QString ReportProgramOrFailure();

// A time for machines: ISO 8601 with milliseconds and the offset the
// computer's zone has then ("2026-12-13T17:39:54.354+01:00").
QString IsoText(const QDateTime& t);

int RunConvert(const Options& o);
int RunSummary(const Options& o);

}  // namespace kova::cli
