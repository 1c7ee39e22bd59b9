/*
 * Decides where a command's file goes and writes it there, turning each refusal or write fault
 * into a Failure with kExitFile and a localized message. TargetOf resolves -o against a proposed
 * name and an extension. CheckFree and CheckNotInput are checks a caller runs before writing.
 * WriteBytes and WriteLines feed WriteParts, which either streams the parts to standard output or
 * hands them to kova::ReplaceFileWithParts, and returns the name a person is told.
 */
#include "cli/files.h"

#include <QDir>
#include <QFileInfo>
#include <utility>

#include "base/terminal_text.h"
#include "base/text_file.h"
#include "cli/exit_codes.h"
#include "cli/terminal.h"
#include "cli/texts.h"
#include "platform/file_access.h"

namespace kova::cli {

namespace {

// The whole string is searched for a point, folder part included, so "data" becomes "data.csv"
// while "data.txt" and "trip.v2/data" stay as given.
QString WithExtension(const QString& name, const QString& extension) {
  return !extension.isEmpty() && !name.contains(QLatin1Char('.')) ? name + extension : name;
}

}  // namespace

// The order matters: "-" means standard output before any other test, and an empty output uses the
// proposed name in the current folder. For example, an existing folder "trip/" with proposed
// "KOVA12" and ".csv" gives "trip/KOVA12.csv".
Target TargetOf(const std::string& output, const QString& proposed, const QString& extension) {
  if (output == "-") return {true, {}};
  if (output.empty()) return {false, WithExtension(proposed, extension)};
  const QString name = QString::fromStdString(output);
  if (QFileInfo(name).isDir()) return {false, QDir(name).filePath(WithExtension(proposed, extension))};
  return {false, WithExtension(name, extension)};
}

QString Shown(const QString& path) { return TerminalText(QDir::toNativeSeparators(path)); }

Failure FileExists(const QString& path) {
  return {kExitFile, T("%1 exists already; nothing was replaced (use --force to replace it)",
                       "ファイル「%1」は既にあります。置き換えていません (置き換えるには --force)")
                         .arg(Shown(path))};
}

void CheckFree(const Target& t, bool force) {
  if (t.toStdout || force) return;
  const QFileInfo info(t.path);
  // QFileInfo::exists is false for a link that points nowhere, so isSymLink is asked too and such
  // a link is refused as well.
  if (info.exists() || info.isSymLink()) throw FileExists(t.path);
}

void CheckNotInput(const Target& t, const std::vector<std::string>& inputs) {
  if (t.toStdout) return;
  if (const std::optional<QString> input = kova::InputReplacedBy(t.path, inputs)) {
    throw Failure{
        kExitFile,
        T("%1 is the input %2 itself; an output never replaces its input, --force or not",
          "出力先「%1」は入力のファイル「%2」そのものです。出力で入力を置き換えることはしません (--force でも)")
            .arg(Shown(t.path), Shown(*input))};
  }
}

QString FaultText(const kova::FileResult& r) {
  return Japanese() ? kova::FileFaultText(r) : kova::FileFaultTextEnglish(r);
}

QString WriteBytes(const Target& t, std::string_view bytes, bool force) {
  bool given = false;
  // The lambda gives the bytes on its first call and an empty view on every call after, which ends
  // the parts; if the bytes are empty, the very first part already ends them.
  return WriteParts(t, [&] { return std::exchange(given, true) ? std::string_view() : bytes; }, force);
}

QString WriteParts(const Target& t, const std::function<std::string_view()>& parts, bool force) {
  if (t.toStdout) {
    // An empty part ends the loop, so the parts function must return one sooner or later.
    for (std::string_view part = parts(); !part.empty(); part = parts()) {
      if (!OutBytes(part)) throw Failure{kExitFile, T("standard output could not be written", "標準出力に書き込めません")};
    }
    return T("standard output", "標準出力");
  }
  const kova::FileResult r = kova::ReplaceFileWithParts(kova::SystemPath(t.path), parts, force);
  // Without force the replace itself reports an existing file, and it gets the same message that
  // CheckFree gives.
  if (r.fault == kova::FileFault::Exists) throw FileExists(t.path);
  if (!r.Ok()) {
    throw Failure{
        kExitFile,
        T("%1 could not be written: %2", "ファイル「%1」に書き込めません。%2").arg(Shown(t.path), FaultText(r))};
  }
  // Named as it is: the JSON summary carries the true name (Out escapes it on the way out).
  return QDir::toNativeSeparators(t.path);
}

QString WriteLines(const Target& t, const std::vector<std::string>& lines, bool force) {
  return WriteBytes(t, kova::LinesBytes(lines), force);
}

}  // namespace kova::cli
