/*
 * Builds the argument strings of logger commands from field texts. The texts are trimmed of code
 * points 32 and below, then made into a signed number of at least two digits, or the "00"/"01"
 * code of a switch.
 */
#include "control/command_args.h"

#include <cstdio>

#include "base/errors.h"

namespace kova {

QString TrimmedText(const QString& text) {
  qsizetype b = 0;
  qsizetype e = text.size();
  while (b < e && text[b].unicode() <= 32) ++b;
  while (e > b && text[e - 1].unicode() <= 32) --e;
  return text.mid(b, e - b);
}

std::string SignedTwoDigit(const QString& fieldText) {
  long long v = StrToInt(TrimmedText(fieldText));
  const bool negative = v < 0;
  if (negative) v = -v;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%lld%lld", negative ? "-" : "", v / 10, v % 10);
  return buf;
}

std::string SwitchArgument(const QString& fieldText) { return TrimmedText(fieldText) == QStringLiteral("ON") ? "00" : "01"; }

}  // namespace kova
