/*
 * Turns one '@' status reply line from the logger into a StatusEffects value: texts to show, plus
 * option texts, record count, scale divisor, interval index, wait flag and millisecond mode. The
 * letter at line[1] chooses the rule, and fields are found from the first '=' or ' ' after
 * position 0. A line too short for a rule's positions leaves that rule's effects out. No state is
 * kept between lines.
 */
#include "protocol/status_parser.h"

#include <cstdint>

#include "control/setting_tables.h"

namespace kova {
namespace {

// Position just after the first `c` at or after position 1, or npos.
size_t After(std::string_view line, char c) {
  // The result may equal the line size when c is the last character, so callers check it with
  // reaches before reading there.
  const size_t p = line.find(c, 1);
  return p == std::string_view::npos ? std::string_view::npos : p + 1;
}

// The text from `pos` to the end of the line (empty at the end).
std::string From(std::string_view line, size_t pos) {
  // A pos past the size, npos from After included, gives empty text instead of throwing
  // out_of_range.
  return pos <= line.size() ? std::string(line.substr(pos)) : std::string();
}

struct SignedCount {
  bool negative = false;
  uint64_t magnitude = 0;
};

// Decimal integer at the start of `s` like the C library reads it: optional
// sign, digits; 0 without digits. The magnitude stops at the largest 64-bit
// value, so every count a logger can hold is kept exactly.
SignedCount LeadingCount(std::string_view s) {
  size_t i = 0;
  bool minus = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) minus = s[i++] == '-';
  uint64_t v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    const auto digit = static_cast<uint64_t>(s[i] - '0');
    // v is compared with (max - digit) / 10 before multiplying, so v*10+digit cannot wrap. Once
    // saturated, v stays at UINT64_MAX for all further digits.
    v = v > (UINT64_MAX - digit) / 10 ? UINT64_MAX : v * 10 + digit;
  }
  // A sign with no digits, or with only zeros, is not negative, so "-" and "-0" both read as a
  // plain 0.
  return {minus && v > 0, v};
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The three option values of "@A" and "@F": the character at s+2, s+8, s+14,
// each followed by the two characters at s+5..6, s+11..12, s+17..18.
std::array<std::string, 3> OptionValues(std::string_view line, size_t s) {
  std::array<std::string, 3> v;
  for (size_t k = 0; k < 3; ++k) {
    // Each option sits 6 characters further on. For s=10, the second option takes line[18] and
    // then line[21..22].
    const size_t base = s + 6 * k;
    v[k] = std::string(1, line[base + 2]);
    v[k] += line.substr(base + 5, 2);
  }
  return v;
}

// Only a blank followed by "00" is OFF; every other value is ON.
const char* OnOff(const std::string& value) { return value == " 00" ? "OFF" : "ON"; }

}  // namespace

std::pair<std::string_view, int> SamplingPeriodName(char code) {
  switch (code) {
    case '0': return {"0.5秒", 0};
    case '1': return {"0.16秒", 0};
    case '2': return {"8Hz", 0};
    case '3': return {"16Hz", 0};
    case '4': return {"Trace(32Hz)", 0};
    case '5': return {"Real(32Hz)", 0};
    case '6': return {"20msec", 0};
    case '7': return {"10msec", 0};
    case '8': return {"20mTRC", 0};
    case '9': return {"10mTRC", 0};
    case 'A': return {"5msec", 1};
    case 'B': return {"2msec", 1};
    case 'C': return {"1msec", 1};
    case 'D': return {"5mTRC", 1};
    case 'E': return {"2mTRC", 1};
    case 'F': return {"1mTRC", 1};
    // Codes A to F give millisecond mode 1 and the rest 0. Any other character, lower case
    // included, gets the last name.
    default: return {"Real(16Hz)", 0};
  }
}

bool IsExpectedModel(std::string_view line) { return line.substr(0, 5) == std::string_view("TKS-300").substr(0, 5); }

