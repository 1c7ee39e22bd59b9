// Every download and every capture is kept, automatically, before it is
// shown: the bytes "保存" would write, in a folder of the person's documents,
// <Documents>/KOVA-VIEW/<ID>/, one file per recording with its date and time
// in the name. The program never deletes these files.
#pragma once

#include <QDateTime>
#include <QString>
#include <string>
#include <vector>

namespace kova {

// <Documents>/KOVA-VIEW (the home folder stands in for a missing documents folder).
QString KeptRoot();
// Tests keep their recordings in a folder of their own; empty: the real one.
void SetKeptRootForTests(const QString& root);

enum class KeptKind { Download, Capture, UndecodedRecords };

// The device ID as a file name holds it: characters other than letters,
// digits, '-' and '_' replaced by '_' ("unknown" when there is none).
QString FileNameId(const QString& deviceId);

// <root>/<ID>/KOVA<ID>-yyyyMMdd-HHmmss.csv ("-online" before the time for a
// capture; "-records.txt" for records that could not be decoded). The ID is
// the device ID as shown, with characters that a file name cannot hold
// replaced by '_' ("unknown" when there is none). A name already taken gets
// "-2", "-3", ... before its extension: nothing kept is ever replaced.
QString KeptFilePath(const QString& deviceId, KeptKind kind, const QDateTime& when);

// Writes `lines` then `more` (each with CR LF, the bytes as held) to a new
// file for the recording, through a temporary file renamed into place, and
// returns its path. Failures raise KovaError.
QString KeepRecording(const QString& deviceId, KeptKind kind, const std::vector<std::string>& lines,
                      const std::vector<std::string>& more = {});

}  // namespace kova
