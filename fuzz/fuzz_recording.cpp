// A data file or an analysis CSV of the fuzzer's bytes: read as a recording
// (also in three parts, as a file is read in blocks), written as an analysis
// CSV, read back, summarised and turned back into a data set. Whatever the
// bytes, a reading ends with samples or with an error that names a line, the
// parts give what the whole gives, and the way through the analysis CSV
// keeps every sample.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "analysis/analysis_csv.h"
#include "analysis/recording.h"
#include "analysis/summary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const kova::RecordingRead read = kova::RecordingFromBytes(bytes);
  kova::RecordingReader reader;
  const size_t cut[] = {0, size / 3, size - size / 3, size};
  for (int k = 0; k < 3; ++k) reader.Add(bytes.substr(cut[k], cut[k + 1] - cut[k]));
  const kova::RecordingRead parts = reader.Finish();
  if (parts.recording.has_value() != read.recording.has_value() || parts.errorLine != read.errorLine ||
      (parts.recording && parts.recording->samples.size() != read.recording->samples.size())) {
    std::abort();
  }
  if (!read.recording) {
    if (read.error.empty() || read.errorLine <= 0) std::abort();
    return 0;
  }
  kova::Recording r = *read.recording;
  if (r.oneG <= 0) r.oneG = 10;
  const kova::Summary s = kova::Summarize(r, kova::SummaryOptions{});
  if (s.samples != static_cast<int>(r.samples.size())) std::abort();
  const std::string csv = kova::AnalysisCsv(r, kova::UtcOffset{0, "UTC"});
  const kova::RecordingRead again = kova::RecordingFromBytes(csv);
  if (!again.recording || again.recording->samples.size() != r.samples.size()) {
    std::fprintf(stderr, "read back: %s\n", again.error.c_str());
    std::abort();
  }
  for (size_t i = 0; i < r.samples.size(); ++i) {
    const kova::Sample& a = r.samples[i];
    const kova::Sample& b = again.recording->samples[i];
    // Values outside the 8-bit counts a logger sends are kept as long as the
    // text keeps them; the times and marks always.
    if (a.localMs != b.localMs || a.timed != b.timed || a.irregular != b.irregular || a.hasTemp != b.hasTemp ||
        a.fifth != b.fifth) {
      std::abort();
    }
  }
  (void)kova::DataSetLines(r);
  return 0;
}
