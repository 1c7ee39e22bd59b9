#include "protocol/record_decoder.h"

#include <algorithm>
#include <cstring>

#include "protocol/hex_digit.h"

namespace kova {
namespace {

constexpr int kLineBuffer = 128;
constexpr int kMaxYear = 9999;  // four digits keep the fixed positions of the line

// The logger's digit rule: '0'..'9' → 0..9, other characters c → c - 55
// ('A' = 10 .. 'F' = 15). Lower-case hex digits are taken as hex digits too;
// a position past the end of the record reads as 0.
int Digit(char c) {
  if (c == '\0') return 0;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c <= '9') return c - '0';
  return c - 55;
}

bool IsHexDigit(char c) { return HexDigitValue(c) >= 0; }

// A hexadecimal field of at most two digits, read like strtol would: it stops
// at the first character that is not a hex digit.
int HexField(const char* p) {
  int v = 0;
  for (int k = 0; k < 2 && IsHexDigit(p[k]); ++k) v = v * 16 + Digit(p[k]);
  return v;
}

int Signed(int byte) { return byte >= 128 ? byte - 256 : byte; }

// v right-aligned in `width` characters, padded with blanks, as "%*d" prints it.
char* PutInt(char* p, int v, int width) {
  char digits[12];
  int n = 0;
  unsigned u = v < 0 ? 0U - static_cast<unsigned>(v) : static_cast<unsigned>(v);
  do {
    digits[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  if (v < 0) digits[n++] = '-';
  for (int k = n; k < width; ++k) *p++ = ' ';
  while (n > 0) *p++ = digits[--n];
  return p;
}

}  // namespace

int PrintDataLine(char* out, const DataLineFields& f) {
  char* p = out;
  const int year = std::clamp(f.year, 0, kMaxYear);
  *p++ = static_cast<char>('0' + year / 1000);
  *p++ = static_cast<char>('0' + year / 100 % 10);
  *p++ = static_cast<char>('0' + year / 10 % 10);
  *p++ = static_cast<char>('0' + year % 10);
  *p++ = '/';
  p = PutInt(p, f.month, 2);
  *p++ = '/';
  p = PutInt(p, f.day, 2);
  *p++ = ' ';
  p = PutInt(p, f.hour, 2);
  *p++ = ':';
  p = PutInt(p, f.minute, 2);
  *p++ = ':';
  p = PutInt(p, f.second, 2);
  *p++ = '.';
  p = PutInt(p, f.hundredths, 2);
  p = PutInt(p, f.thousandths, 1);
  *p++ = ',';
  p = PutInt(p, f.x, 3);
  *p++ = ',';
  p = PutInt(p, f.y, 3);
  *p++ = ',';
  p = PutInt(p, f.z, 3);
  *p++ = ',';
  if (f.minusZero) {
    std::memcpy(p, " -0", 3);
    p += 3;
  } else {
    p = PutInt(p, f.t, 3);
  }
  *p++ = '.';
  *p++ = f.tenths;
  if (f.fifth != 0) {
    *p++ = ',';
    p = PutInt(p, f.fifth, 2);
  }
  return static_cast<int>(p - out);
}

bool IsRecordLine(std::string_view line) {
  return line.size() >= 16 &&
         std::all_of(line.begin(), line.begin() + 16, [](char c) { return HexDigitValue(c) >= 0; });
}

void StartDecodePass(DecoderMemory& m, int year) {
  m = DecoderMemory{};
  m.RecordYear = year;
}

bool DecodeRecord(char* line, DecoderMemory& m, int millisecondMode) {
  // The record's characters; positions past its end read as NUL.
  const size_t len = strnlen(line, kLineBuffer - 1);
  char in[24] = {};
  std::memcpy(in, line, std::min(len, sizeof in - 1));
  auto byteAt = [&in](int pos) { return Digit(in[pos]) * 16 + Digit(in[pos + 1]); };

  const int b0 = byteAt(0);
  const int b1 = byteAt(2);
  const int b2 = byteAt(4);
  const int b3 = byteAt(6);
  const int thousandths = millisecondMode == 1 ? Digit(in[20]) : 0;

  // The two-bit year counter; its wrap from 3 to 0 carries 4 for the rest of the pass.
  const int y = (b0 >> 2) & 3;
  if (y == 0 && m.YearCounter == 3) m.YearCarry = 4;
  m.PrevYearCounter = m.YearCounter;
  m.YearCounter = y | m.YearCarry;

  const int month = b0 >> 4;
  m.RecordMonth = month;
  const int day = (b0 & 3) * 8 + (b1 >> 5);
  const int hour = b1 & 31;
  const int minute = b2 >> 2;
  const int second = (b2 & 3) * 16 + (b3 >> 4);
  // The year turns on a smaller month; it stops at the largest year the
  // line can print, so a nonsense start year cannot overflow.
  if (month < m.PrevRecordMonth && m.RecordYear < kMaxYear) ++m.RecordYear;

  const int x = Signed(byteAt(8));
  const int yv = Signed(byteAt(10));
  const int z = Signed(byteAt(12));
  int t = Signed(byteAt(14));

  int hundredths = 0;
  char tenths = '0';
  if (in[16] != '\0') {
    hundredths = HexField(in + 16);
    tenths = in[7];
  }
  const int fifth = in[18] != '\0' ? HexField(in + 18) : 0;

  m.PrevDateKey = m.DateKey;
  m.PrevTimeKey = m.TimeKey;
  m.DateKey = m.YearCounter * 10000 + month * 100 + day;
  m.TimeKey = hour * 10000000 + minute * 100000 + second * 1000 + hundredths * 10 + thousandths;

  // Years outside four digits would shift the fixed positions of the line.
  // Negative temperatures are stored one lower than they are printed.
  const DataLineFields f{.year = std::clamp(m.RecordYear, 0, kMaxYear),
                         .month = month,
                         .day = day,
                         .hour = hour,
                         .minute = minute,
                         .second = second,
                         .hundredths = hundredths,
                         .thousandths = thousandths,
                         .x = x,
                         .y = yv,
                         .z = z,
                         .t = t <= -2 ? t + 1 : t,
                         .minusZero = t == -1,
                         .tenths = tenths,
                         .fifth = fifth};
  char out[kDataLineMax];
  const int n = std::min(PrintDataLine(out, f), kLineBuffer - 1);
  std::memcpy(line, out, static_cast<size_t>(n));
  line[n] = '\0';

  // Time must run forward: a record whose keys do not exceed the previous
  // record's is marked with 0x81 as its first byte.
  if (m.PrevTimeKey != 0 && m.PrevTimeKey >= m.TimeKey && m.PrevDateKey >= m.DateKey &&
      (m.DateKey != 0 || m.PrevRecordMonth == month)) {
    m.TimeInconsistent = 1;
    line[0] = static_cast<char>(0x81);
  }
  if (hundredths >= 100) m.TimeInconsistent = 1;

  for (int pos : {5, 8, 11, 14, 17, 20}) {
    if (pos < n && line[pos] == ' ') line[pos] = '0';
  }
  return m.TimeInconsistent == 1;
}

}  // namespace kova
