/*
 * Pure helpers for the online capture listing and the axis monitor: clamping the asked seconds,
 * cutting the temperature out of a reply line, formatting one listing line from a stored sample
 * slot, checking a slot's shape and reading a monitor field. None keeps state, so they can be
 * called in any order.
 */
#include "protocol/online_format.h"

#include <algorithm>
#include <cstdio>

#include "base/errors.h"
#include "protocol/hex_digit.h"

namespace kova {
namespace {

// A character that is no hex digit counts as 0.
int Hex(char c) { return std::max(HexDigitValue(c), 0); }

// Reads the characters at pos and pos+1 as one two's-complement byte, so "FE" gives 254 and then
// -2. A slot too short to hold both characters gives 0.
int SignedByte(std::string_view slot, size_t pos) {
  if (pos + 1 >= slot.size()) return 0;
  const int v = Hex(slot[pos]) * 16 + Hex(slot[pos + 1]);
  return v >= 128 ? v - 256 : v;
}

}  // namespace

int CaptureSeconds(const QString& text) { return std::clamp(StrToIntDef(text, 10), 5, 360); }

std::string OnlineTemperatureText(std::string_view replyLine) {
  std::string t(5, ' ');
  for (size_t k = 0; k < 5 && 32 + k < replyLine.size(); ++k) t[k] = replyLine[32 + k];
  if (t[0] != '-') t = " " + t.substr(0, 4);
  return t;
}

void AppendOnlineLine(std::string& out, std::string_view prefix, int t, std::string_view slot,
                      std::string_view temperature) {
  char buf[64];
  // Sample t lies t*5 ms after the start. For t=1234 that is 6170 ms, which prints as "06.170".
  const int n = std::snprintf(buf, sizeof buf, "%.2d.%.3d,%3d,%3d,%3d,", (t * 5) / 1000, (t * 5) % 1000,
                              SignedByte(slot, 1), SignedByte(slot, 3), SignedByte(slot, 5));
  out.append(prefix);
  out.append(buf, static_cast<size_t>(std::clamp(n, 0, static_cast<int>(sizeof buf) - 1)));
  out.append(temperature);
}

bool IsSampleLine(std::string_view line) {
  if (line.size() != 7) return false;
  return std::all_of(line.begin() + 1, line.end(), [](char c) { return HexDigitValue(c) >= 0; });
}

bool ReadMonitorValue(std::string_view field, int& value) {
  field = field.substr(0, 5);
  size_t i = 0;
  while (i < field.size() && (field[i] == ' ' || field[i] == '\t')) ++i;
  bool negative = false;
  if (i < field.size() && (field[i] == '-' || field[i] == '+')) negative = field[i++] == '-';
  if (i >= field.size() || field[i] < '0' || field[i] > '9') return false;
  int v = 0;
  for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) v = v * 10 + (field[i] - '0');
  value = negative ? -v : v;
  return true;
}

}  // namespace kova
