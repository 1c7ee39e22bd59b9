/*
 * Builds the emulated logger's records and live lines deterministically from a RecordPlan and an
 * index, so a record can be produced again on demand and checked against what the program shows.
 * Calendar arithmetic converts between CivilTime and milliseconds, and RecordMillis places record
 * i in time. RecordFieldsAt derives the values from triangle waves, EncodeRecord packs them into
 * hex digits, and RecordLine applies the plan's raw overrides. FormatDataLine and
 * ExpectedDataLines turn the sent lines back into the text the program should display and flag
 * records out of order; sample and current-value lines follow the same scheme from a poll index.
 */
#include "sim/records.h"

#include <algorithm>
#include <cstdio>

namespace kova::sim {
namespace {

constexpr int64_t kMsPerDay = 86'400'000;

// Days since the epoch day, on a calendar whose year starts in March so the leap day falls last.
// For the epoch day itself, y becomes 1969, era 4, yoe 369, doy 306 and doe 135080, so the result
// is 584388 + 135080 - 719468 = 0.
int64_t DaysFromCivil(int y, int m, int d) {
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Inverse of DaysFromCivil, with the same March-based year; months 11 and 12 of that year (January
// and February) move y back up by one.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
}

// The remainder is taken into [0, b) for positive b, unlike %: FloorMod(-1, 4) is 3.
int64_t FloorMod(int64_t a, int64_t b) {
  const int64_t r = a % b;
  return r < 0 ? r + b : r;
}

// Triangle wave of period p and amplitude a: -a at i = 0, +a at i = p / 2.
int Tri(int64_t i, int64_t p, int64_t a) {
  const int64_t t = FloorMod(i, p);
  const int64_t v = t < p / 2 ? t : p - t;
  // With p = 200 and a = 100: i = 0 gives -100, i = 50 gives 50 * 400 / 200 - 100 = 0, and i = 100
  // gives 100. Integer division makes odd periods uneven.
  return static_cast<int>(v * 4 * a / p - a);
}

bool Contains(const std::vector<long>& v, long i) { return std::find(v.begin(), v.end(), i) != v.end(); }

// A repeated record takes its predecessor's time. A back record lies back_by before its
// predecessor. Chains add up, so with back_at {5, 6} record 6 is 2 * back_by before record 4's
// place.
int64_t RecordMillis(const RecordPlan& plan, long i) {
  // Anomalies refer to the record before; walk back over consecutive ones.
  int64_t shift = 0;
  long j = i;
  while (j > 0) {
    if (Contains(plan.repeat_at, j)) {
      --j;
    } else if (Contains(plan.back_at, j)) {
      shift -= plan.back_by.count();
      --j;
    } else {
      break;
    }
  }
  // Every burst records a pause is added, so with burst 10 record 25 carries two pauses.
  if (plan.burst > 0) shift += static_cast<int64_t>(j / plan.burst) * plan.pause.count();
  return ToMillis(plan.start) + static_cast<int64_t>(j) * plan.step.count() + shift;
}

// What the program reads after a record's 16 digits: any character at 16
// opens the hundredths field (16-17) and takes the tenths from the record,
// any character at 18 opens the fifth value (18-19). A field is its leading
// hex digits, at most two (none: 0).
struct RecordTail {
  int hundredths = 0;
  bool tenths_from_record = false;
  int fifth = 0;
};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Stops at the first non-hex character, so "5G" reads 5 and an empty or non-hex field reads 0.
int HexFieldAt(std::string_view line, size_t pos) {
  int v = 0;
  for (size_t k = pos; k < pos + 2 && k < line.size() && HexValue(line[k]) >= 0; ++k) v = v * 16 + HexValue(line[k]);
  return v;
}

// tenths_from_record turns on for any seventeenth character, hex or not.
RecordTail ReadTail(std::string_view line) {
  RecordTail t;
  if (line.size() > 16) {
    t.hundredths = HexFieldAt(line, 16);
    t.tenths_from_record = true;
  }
  if (line.size() > 18) t.fifth = HexFieldAt(line, 18);
  return t;
}

// Only the low byte is written, so -128 becomes "80".
void AppendHex2(std::string& s, int v) {
  char buf[4];
  std::snprintf(buf, sizeof buf, "%02X", v & 0xFF);
  s += buf;
}

}  // namespace

int64_t ToMillis(const CivilTime& t) {
  return DaysFromCivil(t.year, t.month, t.day) * kMsPerDay +
         ((static_cast<int64_t>(t.hour) * 60 + t.minute) * 60 + t.second) * 1000 + t.millisecond;
}

CivilTime FromMillis(int64_t ms) {
  // Rounds toward negative infinity. For ms = -1, days is -1 and rest is 86399999, which gives
  // 23:59:59.999 on the day before the epoch.
  const int64_t days = (ms >= 0 ? ms : ms - (kMsPerDay - 1)) / kMsPerDay;
  int64_t rest = ms - days * kMsPerDay;
  CivilTime t;
  CivilFromDays(days, t.year, t.month, t.day);
  t.millisecond = static_cast<int>(rest % 1000);
  rest /= 1000;
  t.second = static_cast<int>(rest % 60);
  rest /= 60;
  t.minute = static_cast<int>(rest % 60);
  t.hour = static_cast<int>(rest / 60);
  return t;
}

std::string FormatClock(const CivilTime& t) { return FormatClock(t, kClockPattern); }

// "%%" gives "%". A trailing "%" or an unknown code is copied as it stands, and the character
// after it is handled on the next pass. The year is cut to four digits; every other field is
// zero-padded to two.
std::string FormatClock(const CivilTime& t, std::string_view pattern) {
  std::string r;
  char buf[16];
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    const char code = c == '%' && i + 1 < pattern.size() ? pattern[i + 1] : '\0';
    int value = -1;
    switch (code) {
      case 'Y':
        std::snprintf(buf, sizeof buf, "%04d", t.year % 10000);
        break;
      case 'y':
        value = t.year % 100;
        break;
      case 'm':
        value = t.month;
        break;
      case 'd':
        value = t.day;
        break;
      case 'H':
        value = t.hour;
        break;
      case 'M':
        value = t.minute;
        break;
      case 'S':
        value = t.second;
        break;
      case '%':
        std::snprintf(buf, sizeof buf, "%%");
        break;
      default:
        r += c;
        continue;
    }
    if (value >= 0) std::snprintf(buf, sizeof buf, "%02d", value);
    r += buf;
    ++i;
  }
  return r;
}

bool ParseClock(std::string_view text, CivilTime& out) {
  // Only the exact 19-character shape is accepted. A day of 31 passes in any month, and
  // milliseconds are always 0.
  if (text.size() != 19) return false;
  static constexpr char kShape[] = "dddd/dd/dd dd:dd:dd";
  for (size_t i = 0; i < 19; ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) return false;
  }
  auto num = [&](size_t pos, size_t len) {
    int v = 0;
    for (size_t i = pos; i < pos + len; ++i) v = v * 10 + (text[i] - '0');
    return v;
  };
  CivilTime t{num(0, 4), num(5, 2), num(8, 2), num(11, 2), num(14, 2), num(17, 2), 0};
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour > 23 || t.minute > 59 || t.second > 59) {
    return false;
  }
  out = t;
  return true;
}

