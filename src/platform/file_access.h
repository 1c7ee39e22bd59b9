// Data files in the system's own terms: a file is opened for reading without
// waiting on it and kept only when what was opened is a regular file, and a
// file is written whole under a new temporary name in its folder that is then
// renamed over the name (the name itself is replaced, never what a link there
// points to), or renamed to a name only while it is free. A file's identity
// tells two names of one file apart from two files. Failures come back as the
// causes the messages name. Qt-free; one backend per system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kova {

// Why a file operation failed, as far as the program knows the cause.
enum class FileFault {
  None,
  NotFound,       // the file or a folder on its way does not exist
  AccessDenied,   // the permissions refuse it
  ReadOnly,       // a read-only file system or medium
  NoSpace,        // the disk is full
  QuotaExceeded,  // the user's disk quota is used up
  TooLarge,       // larger than the file system allows
  IsFolder,       // the name is a folder
  NotFolder,      // a name on the way is no folder
  NameTooLong,
  TooManyLinks,   // symbolic links in a loop or too deep
  InUse,          // busy, or locked by another program
  TooManyOpen,    // too many files open
  DeviceError,    // the medium failed (I/O error)
  NotRegular,     // what was opened is no regular file (a FIFO, a device, a folder)
  ForeignLink,    // the name is a symbolic link that another user owns
  ForeignFolder,  // a folder that another user owns
  Exists,         // something is at the name already, and it was to be kept
  Other,          // a cause the program has no words of its own for: `systemText`
};

// The step a failure happened in.
enum class FileStep { Open, Read, Create, Write };

struct FileResult {
  FileFault fault = FileFault::None;
  FileStep step = FileStep::Open;
  std::string systemText;  // the system's own description of the error (UTF-8)
  bool Ok() const { return fault == FileFault::None; }
};

// The cause behind one of the system's error numbers (errno; on Windows the
// code of GetLastError). Other for a number the program has no cause for.
FileFault FileFaultOfSystemError(int code);

// A regular file open for reading.
class FileReader {
 public:
  // Opens `path` without waiting on it (opening a FIFO never blocks) and keeps
  // it only when what was opened is a regular file; otherwise nullptr, with
  // `result` saying why (NotRegular for a FIFO, a device or a folder).
  static std::unique_ptr<FileReader> Open(const std::filesystem::path& path, FileResult& result);
  virtual ~FileReader() = default;
  // Up to `size` bytes into `into`: the number read, 0 at the end, -1 on a
  // failure (`result` says why).
  virtual long long Read(char* into, size_t size, FileResult& result) = 0;
  // The file's size now.
  virtual long long Size() = 0;
};

// Replaces `path` with a file holding `bytes`: written to a new temporary file
// in the same folder (created exclusively, so nothing planted there is
// reused), flushed to the disk and renamed over `path`. A symbolic link at
// `path` is replaced itself, never written through; on POSIX one that another
// user owns is refused (ForeignLink) and nothing is written. An existing file's
// permissions are kept; a new file gets the usual ones. On a failure the
// earlier file is whole and no temporary file is left.
// With `replace` false, whatever is at `path` stays: the file is renamed into
// place only when the name is free at that moment (Exists otherwise).
// (Not named ReplaceFile: <windows.h> makes that name a macro.)
FileResult ReplaceFileWith(const std::filesystem::path& path, std::string_view bytes, bool replace = true);

// The bytes of a file made a part at a time: each call gives the next part,
// an empty one after the last.
using ByteParts = std::function<std::string_view()>;
// ReplaceFileWith for bytes made a part at a time, so that a large file is
// never held whole. An exception from `parts` leaves no temporary file and
// goes on to the caller.
FileResult ReplaceFileWithParts(const std::filesystem::path& path, const ByteParts& parts, bool replace = true);

// What tells one file from another, whatever names it has: the same for a
// name and a symbolic link to it, or two hard links of one file. POSIX: the
// device and the inode; Windows: the volume's serial number and the file ID.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t file = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the file `path` names, through links; nullopt when there is
// none (nothing at the name, a dangling link, no access).
std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path);

// A folder of the user's own, held open, for new files that must never
// replace anything, even where other accounts can reach the folders on the
// way (Documents in a shared folder).
class OwnFolder {
 public:
  // Opens `base` as it is, then each folder of `below` in turn inside the
  // one before, making those that are missing (with the usual permissions).
  // Each of them must be a folder that the user owns; a symbolic link there is
  // followed only when the user owns it (ForeignLink otherwise), and what it
  // leads to must be the user's as well (ForeignFolder otherwise). Each
  // folder is held open while the next is looked at, so that the folder
  // checked is the folder written to, whatever is renamed meanwhile. On a
  // failure nullptr: `result` says why, `refused` names the folder (`base`
  // joined with the names taken so far).
  static std::unique_ptr<OwnFolder> Open(const std::filesystem::path& base,
                                         const std::vector<std::filesystem::path>& below, FileResult& result,
                                         std::filesystem::path& refused);
  virtual ~OwnFolder() = default;

  // The folder, as `base` and `below` named it.
  virtual const std::filesystem::path& Path() const = 0;

  // Writes `bytes` to a new file in the folder named `name(1)`, or the first
  // of `name(2)`, `name(3)`, ... that is free at the moment the file is put
  // in place: written whole under a new temporary name and flushed, then
  // renamed without replacing (POSIX: renameat2 with RENAME_NOREPLACE, or a
  // hard link where the file system has no such rename; Windows: MoveFileEx
  // without MOVEFILE_REPLACE_EXISTING). A name taken by anything at all, also
  // by a file that appears between two tries, is never replaced.
  // `created` is the name used. Exists when 10,000 names are taken.
  virtual FileResult WriteNew(const std::function<std::filesystem::path(int)>& name, std::string_view bytes,
                              std::filesystem::path& created) = 0;
};

}  // namespace kova
