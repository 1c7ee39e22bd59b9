// Checking firmware lines as Intel HEX records before they are sent.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kova {

// What is wrong with one line, or nothing when it is a valid record: start
// code ':', hexadecimal digits only, byte count matching the length, record
// type 00 to 05, and the checksum.
std::optional<std::string> IntelHexLineError(std::string_view line);

struct HexImageError {
  int lineNumber;  // counting from 1
  std::string reason;
};

// The first bad line of an image, if any. The end-of-file record must be
// the last line and only the last.
std::optional<HexImageError> CheckIntelHexImage(const std::vector<std::string>& lines);

}  // namespace kova