RecordFields RecordFieldsAt(const RecordPlan& plan, long i) {
  RecordFields f;
  f.time = FromMillis(RecordMillis(plan, i));
  // An override replaces the computed time; when several match, the last one wins.
  for (const auto& [at, time] : plan.time_at) {
    if (at == i) f.time = time;
  }
  // The 2-bit counter advances with the calendar year, offset by counter_base.
  f.counter = static_cast<int>(FloorMod(f.time.year - plan.start.year + plan.counter_base, 4));
  f.x = Tri(i, 200, 100);
  f.y = Tri(i + 25, 120, 60);
  f.z = 10 + Tri(i, 40, 20);
  // Every 97th x and every 89th y take the byte's extreme values.
  if (i % 97 == 96) f.x = -128;
  if (i % 89 == 88) f.y = 127;
  // range is at least 1 so FloorMod never divides by zero. The temperature steps by temp_step and
  // wraps within [temp_low, temp_high).
  const int64_t range = std::max(1, plan.temp_high - plan.temp_low);
  f.temp_tenths = static_cast<int>(
      plan.temp_low + FloorMod(plan.temp_start - plan.temp_low + static_cast<int64_t>(i) * plan.temp_step, range));
  const bool bad = Contains(plan.bad_hundredths_at, i);
  // A bad entry stores 0xA0 (160), which the reader later treats as hundredths of 100 or more.
  if (plan.hundredths || plan.fifth || bad) f.hundredths = bad ? 0xA0 : f.time.millisecond / 10;
  if (plan.fifth) f.fifth = i % 5 == 0 ? 0 : static_cast<int>(i % 99) + 1;
  f.thousandths = f.time.millisecond % 10;
  return f;
}

