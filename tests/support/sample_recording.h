// A full download as the report's tests and benchmark use it: 72,020 samples
// 100 ms apart from 2026-12-13 08:00:00.000, 1 G = 10 counts; X steps
// through -1, 0, 1 and Z lies at 1 G, with a spike of X = 31 every 5,000
// samples from sample 1,234 on (15 of them) and one of Y = -45 at sample
// 40,000; the temperature climbs from 20.0 to 35.0 °C. The logger's items
// include a Japanese ID text.
#pragma once

#include <cstdint>

#include "analysis/recording.h"

namespace kova::test {

inline constexpr int kSampleCount = 72020;
inline constexpr int kSpikeEvery = 5000, kFirstSpike = 1234, kYSpikeAt = 40000;

inline Recording SampleRecording(int count = kSampleCount) {
  Recording r;
  r.oneG = 10;
  r.samples.reserve(static_cast<size_t>(count));
  const int64_t start = LocalMsOf(2026, 12, 13, 8, 0, 0, 0);
  for (int i = 0; i < count; ++i) {
    Sample s;
    s.localMs = start + 100LL * i;
    s.x = i % kSpikeEvery == kFirstSpike ? 31 : i % 3 - 1;
    s.y = i == kYSpikeAt ? -45 : 0;
    s.z = 10;
    s.tempCenti = 2000 + static_cast<int>(1500LL * i / (kSampleCount - 1)) / 10 * 10;
    s.hasTemp = true;
    r.samples.push_back(s);
  }
  r.info = {{"model", "KOVA-3T"},    {"firmware", "2.07"},         {"id", "0042"},
            {"id_text", "テスト"},   {"sampling_period", "100ms"}, {"record_interval", "0.1s"},
            {"detection", "2.0G"},   {"one_g_count", "10"},        {"downloaded_at", "2026-12-13T10:05:00+09:00"},
            {"program", "kova test"}};
  return r;
}

}  // namespace kova::test
