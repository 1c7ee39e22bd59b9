// A decode pass over arbitrary record lines: the first byte picks the
// millisecond mode and the year, the rest are lines split at line feeds.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "protocol/record_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int ms = data[0] & 1;
  const int year = (data[0] & 2) ? 2010 : (data[0] * 97) - 5000;
  kova::DecoderMemory m;
  kova::StartDecodePass(m, year);
  std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = rest.find('\n', start);
    if (end == std::string::npos) end = rest.size();
    // The dispatcher's line buffer: 128 bytes, at most 127 characters.
    char line[128];
    std::memset(line, 'Z', sizeof line);
    const size_t n = std::min<size_t>(end - start, 127);
    std::memcpy(line, rest.data() + start, n);
    line[n] = '\0';
    m.PrevRecordMonth = m.RecordMonth;
    kova::DecodeRecord(line, m, ms);
    if (strnlen(line, sizeof line) >= sizeof line) __builtin_trap();
    start = end + 1;
  }
  return 0;
}
