// Windows: CreateFileW and GetFileType, so that only a file on a disk is read
// (a pipe or a device such as CON is refused); a new temporary file created
// with CREATE_NEW and moved over the name with MoveFileExW, which replaces the
// name itself; a folder of the user's own held open without FILE_SHARE_DELETE
// (so that it can be neither renamed nor removed while it is written to), its
// owner compared with the process's user, its new files moved into place
// without MOVEFILE_REPLACE_EXISTING.
#include "platform/win32.h"

#include <aclapi.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "platform/file_access.h"

namespace kova {
namespace {

// ERROR_DISK_QUOTA_EXCEEDED, which MinGW's headers lack.
constexpr DWORD kDiskQuotaExceeded = 1295;

// Asks the system to allocate the wide message text, trims it, converts it to UTF-8 with a sizing
// call first, and falls back to "Windows error N" when there is no text or the conversion yields
// nothing.
std::string SystemText(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD n =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string utf8;
  if (n > 0 && text != nullptr) {
    DWORD len = n;
    while (len > 0 && (text[len - 1] == L'\r' || text[len - 1] == L'\n' || text[len - 1] == L'.')) --len;
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(len), nullptr, 0, nullptr, nullptr);
    if (size > 0) {
      utf8.resize(static_cast<size_t>(size));
      WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(len), utf8.data(), size, nullptr, nullptr);
    }
  }
  // A buffer that FormatMessageW allocated is released with LocalFree.
  if (text != nullptr) LocalFree(text);
  if (utf8.empty()) utf8 = "Windows error " + std::to_string(code);
  return utf8;
}

FileResult Failure(FileStep step, DWORD code) {
  return {FileFaultOfSystemError(static_cast<int>(code)), step, SystemText(code)};
}

class WinReader final : public FileReader {
 public:
  explicit WinReader(HANDLE h) : h_(h) {}
  ~WinReader() override { CloseHandle(h_); }

  long long Read(char* into, size_t size, FileResult& result) override {
    // ReadFile counts in DWORD, so a request is capped at 2^30 bytes; the caller gets fewer bytes
    // and reads again.
    const DWORD want = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(h_, into, want, &got, nullptr)) {
      const DWORD e = GetLastError();
      // A failure reported as end of file is treated as the end, the same 0 as a read that returns
      // nothing.
      if (e == ERROR_HANDLE_EOF) return 0;
      result = Failure(FileStep::Read, e);
      return -1;
    }
    return got;
  }

  long long Size() override {
    LARGE_INTEGER size{};
    // A failed query gives 0, the same as an empty file.
    return GetFileSizeEx(h_, &size) ? size.QuadPart : 0;
  }

 private:
  HANDLE h_;
};

bool WriteAll(HANDLE h, std::string_view bytes) {
  while (!bytes.empty()) {
    // Written in chunks of at most 2^30 bytes for the same DWORD count.
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(h, bytes.data(), chunk, &written, nullptr)) return false;
    // A write that succeeds but takes nothing would loop forever; it is reported as a full disk,
    // which maps to NoSpace.
    if (written == 0) {
      SetLastError(ERROR_DISK_FULL);
      return false;
    }
    bytes.remove_prefix(written);
  }
  return true;
}

}  // namespace

// Takes GetLastError codes; any code without a case, such as ERROR_ALREADY_EXISTS, becomes Other.
FileFault FileFaultOfSystemError(int code) {
  switch (static_cast<DWORD>(code)) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
      return FileFault::NotFound;
    case ERROR_ACCESS_DENIED:
      return FileFault::AccessDenied;
    case ERROR_WRITE_PROTECT:
      return FileFault::ReadOnly;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return FileFault::NoSpace;
    case kDiskQuotaExceeded:
      return FileFault::QuotaExceeded;
    case ERROR_FILE_TOO_LARGE:
      return FileFault::TooLarge;
    case ERROR_DIRECTORY:
      return FileFault::NotFolder;
    case ERROR_FILENAME_EXCED_RANGE:
      return FileFault::NameTooLong;
    case ERROR_CANT_RESOLVE_FILENAME:
      return FileFault::TooManyLinks;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return FileFault::InUse;
    case ERROR_TOO_MANY_OPEN_FILES:
      return FileFault::TooManyOpen;
    case ERROR_CRC:
    case ERROR_IO_DEVICE:
    case ERROR_NOT_READY:
      return FileFault::DeviceError;
    default:
      return FileFault::Other;
  }
}

std::unique_ptr<FileReader> FileReader::Open(const std::filesystem::path& path, FileResult& result) {
  // All sharing modes are granted, so a file another program is writing, renaming or deleting
  // still opens; OPEN_EXISTING never creates one.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    result = Failure(FileStep::Open, GetLastError());
    return nullptr;
  }
  // Only a disk file is kept; a pipe or a character device such as CON is refused as NotRegular.
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    result = {FileFault::NotRegular, FileStep::Open, {}};
    return nullptr;
  }
  result = {};
  return std::make_unique<WinReader>(h);
}

