// Code page 932 (Shift-JIS with the Windows extensions) conversion, without
// Qt, one backend per OS: cp932_win.cpp uses the system's own code page 932,
// cp932_posix.cpp Qt's "windows-31j" codec. base/codec.h wraps it for QString.
//
// Neither direction fails: a byte sequence that is no character of the code
// page gives a replacement character, a character the code page lacks gives
// a replacement byte ('?'). Which replacement depends on the system.
#pragma once

#include <string>
#include <string_view>

namespace kova {

std::u16string Cp932ToUtf16(std::string_view bytes);
std::string Utf16ToCp932(std::u16string_view text);

}  // namespace kova
