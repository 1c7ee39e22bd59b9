// Code page 932 through the system's own tables: Qt for Windows built without
// ICU has no "windows-31j" codec, and its conversions come back empty.
#include "platform/win32.h"

#include <climits>

#include "platform/cp932.h"

namespace kova {
namespace {

constexpr UINT kCodePage = 932;

// The calls count in int. The program converts lines and small files; a text
// too long for one call (a gigabyte) is beyond anything it holds and is not
// converted.
constexpr size_t kMaxUnits = INT_MAX / 2;

}  // namespace

std::u16string Cp932ToUtf16(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > kMaxUnits) return {};
  // One byte gives at most one UTF-16 unit in this code page.
  std::u16string out(bytes.size(), u'\0');
  const int n = MultiByteToWideChar(kCodePage, 0, bytes.data(), static_cast<int>(bytes.size()),
                                    reinterpret_cast<wchar_t*>(out.data()), static_cast<int>(out.size()));
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

std::string Utf16ToCp932(std::u16string_view text) {
  if (text.empty() || text.size() > kMaxUnits) return {};
  // A UTF-16 unit gives at most two bytes (a surrogate pair one '?').
  std::string out(2 * text.size(), '\0');
  const int n = WideCharToMultiByte(kCodePage, 0, reinterpret_cast<const wchar_t*>(text.data()),
                                    static_cast<int>(text.size()), out.data(), static_cast<int>(out.size()), nullptr,
                                    nullptr);
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

}  // namespace kova
