// Where the command line writes a file, and the writing: a temporary file
// renamed into place, an existing file only with --force.
#pragma once

#include <QString>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/failure.h"

namespace kova {
struct FileResult;
}

namespace kova::cli {

// Where a file goes: standard output ("-"), a file named by -o, the proposed
// name in a folder -o names, or the proposed name in the current folder. A
// file gets `extension` (".csv") when its name has no point, as the save
// dialog does it: a name given to -o by the whole of it (a point in a
// folder's name counts), the proposed one by itself. An empty extension
// adds none.
struct Target {
  bool toStdout = false;
  QString path;
};
Target TargetOf(const std::string& output, const QString& proposed, const QString& extension);

Failure FileExists(const QString& path);
// Refuses a target that exists, unless `force`.
void CheckFree(const Target& t, bool force);
// Refuses a target that is one of `inputs` (the same file by its identity:
// the same name, a link to it, another hard link), `--force` or not: an
// output never replaces what it is made from.
void CheckNotInput(const Target& t, const std::vector<std::string>& inputs);
// A path as a message names it: native separators, control characters shown
// as escapes (also line feeds and tabs, which are the name's, not the message's).
QString Shown(const QString& path);
// The reason of a file fault, in the language of the locale.
QString FaultText(const kova::FileResult& r);

// Writes the bytes to the target; returns what a person is told the file is.
QString WriteBytes(const Target& t, std::string_view bytes, bool force);
// The same for bytes made a part at a time (kova::ByteParts: an empty part ends them).
QString WriteParts(const Target& t, const std::function<std::string_view()>& parts, bool force);
// The lines as "保存" writes them (code page 932 bytes as held, CR LF).
QString WriteLines(const Target& t, const std::vector<std::string>& lines, bool force);

}  // namespace kova::cli
