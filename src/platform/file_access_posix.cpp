// POSIX: open(2) with O_NONBLOCK and fstat(2) of the descriptor, so that a
// FIFO put in the file's place after any earlier look is refused instead of
// waiting for a writer; a new temporary file created with O_EXCL and renamed
// over the name, which rename(2) replaces itself even when it is a link; a
// folder of the user's own walked with a descriptor per folder (openat(2)
// without following links), its new files renamed into place without
// replacing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>
#include <utility>

#include "platform/file_access.h"

namespace kova {
namespace {

FileResult Failure(FileStep step, int code) {
  return {FileFaultOfSystemError(code), step, std::generic_category().message(code)};
}

class PosixReader final : public FileReader {
 public:
  explicit PosixReader(int fd) : fd_(fd) {}
  ~PosixReader() override { ::close(fd_); }

  long long Read(char* into, size_t size, FileResult& result) override {
    for (;;) {
      const ssize_t n = ::read(fd_, into, size);
      if (n >= 0) return n;
      if (errno == EINTR) continue;
      result = Failure(FileStep::Read, errno);
      return -1;
    }
  }

  long long Size() override {
    struct stat st {};
    return ::fstat(fd_, &st) == 0 ? static_cast<long long>(st.st_size) : 0;
  }

 private:
  int fd_;
};

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// A new file beside `path` (in the folder `folder` holds open, or relative
// to the current folder with AT_FDCWD), created exclusively: a name that
// exists (a file or a link someone planted) is never opened, another name is
// tried.
int CreateTemporary(int folder, const std::filesystem::path& path, std::filesystem::path& temporary, int& error) {
  std::random_device seed;
  std::mt19937 random(seed());
  constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string suffix(8, 'a');
    for (char& c : suffix) c = kChars[random() % (sizeof kChars - 1)];
    temporary = path;
    temporary.replace_filename("." + path.filename().string() + "." + suffix + ".tmp");
    // 0666: the system's umask gives a new file its usual permissions.
    const int fd =
        ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) break;
  }
  error = errno;
  return -1;
}

}  // namespace

FileFault FileFaultOfSystemError(int code) {
  switch (code) {
    case ENOENT:
      return FileFault::NotFound;
    case EACCES:
    case EPERM:
      return FileFault::AccessDenied;
    case EROFS:
      return FileFault::ReadOnly;
    case ENOSPC:
      return FileFault::NoSpace;
    case EDQUOT:
      return FileFault::QuotaExceeded;
    case EFBIG:
      return FileFault::TooLarge;
    case EISDIR:
      return FileFault::IsFolder;
    case ENOTDIR:
      return FileFault::NotFolder;
    case ENAMETOOLONG:
      return FileFault::NameTooLong;
    case ELOOP:
      return FileFault::TooManyLinks;
    case EBUSY:
    case ETXTBSY:
      return FileFault::InUse;
    case EMFILE:
    case ENFILE:
      return FileFault::TooManyOpen;
    case EIO:
      return FileFault::DeviceError;
    default:
      return FileFault::Other;
  }
}

std::unique_ptr<FileReader> FileReader::Open(const std::filesystem::path& path, FileResult& result) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    result = Failure(FileStep::Open, errno);
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    result = Failure(FileStep::Open, errno);
    ::close(fd);
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    result = {FileFault::NotRegular, FileStep::Open, {}};
    ::close(fd);
    return nullptr;
  }
  // Reads of a regular file never wait anyway; the flag only served the open.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  result = {};
  return std::make_unique<PosixReader>(fd);
}

namespace {

// Renames `from` to `to` (both in `folder`) unless something is at `to`;
// where the file system cannot rename that way, a hard link does the same.
int RenameNoReplace(int folder, const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (::linkat(folder, from.c_str(), folder, to.c_str(), 0) != 0) return errno;
  ::unlinkat(folder, from.c_str(), 0);
  return 0;
}

// Writes, flushes and closes a temporary file; 0 or the error.
int WriteAndClose(int fd, std::string_view bytes) {
  int error = WriteAll(fd, bytes) && ::fsync(fd) == 0 ? 0 : errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  return error;
}

int WriteAndClose(int fd, const ByteParts& parts) {
  int error = 0;
  try {
    for (std::string_view part = parts(); !part.empty(); part = parts()) {
      if (!WriteAll(fd, part)) {
        error = errno;
        break;
      }
    }
  } catch (...) {
    ::close(fd);
    throw;
  }
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  return error;
}

}  // namespace

