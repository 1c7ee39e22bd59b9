// The graph's loader on an arbitrary data set: the hand-over rules of the main
// window's data area, then the parse into the sample columns.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "viewer/graph_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static kova::SampleColumns columns;
  std::vector<std::string> lines;
  std::string cur;
  for (size_t i = 0; i < size; ++i) {
    const char c = static_cast<char>(data[i]);
    if (c == '\n') {
      lines.push_back(cur);
      cur.clear();
    } else if (c != '\r') {
      cur.push_back(c);
    }
  }
  lines.push_back(cur);
  if (!lines.empty()) {
    (void)kova::IsDataSetStart(lines[0]);
    (void)kova::OneGCount(lines[0]);
  }
  for (auto& l : lines) l = kova::HandOverLine(l);
  (void)kova::ParseSampleLines(lines, static_cast<int>(lines.size()), columns);
  return 0;
}