// Splits tenths of a degree into a whole part and a tenths digit, with negatives stored one lower
// than their whole part. For example, -5 gives {-1, 5} and -25 gives {-3, 5}. The whole part is
// kept within -128..127.
StoredTemperature StoreTemperature(int t) {
  if (t >= 0) return {std::min(t / 10, 127), t % 10};
  if (t > -10) return {-1, -t % 10};
  return {std::max(-(-t / 10) - 1, -128), -t % 10};
}

// Bytes 0 to 3 pack month(4) counter(2) day-high(2), day-low(3) hour(5), minute(6) second-high(2),
// and second-low(4) tenths(4); then come x, y, z and the whole degrees. Millisecond mode adds
// hundredths, fifth and one thousandths digit (21 characters). Otherwise, a negative hundredths or
// fifth means the field is left out.
std::string EncodeRecord(const RecordFields& f, bool millisecond_mode) {
  const CivilTime& t = f.time;
  const StoredTemperature st = StoreTemperature(f.temp_tenths);
  std::string s;
  s.reserve(21);
  AppendHex2(s, (t.month & 15) << 4 | (f.counter & 3) << 2 | ((t.day >> 3) & 3));
  AppendHex2(s, (t.day & 7) << 5 | (t.hour & 31));
  AppendHex2(s, (t.minute & 63) << 2 | ((t.second >> 4) & 3));
  AppendHex2(s, (t.second & 15) << 4 | st.tenths);
  AppendHex2(s, f.x);
  AppendHex2(s, f.y);
  AppendHex2(s, f.z);
  AppendHex2(s, st.b7);
  if (millisecond_mode) {
    AppendHex2(s, std::max(f.hundredths, 0));
    AppendHex2(s, std::max(f.fifth, 0));
    s += "0123456789ABCDEF"[f.thousandths & 15];
  } else {
    if (f.hundredths >= 0 || f.fifth >= 0) AppendHex2(s, std::max(f.hundredths, 0));
    if (f.fifth >= 0) AppendHex2(s, f.fifth);
  }
  return s;
}

std::string RecordLine(const RecordPlan& plan, long i, bool millisecond_mode) {
  // A raw override is sent verbatim, without the suffix.
  for (const auto& [at, raw] : plan.raw_at) {
    if (at == i) return raw;
  }
  return EncodeRecord(RecordFieldsAt(plan, i), millisecond_mode) + plan.suffix;
}

std::string FormatDataLine(const RecordFields& f, int year, bool millisecond_mode) {
  return FormatDataLine(f, EncodeRecord(f, millisecond_mode), year, millisecond_mode);
}

// Hundredths and the fifth value are read back from the line as sent, so overridden or truncated
// tails show as the program would read them.
std::string FormatDataLine(const RecordFields& f, std::string_view sent, int year, bool millisecond_mode) {
  const RecordTail tail = ReadTail(sent);
  const int ff = tail.hundredths;
  const StoredTemperature st = StoreTemperature(f.temp_tenths);
  const char c = tail.tenths_from_record ? static_cast<char>('0' + st.tenths) : '0';
  const int d = millisecond_mode ? f.thousandths : 0;
  const int e = tail.fifth;
  const CivilTime& t = f.time;
  char buf[160];
  int n;
  if (st.b7 == -1) {
    n = std::snprintf(buf, sizeof buf, "%4d/%2d/%2d %2d:%2d:%2d.%2d%1d,%3d,%3d,%3d, -0.%c", year, t.month, t.day,
                      t.hour, t.minute, t.second, ff, d, f.x, f.y, f.z, c);
  } else {
    // This undoes StoreTemperature's offset: -3 prints as "-2", and with tenths 5 the value reads
    // -2.5.
    const int ti = st.b7 <= -2 ? st.b7 + 1 : st.b7;
    n = std::snprintf(buf, sizeof buf, "%4d/%2d/%2d %2d:%2d:%2d.%2d%1d,%3d,%3d,%3d,%3d.%c", year, t.month, t.day,
                      t.hour, t.minute, t.second, ff, d, f.x, f.y, f.z, ti, c);
  }
  if (e != 0 && n > 0) std::snprintf(buf + n, sizeof buf - static_cast<size_t>(n), ",%2d", e);
  std::string line = buf;
  // These positions are the first digits of month, day, hour, minute, second and hundredths; the
  // year keeps its space padding.
  for (size_t pos : {5u, 8u, 11u, 14u, 17u, 20u}) {
    if (pos < line.size() && line[pos] == ' ') line[pos] = '0';
  }
  return line;
}

