/*
 * Keeps a copy of each recording on disk. KeepRecordingFile builds the file name from the cleaned
 * device ID, the kind and the time. KeepIn writes the bytes through OwnFolder into <place>/<id>/
 * under the first free numbered name. The usual place comes from KeptRoot: its parent is the base,
 * and its last name is the one folder below that must be the person's own. When that place
 * refuses, the same bytes go to the place Elsewhere gives, and a refusal there too raises
 * KovaError. One static TestRoots, read by KeptRoot and Elsewhere, lets tests replace both places.
 */
#include "base/kept_recordings.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <memory>

#include "base/errors.h"
#include "base/text_file.h"

namespace kova {
namespace {

// The folders set by SetKeptRootForTests; an empty `root` means the real folders are used.
struct TestRoots {
  QString root, elsewhere;
};

// A function-local static, made on first use and shared by every caller in the process.
TestRoots& ForTests() {
  static TestRoots roots;
  return roots;
}

// A folder for kept recordings: `base` as it is, and the folders below it
// that must be the person's own.
struct Place {
  QString base;
  QStringList below;
  // For example, base "/h/Documents" with below {"KOVA-VIEW"} gives "/h/Documents/KOVA-VIEW"; with
  // two names below they are joined by '/'.
  QString Path() const { return QDir(base).filePath(below.join(QLatin1Char('/'))); }
};

// cleanPath comes first so that a trailing separator leaves no empty last name: "/d/KOVA-VIEW/"
// gives base "/d" and below {"KOVA-VIEW"}.
Place PlaceOf(const QString& root) {
  const QFileInfo info(QDir::cleanPath(root));
  return {info.path(), {info.fileName()}};
}

Place Usual() { return PlaceOf(KeptRoot()); }

// Empty `base`: no place elsewhere.
Place Elsewhere() {
  // Once a test root is set, the real data folder is never used; an empty test `elsewhere` gives
  // an empty base, which KeepRecordingFile takes as no second place.
  if (!ForTests().root.isEmpty()) return ForTests().elsewhere.isEmpty() ? Place{} : PlaceOf(ForTests().elsewhere);
  const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  // writableLocation can return an empty string; that too means no second place.
  if (data.isEmpty()) return {};
  // Here the base is the data folder, and both names below it must pass the own-folder check.
  return {data, {QStringLiteral("KOVA-VIEW"), QStringLiteral("kept")}};
}

// The bytes are `lines` then `more`, each line followed by CR LF as LinesBytes writes it; `more`
// adds nothing when it is empty.
std::string RecordingBytes(const std::vector<std::string>& lines, const std::vector<std::string>& more) {
  std::string bytes = LinesBytes(lines);
  if (!more.empty()) bytes += LinesBytes(more);
  return bytes;
}

// Goes through UTF-16 so that names outside ASCII come out unchanged, with the platform's
// separators for messages.
QString Native(const std::filesystem::path& path) {
  return QDir::toNativeSeparators(QString::fromStdU16String(path.u16string()));
}

// Writes the recording into <place>/<id>/ under the first free of the names;
// `kept.path` on success, otherwise `kept.refused` and `kept.refusedFolder`.
void KeepIn(const Place& place, const QString& id, const QString& stem, const QString& ext, std::string_view bytes,
            KeptFile& kept) {
  // The base (Documents, the data folder) is the person's own setting: made
  // when missing, and taken as it is.
  QDir().mkpath(place.base);
  // The folders checked below the base: the place's own names, then the ID folder, in that order.
  std::vector<std::filesystem::path> below;
  for (const QString& name : place.below) below.push_back(SystemPath(name));
  below.push_back(SystemPath(id));
  std::filesystem::path folderPath;
  // OwnFolder::Open fills `kept.refused` and `folderPath`; it returns null when a folder on the
  // way is refused.
  const std::unique_ptr<OwnFolder> folder = OwnFolder::Open(SystemPath(place.base), below, kept.refused, folderPath);
  // Recorded before the outcome is known and cleared again below on success, so that it is set
  // only when the recording was refused.
  kept.refusedFolder = Native(folderPath);
  if (!folder) return;
  std::filesystem::path created;
  // The name callback gets the attempt number: 1 gives the stem alone, and later attempts add
  // "-n". With stem S and ext ".csv", the tries are "S.csv", "S-2.csv", "S-3.csv", and so on.
  kept.refused = folder->WriteNew(
      [&](int n) { return SystemPath(stem + (n == 1 ? QString() : QStringLiteral("-%1").arg(n)) + ext); }, bytes,
      created);
  if (kept.refused.Ok()) {
    // `created` is the name within the folder, so the full path joins it to the folder's path.
    kept.path = QString::fromStdU16String((folder->Path() / created).u16string());
    kept.refusedFolder.clear();
  }
}

// The folder that refused, then the cause in the messages' words.
QString CannotKeepText(const KeptFile& kept) {
  return QStringLiteral("フォルダー「%1」に保存できません。%2").arg(kept.refusedFolder, FileFaultText(kept.refused));
}

}  // namespace

// Trims the ID, then turns every UTF-16 unit that is not an ASCII letter, digit, '-' or '_' into
// '_'. For example, " A 1/" becomes "A_1_". An ID that is empty after trimming gives "unknown".
QString FileNameId(const QString& deviceId) {
  QString id;
  for (const QChar c : deviceId.trimmed()) {
    const bool plain =
        (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
        (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || c == QLatin1Char('-') || c == QLatin1Char('_');
    id += plain ? c : QLatin1Char('_');
  }
  return id.isEmpty() ? QStringLiteral("unknown") : id;
}

// A set test root wins; without a documents folder, the home folder holds KOVA-VIEW.
QString KeptRoot() {
  if (!ForTests().root.isEmpty()) return ForTests().root;
  QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (documents.isEmpty()) documents = QDir::homePath();
  return QDir(documents).filePath(QStringLiteral("KOVA-VIEW"));
}

QString KeptElsewhereRoot() {
  const Place place = Elsewhere();
  // An empty base means there is no second place, and the result is then an empty string.
  return place.base.isEmpty() ? QString() : place.Path();
}

// Sets both folders at once; an empty `root` turns the real folders back on.
void SetKeptRootForTests(const QString& root, const QString& elsewhere) { ForTests() = {root, elsewhere}; }

KeptFile KeepRecordingFile(const QString& deviceId, KeptKind kind, const std::vector<std::string>& lines,
                           const std::vector<std::string>& more, const QDateTime& when) {
  const QString id = FileNameId(deviceId);
  // With ID "A1", a capture gets "KOVAA1-online-" and any other kind gets "KOVAA1-", each followed
  // by the time as yyyyMMdd-HHmmss.
  const QString stem = QStringLiteral("KOVA") + id +
                       (kind == KeptKind::Capture ? QStringLiteral("-online-") : QStringLiteral("-")) +
                       when.toString(QStringLiteral("yyyyMMdd-HHmmss"));
  const QString ext = kind == KeptKind::UndecodedRecords ? QStringLiteral("-records.txt") : QStringLiteral(".csv");
  // Built once and used for both attempts, so the second copy holds the same bytes.
  const std::string bytes = RecordingBytes(lines, more);

  KeptFile kept;
  KeepIn(Usual(), id, stem, ext, bytes, kept);
  // The usual folder took the recording, so `refused` is Ok and nothing more is done.
  if (!kept.Elsewhere()) return kept;
  const Place elsewhere = Elsewhere();
  // With no second place, the first refusal alone is raised.
  if (elsewhere.base.isEmpty()) throw KovaError(CannotKeepText(kept));
  KeptFile second;
  KeepIn(elsewhere, id, stem, ext, bytes, second);
  if (second.Elsewhere()) {
    // Both refusals go into one message, the usual folder's first.
    throw KovaError(CannotKeepText(kept) + QStringLiteral("。代わりの") + CannotKeepText(second));
  }
  // The result keeps the first attempt's refusal and folder, so KeptElsewhereText can say why,
  // while the path is taken from the second attempt.
  kept.path = second.path;
  return kept;
}

QString KeepRecording(const QString& deviceId, KeptKind kind, const std::vector<std::string>& lines,
                      const std::vector<std::string>& more) {
  // Raises the same KovaError as KeepRecordingFile when neither folder takes the recording.
  return KeepRecordingFile(deviceId, kind, lines, more).path;
}

QString KeptElsewhereText(const KeptFile& kept) {
  // The recording is where it belongs, so there is nothing to tell.
  if (!kept.Elsewhere()) return {};
  return QStringLiteral("自動保存のフォルダー「%1」は使えません (%2)。記録は「%3」に保存しました。")
      .arg(kept.refusedFolder, FileFaultText(kept.refused), QDir::toNativeSeparators(kept.path));
}

}  // namespace kova
