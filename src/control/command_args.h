// Arguments the commands build from the texts the person set.
#pragma once

#include <QString>
#include <string>

namespace kova {

// The text without leading and trailing characters of code 32 or less.
QString TrimmedText(const QString& text);

// "-" for a negative value, then v / 10 and v % 10: 5 → "05", -5 → "-05",
// 123 → "123". A text that is no integer raises the conversion error with the
// trimmed text.
std::string SignedTwoDigit(const QString& fieldText);

// "00" when the trimmed text is exactly "ON", "01" for anything else.
std::string SwitchArgument(const QString& fieldText);

}  // namespace kova