std::vector<ExpectedRecord> ExpectedDataLines(const RecordPlan& plan, bool millisecond_mode, int start_year) {
  std::vector<ExpectedRecord> out;
  out.reserve(static_cast<size_t>(std::max(0L, plan.count)));
  int record_year = start_year, record_month = 0;
  int prev_counter = 0, carry = 0;
  int64_t date_key = 0, time_key = 0;
  bool inconsistent = false;
  for (long i = 0; i < plan.count; ++i) {
    const RecordFields f = RecordFieldsAt(plan, i);
    const std::string sent = RecordLine(plan, i, millisecond_mode);
    const int prev_month = record_month;
    const int y = f.counter & 3;
    // The first wrap of the counter from 3 to 0 sets bit 2 for good. After that, prev_counter is
    // at least 4, so no further wrap is detected.
    if (y == 0 && prev_counter == 3) carry = 4;
    const int counter = y | carry;
    prev_counter = counter;
    record_month = f.time.month;
    // A month lower than the previous one is taken as the start of a new year.
    if (record_month < prev_month) ++record_year;
    const int ff = ReadTail(sent).hundredths;
    const int d = millisecond_mode ? f.thousandths : 0;
    const int64_t prev_date = date_key, prev_time = time_key;
    date_key = static_cast<int64_t>(counter) * 10000 + f.time.month * 100 + f.time.day;
    time_key =
        static_cast<int64_t>(f.time.hour) * 10'000'000 + f.time.minute * 100'000 + f.time.second * 1000 + ff * 10 + d;
    ExpectedRecord r;
    r.line = FormatDataLine(f, sent, record_year, millisecond_mode);
    // A record no later than its predecessor by date and time key is marked with 0x81 in its first
    // character. From then on, irregular stays true for every record after it, as it also does
    // after hundredths of 100 or more.
    if (prev_time != 0 && prev_time >= time_key && prev_date >= date_key &&
        (date_key != 0 || prev_month == f.time.month)) {
      inconsistent = true;
      r.line[0] = static_cast<char>(0x81);
    }
    if (ff >= 100) inconsistent = true;
    r.irregular = inconsistent;
    out.push_back(std::move(r));
  }
  return out;
}

// z sweeps -128..127 and repeats every 256 samples.
Sample SampleAt(long k) { return {Tri(k, 200, 100), Tri(k + 25, 100, 50), static_cast<int>(FloorMod(k, 256)) - 128}; }

std::string SampleLine(long k, bool lower_case_hex) {
  const Sample s = SampleAt(k);
  char buf[16];
  std::snprintf(buf, sizeof buf, lower_case_hex ? "*%02x%02x%02x\r" : "*%02X%02X%02X\r", s.x & 0xFF, s.y & 0xFF,
                s.z & 0xFF);
  return buf;
}

CurrentValues CurrentValuesAt(long poll, int temp_centi) {
  return {Tri(poll, 40, 25), Tri(poll + 6, 24, 12), 10 + Tri(poll, 8, 4), temp_centi};
}

// Hundredths of a degree are fitted into five characters. For example, 2345 gives "23.45", 12345
// loses a digit to become "123.4", -12345 loses its fraction to become "-123", and 5 is padded to
// " 0.05".
std::string TemperatureField(int c) {
  const int a = c < 0 ? -c : c;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%d.%02d", c < 0 ? "-" : "", a / 100, a % 100);
  std::string s = buf;
  if (s.size() > 5) s.pop_back();
  if (s.size() > 5) s.erase(s.find('.'));
  if (s.size() < 5) s.insert(0, 5 - s.size(), ' ');
  return s;
}

std::string CurrentValuesLine(const CurrentValues& v) {
  // Keeps each value within the range that %05d can print.
  auto clamp = [](int x) { return std::clamp(x, -9999, 99999); };
  char buf[64];
  std::snprintf(buf, sizeof buf, "X=%05d Y=%05d Z=%05d deg C p=%s", clamp(v.x), clamp(v.y), clamp(v.z),
                TemperatureField(v.temp_centi).c_str());
  return buf;
}

}  // namespace kova::sim
