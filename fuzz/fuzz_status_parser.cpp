// Status lines as the dispatcher hands them over: at most 127 characters,
// NUL-terminated, beginning with '@'. Every read must stay inside the line.
#include <cstddef>
#include <cstdint>
#include <string>

#include "control/setting_tables.h"
#include "protocol/status_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string line = "@" + std::string(reinterpret_cast<const char*>(data), size > 126 ? 126 : size);
  line = line.substr(0, line.find('\0'));
  std::array<char, 15> codes{};
  for (size_t i = 0; i < codes.size(); ++i) codes[i] = kova::kIntervalTable[i].code;
  // A heap copy of exactly the line's size lets the sanitizer see any read past it.
  std::string exact(line);
  exact.shrink_to_fit();
  (void)kova::ParseStatusLine(std::string_view(exact.data(), exact.size()), codes);
  (void)kova::IsExpectedModel(exact);
  return 0;
}
