// Maximum, minimum, average and count of one acceleration column over the
// marked range, and the statistics window's lines.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace kova {

struct StatValues {
  int max = 0;      // counts
  int min = 0;      // counts
  int average = 0;  // counts, truncated toward zero, or the override
  int count = 0;    // samples
};

// Samples start..end-1 of `column`. Empty when the range holds no sample.
// `overrideText`: "VOID" or an integer k; -20 < k < 20 replaces the average.
// Any other text is no override.
std::optional<StatValues> ComputeStatistics(const int32_t* column, int start, int end, const QString& overrideText);

enum class StatLine { Max, Min, Average };

// "●最大値  : %c%2d.%3sg    (%d)dgt" and its siblings, for a value in counts.
QString StatValueLine(StatLine which, int counts, int scaleDivisor);
// The line of a range without samples.
QString StatEmptyLine(StatLine which);
// "●データ数  : %d個".
QString StatCountLine(int count);

}  // namespace kova
