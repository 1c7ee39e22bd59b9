// Code page 932 (Shift-JIS with the Windows extensions) text conversion.
// Every Japanese text the program shows or writes passes through here.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace kova {

QString FromCp932(std::string_view bytes);
std::string ToCp932(const QString& text);
// For the program's own literals, which are UTF-8 in the source.
std::string Cp932(std::string_view utf8);

}  // namespace kova
