#include "viewer/statistics.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "base/errors.h"

namespace kova {

std::optional<StatValues> ComputeStatistics(const int32_t* column, int start, int end, const QString& overrideText) {
  const int n = end - start;
  if (n <= 0 || start < 0) return std::nullopt;
  // Hundredths of counts as the window keeps them; the sum in 64 bits, since
  // 65,000 samples of large counts overflow 32.
  int64_t sum = 0;
  int64_t max = 0, min = 0;
  for (int i = start; i < end; ++i) {
    const int64_t v = static_cast<int64_t>(column[i]) * 100;
    if (i == start) max = min = v;
    if (v >= max) max = v;
    if (v <= min) min = v;
    sum += v;
  }
  int64_t average = sum / n;
  if (overrideText != QLatin1String("VOID")) {
    // A text that is not a number is no override (a conversion error here
    // would end every paint while the mark is set).
    const int k = StrToIntDef(overrideText, INT_MAX);
    if (k > -20 && k < 20) average = int64_t{k} * 100;
  }
  StatValues r;
  r.count = n;
  r.max = static_cast<int>(max / 100);
  r.min = static_cast<int>(min / 100);
  r.average = static_cast<int>(average / 100);
  return r;
}

namespace {

QString Head(StatLine which) {
  switch (which) {
    case StatLine::Max:
      return QStringLiteral("●最大値  : ");
    case StatLine::Min:
      return QStringLiteral("●最小値  : ");
    case StatLine::Average:
      break;
  }
  return QStringLiteral("●平均値  : ");
}

}  // namespace

QString StatValueLine(StatLine which, int counts, int scaleDivisor) {
  const int s = std::max(1, scaleDivisor);
  const int64_t magnitude = std::llabs(static_cast<int64_t>(counts));
  const QChar sign = counts < 0 ? QLatin1Char('-') : QLatin1Char(' ');
  const int64_t whole = magnitude / s;
  const int64_t fraction = (magnitude % s) * (1000 / s);
  const QString digits = QStringLiteral("%1").arg(fraction % 1000, 3, 10, QLatin1Char('0'));
  return Head(which) + sign + QStringLiteral("%1").arg(whole, 2) + QLatin1Char('.') + digits +
         QStringLiteral("g    (%1)dgt").arg(counts);
}

QString StatEmptyLine(StatLine which) { return Head(which) + QStringLiteral("---"); }

QString StatCountLine(int count) { return QStringLiteral("●データ数  : %1個").arg(count); }

}  // namespace kova
