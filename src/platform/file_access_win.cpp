// Windows: CreateFileW and GetFileType, so that only a file on a disk is read
// (a pipe or a device such as CON is refused); a new temporary file created
// with CREATE_NEW and moved over the name with MoveFileExW, which replaces the
// name itself.
#include "platform/win32.h"

#include <algorithm>
#include <random>

#include "platform/file_access.h"

namespace kova {
namespace {

// ERROR_DISK_QUOTA_EXCEEDED, which MinGW's headers lack.
constexpr DWORD kDiskQuotaExceeded = 1295;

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
    const DWORD want = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(h_, into, want, &got, nullptr)) {
      const DWORD e = GetLastError();
      if (e == ERROR_HANDLE_EOF) return 0;
      result = Failure(FileStep::Read, e);
      return -1;
    }
    return got;
  }

  long long Size() override {
    LARGE_INTEGER size{};
    return GetFileSizeEx(h_, &size) ? size.QuadPart : 0;
  }

 private:
  HANDLE h_;
};

bool WriteAll(HANDLE h, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(h, bytes.data(), chunk, &written, nullptr)) return false;
    if (written == 0) {
      SetLastError(ERROR_DISK_FULL);
      return false;
    }
    bytes.remove_prefix(written);
  }
  return true;
}

}  // namespace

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
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    result = Failure(FileStep::Open, GetLastError());
    return nullptr;
  }
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    result = {FileFault::NotRegular, FileStep::Open, {}};
    return nullptr;
  }
  result = {};
  return std::make_unique<WinReader>(h);
}

FileResult ReplaceFileWith(const std::filesystem::path& path, std::string_view bytes, bool replace) {
  if (!replace && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
    return {FileFault::Exists, FileStep::Create, {}};
  }
  // A new file beside `path`, created exclusively.
  std::random_device seed;
  std::mt19937 random(seed());
  constexpr wchar_t kChars[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
  std::filesystem::path temporary;
  HANDLE h = INVALID_HANDLE_VALUE;
  DWORD error = 0;
  for (int attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; ++attempt) {
    std::wstring suffix(8, L'a');
    for (wchar_t& c : suffix) c = kChars[random() % (sizeof kChars / sizeof kChars[0] - 1)];
    temporary = path;
    temporary.replace_filename(L"." + path.filename().wstring() + L"." + suffix + L".tmp");
    h = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    error = GetLastError();
    if (h == INVALID_HANDLE_VALUE && error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
  }
  if (h == INVALID_HANDLE_VALUE) return Failure(FileStep::Create, error);

  bool ok = WriteAll(h, bytes) && FlushFileBuffers(h);
  if (!ok) error = GetLastError();
  CloseHandle(h);
  // Without MOVEFILE_REPLACE_EXISTING a name taken meanwhile stays as it is.
  const DWORD how = replace ? MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH : MOVEFILE_WRITE_THROUGH;
  if (ok && !MoveFileExW(temporary.c_str(), path.c_str(), how)) {
    ok = false;
    error = GetLastError();
    if (!replace && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)) {
      DeleteFileW(temporary.c_str());
      return {FileFault::Exists, FileStep::Create, {}};
    }
  }
  if (ok) return {};
  DeleteFileW(temporary.c_str());
  return Failure(FileStep::Write, error);
}

}  // namespace kova
