// Text files of the data area: reading the head of a file within a bound, and
// writing the reply area back.
#pragma once

#include <QString>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_access.h"

namespace kova {

// How much of a file is read at most: whichever bound is reached first.
struct TextReadBound {
  size_t bytes;
  int lines;  // line ends: CR LF, LF or CR
};

struct TextHead {
  std::string bytes;       // whole lines where possible, as stored in the file
  bool cut = false;        // the file goes on after `bytes`
  long long fileSize = 0;  // bytes the file held when reading stopped
};

// Reads `path` from its start up to `bound`, in blocks, so that no input (a
// huge file, one that keeps growing) makes memory grow past the bound. Only a
// regular file (or a link to one) is read: a FIFO or a device would block or
// never end. The path is looked at first, so that a FIFO's writer is not
// woken, and what was opened is checked again, so that a FIFO put in the
// file's place meanwhile is refused as well. When the byte bound cuts a line,
// the text ends at the last line end before it (or at the bound, for a single
// line). Failures raise KovaError.
TextHead ReadTextHead(const QString& path, TextReadBound bound);

// Writes every line followed by CR LF, the bytes exactly as held. The file is
// written under a new temporary name in the same folder and renamed into
// place (ReplaceFileWith), so a failing write leaves an earlier file whole and a
// link at `path` is replaced, never written through; another user's link is
// refused. With `replace` false an existing file (or anything else at the
// name) is kept and the save fails. Failures raise KovaError.
void SaveLines(const QString& path, const std::vector<std::string>& lines, bool replace = true);
// Writes the bytes as they are, in the same way.
void SaveBytes(const QString& path, std::string_view bytes, bool replace = true);
// The bytes SaveLines writes: every line followed by CR LF.
std::string LinesBytes(const std::vector<std::string>& lines);

// The cause of a failed file operation in the words of the messages (the
// system's own text where the program has none).
QString FileFaultText(const FileResult& result);

// The same cause in English, for the command line's programs.
QString FileFaultTextEnglish(const FileResult& result);

// The one of `inputs` that writing `output` would replace: the same file by
// its identity, not by its name, so that "./d.csv", a symbolic link to d.csv
// and another hard link of it are all d.csv. nullopt when it is none of them
// (or `output` does not exist yet).
std::optional<QString> InputReplacedBy(const QString& output, const std::vector<std::string>& inputs);

// `path` as the system names it.
std::filesystem::path SystemPath(const QString& path);

}  // namespace kova
