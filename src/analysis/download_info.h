// What an analysis CSV and a report say of the logger and the download: the
// model and firmware, the ID, the settings of the last status reply, when and
// by which program the data came, and their source.
#pragma once

#include <QString>
#include <string>

#include "analysis/recording.h"

class LoggerSession;

namespace kova {

// The session's identity and settings as items (only those it has).
InfoItems SessionInfo(const LoggerSession& session);

// When (the computer's clock, ISO 8601 with its offset; under `when`) and by
// which program the data came or were converted.
void AddOrigin(InfoItems& info, const std::string& program, const char* when = "downloaded_at");

// The source of the data: the KOVA CSV's name and the SHA-256 of its bytes.
void AddSource(InfoItems& info, const std::string& name, std::string_view bytes);

// The name of a program and its version: "kova 1.0".
std::string ProgramName(const char* program);

}  // namespace kova
