// Every download and every capture is kept, automatically, before it is
// shown: the bytes "保存" would write, in a folder of the person's documents,
// <Documents>/KOVA-VIEW/<ID>/, one file per recording with its date and time
// in the name. The program never deletes these files, and no kept file ever
// replaces another: two windows (or a window and `kova`) keeping recordings
// of loggers with one ID in the same second get a file each.
//
// Documents may lie where other accounts can write (a shared folder), so
// every folder on the way (KOVA-VIEW and <ID>) must be the person's own, as
// "保存" checks a file: a folder of another account, or a link that another
// account made, is never written into. The copy then goes to a folder of the
// person's own data instead, <data>/KOVA-VIEW/kept/<ID>/ (Linux:
// ~/.local/share/KOVA-VIEW/kept, Windows: %LOCALAPPDATA%\KOVA-VIEW\kept), and
// the caller tells where and why (KeptElsewhereText).
#pragma once

#include <QDateTime>
#include <QString>
#include <string>
#include <vector>

#include "platform/file_access.h"

namespace kova {

// <Documents>/KOVA-VIEW (the home folder stands in for a missing documents folder).
QString KeptRoot();
// <data>/KOVA-VIEW/kept: where a recording goes when KeptRoot cannot take it.
QString KeptElsewhereRoot();
// Tests keep their recordings in a folder of their own; empty: the real one.
// With a test root, recordings go elsewhere only when `elsewhere` is given.
void SetKeptRootForTests(const QString& root, const QString& elsewhere = QString());

enum class KeptKind { Download, Capture, UndecodedRecords };

// The device ID as a file name holds it: characters other than letters,
// digits, '-' and '_' replaced by '_' ("unknown" when there is none).
QString FileNameId(const QString& deviceId);

// Where a recording was kept.
struct KeptFile {
  QString path;  // the file written
  // Why it is not in <root>/<ID>: Ok when it is there.
  FileResult refused;
  QString refusedFolder;  // the folder (or the file's folder) that could not take it
  bool Elsewhere() const { return !refused.Ok(); }
};

// Writes `lines` then `more` (each with CR LF, the bytes as held) to a new
// file for the recording, <root>/<ID>/KOVA<ID>-yyyyMMdd-HHmmss.csv
// ("-online" before the time for a capture; "-records.txt" for records that
// could not be decoded), the time being `when`. The file is written under a
// temporary name and renamed into place without replacing anything: where
// the name is taken at that moment, "-2", "-3", ... before the extension.
// When the usual folder cannot take it (another account's folder or link, a
// folder that cannot be made, a write that fails), the same goes to
// <elsewhere>/<ID>/ and the result says why. Raises KovaError when neither
// can take it.
KeptFile KeepRecordingFile(const QString& deviceId, KeptKind kind, const std::vector<std::string>& lines,
                           const std::vector<std::string>& more = {},
                           const QDateTime& when = QDateTime::currentDateTime());

// The same, returning only the path.
QString KeepRecording(const QString& deviceId, KeptKind kind, const std::vector<std::string>& lines,
                      const std::vector<std::string>& more = {});

// For the message after a recording was kept elsewhere: which folder was not
// used, why, and where the recording is. Empty when it is where it belongs.
QString KeptElsewhereText(const KeptFile& kept);

}  // namespace kova
