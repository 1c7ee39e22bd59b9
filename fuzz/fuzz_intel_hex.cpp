// The firmware image check on arbitrary lines.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/intel_hex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> lines;
  std::string cur;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      lines.push_back(cur);
      cur.clear();
    } else {
      // Carriage returns stay in the line, unlike in the CSV loader, so the check also sees lines
      // that end in '\r'.
      cur.push_back(static_cast<char>(data[i]));
    }
  }
  // The piece after the last line feed is kept even when empty, so "a\nb\n" gives three lines:
  // "a", "b" and "".
  lines.push_back(cur);
  (void)kova::CheckIntelHexImage(lines);
  return 0;
}