StatusEffects ParseStatusLine(std::string_view line, const std::array<char, 15>& intervalCodes) {
  StatusEffects fx;
  // Anything shorter than two characters or not starting with '@' returns fx untouched.
  if (line.size() < 2 || line[0] != '@') return fx;
  const size_t e = After(line, '=');
  const size_t s = After(line, ' ');
  const size_t n = line.size();
  const bool hasE = e != std::string_view::npos;
  const bool hasS = s != std::string_view::npos;
  // Whether the line reaches position p (so the character there can be read).
  auto reaches = [n](size_t p) { return p < n; };
  auto set = [&fx](Shown t, std::string v) { fx.texts.push_back({t, std::move(v), false}); };
  auto setUtf8 = [&fx](Shown t, std::string_view v) { fx.texts.push_back({t, std::string(v), true}); };
  using T = Shown;

  switch (line[1]) {
    case 'A':
    case 'F': {
      // OptionValues reads up to s+18, so this check keeps every index it uses in range.
      if (!hasS || !reaches(s + 18)) break;
      auto v = OptionValues(line, s);
      fx.optionText1 = v[0];
      fx.optionText2 = v[1];
      fx.optionText3 = v[2];
      if (line[1] == 'F') {
        set(T::FilterX, v[0]);
        set(T::FilterY, v[1]);
        set(T::FilterZ, v[2]);
      } else if (line[s] == 'h') {
        set(T::OptionOx, v[0]);
        set(T::OptionOy, OnOff(v[1]));
        set(T::OptionOz, OnOff(v[2]));
      } else {
        set(T::OptionOX, OnOff(v[0]));
        set(T::OptionOY, v[1]);
        set(T::OptionOZ, v[2]);
      }
      break;
    }
    case 'B':
      if (hasE && reaches(e + 4)) set(T::Buzzer, line[e + 4] == '0' ? "BZ-ON" : "BZ-OFF");
      break;
    case 'C': {
      if (!hasE) break;
      size_t i = e;
      while (i < n && line[i] == ' ') ++i;
      const size_t tokenEnd = std::min(line.find(' ', i), n);
      // find gives npos when no blank follows, and min turns that into n. Clamping i keeps substr
      // from throwing when blanks run to the end, which gives an empty token and a count of 0.
      const std::string_view token = line.substr(std::min(i, n), tokenEnd - std::min(i, n));
      set(T::RecordCountText, std::string(token));
      const SignedCount count = LeadingCount(token);
      i = tokenEnd < n ? tokenEnd + 1 : n;
      while (i < n && line[i] == ' ') ++i;
      set(T::CountNote, From(line, i));
      fx.negativeCount = count.negative;
      fx.recordCount = count.magnitude;
      fx.resetProgress = true;
      break;
    }
    case 'D':
      if (hasE && reaches(e + 2)) set(T::Detection, {line[e], line[e + 2]});
      break;
    case 'd':
      if (hasE && reaches(e + 1)) set(T::Detection, {line[e], line[e + 1]});
      break;
    case 'G':
      if (hasS) set(T::Information, From(line, s));
      break;
    case 'g':
      // Only the low three bits of the character after '=' are tested; '5' (0x35) has them equal
      // to 5.
      if (hasE && reaches(e) && (static_cast<unsigned char>(line[e]) & 7) == 5) {
        fx.scaleDivisor = 2;
        set(T::Scale, "50");
      }
      if (hasS) set(T::Information, From(line, s));
      break;
    case 'I':
      if (hasE && reaches(e)) {
        auto [name, ms] = SamplingPeriodName(line[e]);
        setUtf8(T::SamplingPeriod, name);
        fx.millisecondMode = ms;
      }
      break;
    case 'K':
      if (hasS) {
        fx.optionText1 = From(line, s);
        set(T::IdText, *fx.optionText1);
      }
      break;
    case 'L':
      if (hasE && e + 3 <= n) {
        fx.optionText1 = From(line, e + 3);
        set(T::Level, *fx.optionText1);
      }
      break;
    case 'M':
      if (hasE && e + 1 <= n) {
        // The digits from e+1 end at the first other character, which ends
        // the ID text that starts at e+2.
        size_t j = e + 1;
        while (j < n && IsDigit(line[j])) ++j;
        // For "@M=1234X", e is 3, the digits from 4 stop at j=7, and DeviceId is line[5..6], "34".
        // With no digit at e+1, the text runs to the end.
        if (j >= e + 2) {
          set(T::DeviceId, std::string(line.substr(e + 2, j - (e + 2))));
        } else {
          set(T::DeviceId, From(line, e + 2));
        }
      }
      break;
    case 'R':
      if (hasE && reaches(e)) {
        int index = -1;
        for (size_t k = 0; k < intervalCodes.size(); ++k) {
          if (intervalCodes[k] == line[e]) {
            index = static_cast<int>(k);
            break;
          }
        }
        // A code outside the table keeps the index (the "10min" button steps
        // from it) and shows "???".
        const std::string_view name = IntervalName(index);
        // Only a code found in the table sets the index, while intervalText and the shown name are
        // set either way.
        if (index >= 0) fx.intervalIndex = index;
        fx.intervalText = std::string(name);
        setUtf8(T::RecordInterval, name);
      }
      break;
    case 'r':
      if (hasE && e + 1 <= n) {
        fx.optionText1 = From(line, e + 1);
        set(T::RecQuantity, *fx.optionText1);
      }
      break;
    case 's':
      if (hasE && reaches(e + 4)) setUtf8(T::StartMode, line[e + 4] == '0' ? "Sleep" : "開始");
      break;
    case 'T':
      if (hasE && reaches(e + 4)) {
        const char c1 = line[e + 3];
        const char c2 = line[e + 4];
        std::optional<std::pair<int, const char*>> scale;
        // With c1 '0', a c2 other than '0', '1' or '2' leaves scale empty, so neither the divisor
        // nor the scale text changes.
        if (c1 == '0') {
          if (c2 == '0') scale = {1, "00"};
          if (c2 == '1') scale = {100, "01"};
          if (c2 == '2') scale = {50, "02"};
        } else if (c1 == '2') {
          scale = {5, "20"};
        } else if (c1 == '5') {
          scale = {2, "50"};
        } else {
          scale = {10, "10"};  // '1' and every other character
        }
        if (scale) {
          fx.scaleDivisor = scale->first;
          set(T::Scale, scale->second);
        }
      }
      break;
    case 'W':
      if (hasE && reaches(e + 4)) fx.waitFlag = line[e + 4] == '0' ? 0 : 1;
      break;
    case 'w':
      if (hasE && e + 1 <= n) set(T::WaitValue, From(line, e + 1));
      break;
    case 'Y':
      // The year text starts at e itself and keeps everything after the '='.
      if (hasE) set(T::StartYear, From(line, e));
      break;
    default:
      break;
  }
  return fx;
}

}  // namespace kova
