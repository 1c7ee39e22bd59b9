// The pieces of the online listing and the monitor values on arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "protocol/online_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string slot = text.substr(0, 19);
  const std::string temperature = kova::OnlineTemperatureText(text);
  if (temperature.size() != 5) __builtin_trap();
  std::string out;
  const int t = size > 0 ? data[0] * 300 : 1;
  kova::AppendOnlineLine(out, "2010/05/06 09:05:", t, slot, temperature);
  (void)kova::IsSampleLine(slot);
  int v = 0;
  (void)kova::ReadMonitorValue(text, v);
  return 0;
}