namespace {

// A new file beside `path`, created exclusively: another name is tried while
// the name exists.
HANDLE CreateTemporary(const std::filesystem::path& path, std::filesystem::path& temporary, DWORD& error) {
  std::random_device seed;
  std::mt19937 random(seed());
  constexpr wchar_t kChars[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
  HANDLE h = INVALID_HANDLE_VALUE;
  // Up to 100 random names of 8 characters from 36; `error` keeps the last code, which the caller
  // reports only when no handle came back.
  for (int attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; ++attempt) {
    std::wstring suffix(8, L'a');
    for (wchar_t& c : suffix) c = kChars[random() % (sizeof kChars / sizeof kChars[0] - 1)];
    temporary = path;
    temporary.replace_filename(L"." + path.filename().wstring() + L"." + suffix + L".tmp");
    // CREATE_NEW fails on any name that exists, so nothing already there is opened; share mode 0
    // keeps others out while it is written.
    h = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    error = GetLastError();
    // Any cause other than a taken name stops the tries at once.
    if (h == INVALID_HANDLE_VALUE && error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
  }
  return h;
}

// Writes, flushes and closes a temporary file; 0 or the error.
DWORD WriteAndClose(HANDLE h, std::string_view bytes) {
  // The error is read before CloseHandle so that the close cannot overwrite it.
  const DWORD error = WriteAll(h, bytes) && FlushFileBuffers(h) ? 0 : GetLastError();
  CloseHandle(h);
  return error;
}

// When `parts` throws, the handle is closed and the exception goes on; the caller deletes the
// temporary file.
DWORD WriteAndClose(HANDLE h, const ByteParts& parts) {
  DWORD error = 0;
  try {
    for (std::string_view part = parts(); !part.empty(); part = parts()) {
      if (!WriteAll(h, part)) {
        error = GetLastError();
        break;
      }
    }
  } catch (...) {
    CloseHandle(h);
    throw;
  }
  if (error == 0 && !FlushFileBuffers(h)) error = GetLastError();
  CloseHandle(h);
  return error;
}

// A taken name comes back as either of these codes, depending on the call.
bool NameTaken(DWORD error) { return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS; }

}  // namespace

FileResult ReplaceFileWithParts(const std::filesystem::path& path, const ByteParts& parts, bool replace) {
  // Anything at the name returns Exists before anything is written; a name taken after this look
  // is still caught by the move below.
  if (!replace && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
    return {FileFault::Exists, FileStep::Create, {}};
  }
  std::filesystem::path temporary;
  DWORD error = 0;
  // The temporary file sits in the same folder as `path`, so the move stays within one volume.
  const HANDLE h = CreateTemporary(path, temporary, error);
  if (h == INVALID_HANDLE_VALUE) return Failure(FileStep::Create, error);
  try {
    error = WriteAndClose(h, parts);
  } catch (...) {
    DeleteFileW(temporary.c_str());
    throw;
  }
  // Without MOVEFILE_REPLACE_EXISTING a name taken meanwhile stays as it is.
  const DWORD how = replace ? MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH : MOVEFILE_WRITE_THROUGH;
  // MOVEFILE_WRITE_THROUGH makes the call return only once the move has been flushed to the disk.
  if (error == 0 && !MoveFileExW(temporary.c_str(), path.c_str(), how)) error = GetLastError();
  if (error == 0) return {};
  // Every failure, in writing or in the move, deletes the temporary file, so the earlier file
  // stays as it was.
  DeleteFileW(temporary.c_str());
  if (!replace && NameTaken(error)) return {FileFault::Exists, FileStep::Create, {}};
  return Failure(FileStep::Write, error);
}

std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path) {
  // No access rights are asked, only information; FILE_FLAG_BACKUP_SEMANTICS lets a folder open
  // too, and without FILE_FLAG_OPEN_REPARSE_POINT a link is followed, so a link and its target
  // give one identity.
  const HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool ok = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  if (!ok) return std::nullopt;
  // The file index is joined from its high and low halves into one 64-bit number.
  return FileIdentity{info.dwVolumeSerialNumber, (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

namespace {

// The process's user and the owner it gives new files (an administrator's
// files may belong to the Administrators group).
bool IsOwnSid(PSID owner) {
  // Compares with both the token's user and its default owner; a match with either counts, and a
  // class that cannot be read is skipped.
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  bool own = false;
  for (const TOKEN_INFORMATION_CLASS which : {TokenUser, TokenOwner}) {
    DWORD size = 0;
    // A first call without a buffer only learns the size needed.
    GetTokenInformation(token, which, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    if (size == 0 || !GetTokenInformation(token, which, buffer.data(), size, &size)) continue;
    const PSID sid = which == TokenUser ? reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid
                                        : reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner;
    if (EqualSid(owner, sid)) own = true;
  }
  CloseHandle(token);
  return own;
}

bool OwnedByUser(HANDLE h) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // The owner SID points into `descriptor`, so it is compared before the descriptor is freed.
  if (GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr, &descriptor) !=
      ERROR_SUCCESS) {
    return false;
  }
  const bool own = owner != nullptr && IsOwnSid(owner);
  LocalFree(descriptor);
  return own;
}

// A folder (or a link, with `link`) held open; readers and writers of its
// files are let in, renaming or removing it is not.
HANDLE OpenFolderHandle(const std::filesystem::path& path, bool link) {
  // Leaving out FILE_SHARE_DELETE means that while this handle is open, nobody can rename or
  // remove the folder; READ_CONTROL lets its owner be read.
  return CreateFileW(path.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | (link ? FILE_FLAG_OPEN_REPARSE_POINT : 0), nullptr);
}

// Opens `path` (made when missing) as a folder of the user's own.
HANDLE OpenOwnFolder(const std::filesystem::path& path, FileResult& result) {
  // ERROR_ALREADY_EXISTS may mean a file, a folder or a link is already there; each is checked
  // below like anything else.
  if (!CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    result = Failure(FileStep::Create, GetLastError());
    return INVALID_HANDLE_VALUE;
  }
  // The link itself is opened first, so a reparse point is judged by its own owner before it is
  // followed.
  HANDLE h = OpenFolderHandle(path, true);
  if (h == INVALID_HANDLE_VALUE) {
    result = Failure(FileStep::Open, GetLastError());
    return INVALID_HANDLE_VALUE;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  // If the information cannot be read, `info` stays zeroed and the folder check below refuses it
  // as NotFolder.
  if (GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    // A symbolic link or junction of the user's own is followed.
    const bool own = OwnedByUser(h);
    CloseHandle(h);
    if (!own) {
      result = {FileFault::ForeignLink, FileStep::Open, {}};
      return INVALID_HANDLE_VALUE;
    }
    // Reopened following the link; the checks below then apply to what it leads to.
    h = OpenFolderHandle(path, false);
    if (h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(h, &info)) {
      result = Failure(FileStep::Open, GetLastError());
      if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
      return INVALID_HANDLE_VALUE;
    }
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    CloseHandle(h);
    result = {FileFault::NotFolder, FileStep::Open, {}};
    return INVALID_HANDLE_VALUE;
  }
  // The folder's owner, after any link, must be the process's user or the owner its token gives.
  if (!OwnedByUser(h)) {
    CloseHandle(h);
    result = {FileFault::ForeignFolder, FileStep::Open, {}};
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

class WinFolder final : public OwnFolder {
 public:
  // `held` has one handle per name of `below`, in order; `base` itself is not held.
  WinFolder(std::vector<HANDLE> held, std::filesystem::path path) : held_(std::move(held)), path_(std::move(path)) {}
  ~WinFolder() override {
    for (const HANDLE h : held_) CloseHandle(h);
  }

  const std::filesystem::path& Path() const override { return path_; }

  FileResult WriteNew(const std::function<std::filesystem::path(int)>& name, std::string_view bytes,
                      std::filesystem::path& created) override {
    std::filesystem::path temporary;
    DWORD error = 0;
    // The temporary file is created beside the first name, inside this folder.
    const HANDLE h = CreateTemporary(path_ / name(1), temporary, error);
    if (h == INVALID_HANDLE_VALUE) return Failure(FileStep::Create, error);
    error = WriteAndClose(h, bytes);
    // The name is stepped only when the move itself finds it taken.
    for (int n = 1; error == 0 && n <= kNames; ++n) {
      created = name(n);
      // Without MOVEFILE_REPLACE_EXISTING, the move fails on any taken name instead of replacing
      // it.
      if (MoveFileExW(temporary.c_str(), (path_ / created).c_str(), MOVEFILE_WRITE_THROUGH)) return {};
      error = GetLastError();
      if (NameTaken(error) && n < kNames) error = 0;
    }
    DeleteFileW(temporary.c_str());
    if (NameTaken(error)) return {FileFault::Exists, FileStep::Create, {}};
    return Failure(FileStep::Write, error);
  }

 private:
  static constexpr int kNames = 10000;
  // Every folder on the way, so that none of them is renamed meanwhile.
  std::vector<HANDLE> held_;
  std::filesystem::path path_;
};

}  // namespace

std::unique_ptr<OwnFolder> OwnFolder::Open(const std::filesystem::path& base,
                                           const std::vector<std::filesystem::path>& below, FileResult& result,
                                           std::filesystem::path& refused) {
  // Each folder is opened by its whole path, `base` joined with the names so far; with an empty
  // `below`, no handle is held and the path is `base`.
  refused = base;
  std::vector<HANDLE> held;
  for (const std::filesystem::path& name : below) {
    refused /= name;
    const HANDLE h = OpenOwnFolder(refused, result);
    if (h == INVALID_HANDLE_VALUE) {
      // On a failure the folders already held are closed, and `refused` names the folder that
      // failed.
      for (const HANDLE earlier : held) CloseHandle(earlier);
      return nullptr;
    }
    held.push_back(h);
  }
  result = {};
  return std::make_unique<WinFolder>(std::move(held), refused);
}

}  // namespace kova
