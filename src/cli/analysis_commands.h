// The commands on recordings: convert saved files to the analysis CSV or the
// PDF report, summarise them; and the formats a download is written in.
#pragma once

#include <QString>
#include <string>
#include <vector>

#include "analysis/recording.h"

namespace kova::cli {

struct Options;

enum class DataFormat { Kova, Analysis, Report };
DataFormat FormatOf(const std::string& name);
// The name a file of the format is proposed under: "KOVA1" -> "KOVA1-analysis" for the analysis CSV.
QString ProposedName(const QString& stem, DataFormat f);
QString ExtensionOf(DataFormat f);  // ".csv", ".pdf"

// The bytes of a data set in the format --format asks for: the data file as
// "保存" writes it, the analysis CSV (with the logger's items and the data
// file's name and SHA-256), or the PDF report (made by kova-report).
std::string DataBytes(const Options& o, const std::vector<std::string>& lines, const kova::InfoItems& sessionInfo,
                      const QString& sourceName);
// The report writer beside kova (or on the PATH), or a failure that says it is missing.
QString ReportProgramOrFailure();
// The PDF of an analysis CSV, by the report writer beside kova (kova-report).
std::string ReportBytes(const std::string& analysisCsv, const Options& o);

int RunConvert(const Options& o);
int RunSummary(const Options& o);

}  // namespace kova::cli
