// POSIX: open(2) with O_NONBLOCK and fstat(2) of the descriptor, so that a
// FIFO put in the file's place after any earlier look is refused instead of
// waiting for a writer; a new temporary file created with O_EXCL and renamed
// over the name, which rename(2) replaces itself even when it is a link.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>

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

// A new file beside `path`, created exclusively: a name that exists (a file
// or a link someone planted) is never opened, another name is tried.
int CreateTemporary(const std::filesystem::path& path, std::filesystem::path& temporary, int& error) {
  std::random_device seed;
  std::mt19937 random(seed());
  constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string suffix(8, 'a');
    for (char& c : suffix) c = kChars[random() % (sizeof kChars - 1)];
    temporary = path;
    temporary.replace_filename("." + path.filename().string() + "." + suffix + ".tmp");
    // 0666: the system's umask gives a new file its usual permissions.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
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

// Renames `from` to `to` unless something is at `to`; where the file system
// cannot rename that way, a hard link does the same.
int RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

}  // namespace

FileResult ReplaceFileWith(const std::filesystem::path& path, std::string_view bytes, bool replace) {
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
  const int fd = CreateTemporary(path, temporary, error);
  if (fd < 0) return Failure(FileStep::Create, error);

  bool ok = WriteAll(fd, bytes);
  // An earlier file keeps its permissions.
  if (ok && exists && S_ISREG(existing.st_mode))
    ok = ::fchmod(fd, existing.st_mode & 07777 & ~(S_ISUID | S_ISGID)) == 0;
  if (ok) ok = ::fsync(fd) == 0;
  error = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && replace && ::rename(temporary.c_str(), path.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (ok && !replace) {
    error = RenameNoReplace(temporary, path);
    if (error == EEXIST) {
      ::unlink(temporary.c_str());
      return {FileFault::Exists, FileStep::Create, {}};
    }
    ok = error == 0;
  }
  if (ok) return {};
  ::unlink(temporary.c_str());
  return Failure(FileStep::Write, error);
}

}  // namespace kova