FileResult ReplaceFileWithParts(const std::filesystem::path& path, const ByteParts& parts, bool replace) {
  struct stat existing {};
  const bool exists = ::lstat(path.c_str(), &existing) == 0;
  if (exists && !replace) return {FileFault::Exists, FileStep::Create, {}};
  // In a shared folder (/tmp) another user may have put a link where the
  // person saves; replacing it is not this program's to do.
  if (exists && S_ISLNK(existing.st_mode) && existing.st_uid != ::geteuid()) {
    return {FileFault::ForeignLink, FileStep::Create, {}};
  }

  std::filesystem::path temporary;
  int error = 0;
  const int fd = CreateTemporary(AT_FDCWD, path, temporary, error);
  if (fd < 0) return Failure(FileStep::Create, error);

  // An earlier file keeps its permissions.
  if (exists && S_ISREG(existing.st_mode) && ::fchmod(fd, existing.st_mode & 07777 & ~(S_ISUID | S_ISGID)) != 0) {
    error = errno;
    ::close(fd);
  } else {
    try {
      error = WriteAndClose(fd, parts);
    } catch (...) {
      ::unlink(temporary.c_str());
      throw;
    }
  }
  if (error == 0)
    error = replace ? (::rename(temporary.c_str(), path.c_str()) == 0 ? 0 : errno)
                    : RenameNoReplace(AT_FDCWD, temporary, path);
  if (error == 0) return {};
  ::unlink(temporary.c_str());
  if (!replace && error == EEXIST) return {FileFault::Exists, FileStep::Create, {}};
  return Failure(FileStep::Write, error);
}

std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

namespace {

class PosixFolder final : public OwnFolder {
 public:
  PosixFolder(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  ~PosixFolder() override { ::close(fd_); }

  const std::filesystem::path& Path() const override { return path_; }

  FileResult WriteNew(const std::function<std::filesystem::path(int)>& name, std::string_view bytes,
                      std::filesystem::path& created) override {
    std::filesystem::path temporary;
    int error = 0;
    const int fd = CreateTemporary(fd_, name(1), temporary, error);
    if (fd < 0) return Failure(FileStep::Create, error);
    error = WriteAndClose(fd, bytes);
    // The name is stepped only when the rename itself finds it taken: a name
    // checked free beforehand may be taken by the time the file is renamed.
    for (int n = 1; error == 0 && n <= kNames; ++n) {
      created = name(n);
      error = RenameNoReplace(fd_, temporary, created);
      if (error == 0) return {};
      if (error == EEXIST) error = n == kNames ? EEXIST : 0;
    }
    ::unlinkat(fd_, temporary.c_str(), 0);
    if (error == EEXIST) return {FileFault::Exists, FileStep::Create, {}};
    return Failure(FileStep::Write, error);
  }

 private:
  static constexpr int kNames = 10000;
  int fd_;
  std::filesystem::path path_;
};

// Opens the folder `name` inside `parent` (made when missing) as a folder of
// the user's own; -1 with `result` saying why.
int OpenOwnFolder(int parent, const std::filesystem::path& name, FileResult& result) {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  int fd = ::openat(parent, name.c_str(), kFlags | O_NOFOLLOW);
  if (fd < 0 && errno == ENOENT) {
    // Another program may take the name between the making and the opening;
    // whatever is there then is checked as anything else.
    if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) {
      result = Failure(FileStep::Create, errno);
      return -1;
    }
    fd = ::openat(parent, name.c_str(), kFlags | O_NOFOLLOW);
  }
  if (fd < 0) {
    int error = errno;
    struct stat link {};
    if ((error == ELOOP || error == ENOTDIR) && ::fstatat(parent, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(link.st_mode)) {
      // A link of the user's own (a folder moved to another disk) is followed;
      // one that another user planted is not.
      if (link.st_uid != ::geteuid()) {
        result = {FileFault::ForeignLink, FileStep::Open, {}};
        return -1;
      }
      fd = ::openat(parent, name.c_str(), kFlags);
      error = errno;
    }
    if (fd < 0) {
      result = Failure(FileStep::Open, error);
      return -1;
    }
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) {
    result = {FileFault::ForeignFolder, FileStep::Open, {}};
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::unique_ptr<OwnFolder> OwnFolder::Open(const std::filesystem::path& base,
                                           const std::vector<std::filesystem::path>& below, FileResult& result,
                                           std::filesystem::path& refused) {
  refused = base;
  int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    result = Failure(FileStep::Open, errno);
    return nullptr;
  }
  for (const std::filesystem::path& name : below) {
    refused /= name;
    const int next = OpenOwnFolder(fd, name, result);
    ::close(fd);
    if (next < 0) return nullptr;
    fd = next;
  }
  result = {};
  return std::make_unique<PosixFolder>(fd, refused);
}

}  // namespace kova
