// What an analysis CSV and a report say of the logger and the download: the
// model and firmware, the ID, the settings of the last status reply, when and
// by which program the data came, and their source. And the identity file
// that carries these items beside a data file, whose own format stays as
// "保存" writes it.
#pragma once

#include <QString>
#include <string>

#include "analysis/recording.h"

class LoggerSession;

namespace kova {

// The session's identity and settings as items (only those it has), the
// values in English where the window shows Japanese (start mode "started").
InfoItems SessionInfo(const LoggerSession& session);

// The start mode as the window shows it ("Sleep", "開始") in English ("sleep", "started").
QString StartModeInEnglish(const QString& shown);

// When (the computer's clock, ISO 8601 with milliseconds and its offset;
// under `when`) and by which program the data came or were converted.
void AddOrigin(InfoItems& info, const std::string& program, const char* when = "downloaded_at");

// The source of the data: the KOVA CSV's name and the SHA-256 of its bytes.
void AddSource(InfoItems& info, const std::string& name, std::string_view bytes);

// This build's version ("0.1.0") and a program's name with it ("kova 0.1.0").
std::string ProgramVersion();
std::string ProgramName(const char* program);

// ---------------------------------------------------------------- the identity file

// The identity file of a data file: "KOVA001.csv" -> "KOVA001.logger.json" beside it.
QString IdentityFileOf(const QString& dataFile);

// The identity file's bytes (JSON, UTF-8): the data file's name and SHA-256,
// and the items (those that describe the logger, the download and the
// recording's time; no source_* item).
std::string IdentityJson(const InfoItems& info, const std::string& dataName, const std::string& dataSha256);

struct IdentityRead {
  InfoItems info;          // in the order a download writes them; empty when none is used
  std::string dataSha256;  // the SHA-256 of the data it names
  std::string fileName;    // its name, when there is one
  std::string note;        // English, when a file is there but not used (another data file's, unreadable)
};
// The identity file beside `dataFile`, when there is one, as it stands.
IdentityRead ReadIdentityFile(const QString& dataFile);
// Keeps its items only when it names data of this SHA-256 (else a note says so).
void KeepIdentityOf(IdentityRead& identity, const std::string& dataSha256);
// Both: the items of the identity file beside `dataFile` when it names these data.
IdentityRead ReadIdentityFile(const QString& dataFile, const std::string& dataSha256);

}  // namespace kova
