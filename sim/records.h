// Generated contents of the emulated logger: recorded data, live samples and
// current values. Everything here is a pure function of its parameters, so a
// test computes the lines the logger sends and the values it should decode.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kova::sim {

// A local date and time with milliseconds.
struct CivilTime {
  int year = 2010;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;

  friend bool operator==(const CivilTime&, const CivilTime&) = default;
};

// Milliseconds since 1970-01-01 00:00:00.000 of the same (zone-free) calendar.
int64_t ToMillis(const CivilTime& t);
CivilTime FromMillis(int64_t ms);
// "yyyy/mm/dd hh:mm:ss"; the parse answers false for anything else.
std::string FormatClock(const CivilTime& t);
bool ParseClock(std::string_view text, CivilTime& out);
// The pattern of FormatClock. A pattern takes %Y (four digits), %y (two),
// %m, %d, %H, %M, %S (two digits each) and %%; anything else is copied.
inline constexpr std::string_view kClockPattern = "%Y/%m/%d %H:%M:%S";
std::string FormatClock(const CivilTime& t, std::string_view pattern);

// What the recorded data looks like. Record i lies at start + i * step, except
// for the chosen anomalies.
struct RecordPlan {
  long count = 1000;
  CivilTime start{2010, 1, 1, 0, 0, 0, 0};
  std::chrono::milliseconds step{1000};
  // The 2-bit year counter of the start year; it counts on with every new year.
  int counter_base = 0;
  // Append the hundredths field (two hex digits).
  bool hundredths = false;
  // Append the fifth value (two hex digits, sometimes 0); implies hundredths.
  bool fifth = false;
  // Record i carries exactly the time of record i - 1.
  std::vector<long> repeat_at;
  // Record i lies `back_by` before record i - 1.
  std::vector<long> back_at;
  std::chrono::milliseconds back_by{60'000};
  // Record i carries a hundredths field of 100 or more (0xA0).
  std::vector<long> bad_hundredths_at;
  // After every `burst` records the clock jumps `pause` further: a logger that
  // records only around shocks (0: no bursts).
  long burst = 0;
  std::chrono::milliseconds pause{0};
  // Record i carries exactly this time, also one that is no time (31 April,
  // second 62); the records after it keep their own.
  std::vector<std::pair<long, CivilTime>> time_at;
  // Record i is sent as this text instead of its fields (an erased record is
  // sixteen 'F'). ExpectedDataLines does not cover such plans.
  std::vector<std::pair<long, std::string>> raw_at;
  // Temperature in tenths of a degree: a sawtooth from temp_start rising by
  // temp_step per record, wrapping within [temp_low, temp_high).
  int temp_start = -25;
  int temp_step = 1;
  int temp_low = -200;
  int temp_high = 500;
  // Characters after each record's fields, as a logger may pad its lines:
  // " ", "  ", "32  " (the program reads them by its rules: a character at
  // position 16 makes 16-17 the hundredths field, one at 18 makes 18-19 the
  // fifth value). No CR, LF or '#'.
  std::string suffix;
};

// The fields of one record as the logger stores them.
struct RecordFields {
  CivilTime time;           // year, month, day, hour, minute, second; millisecond gives hundredths and thousandths
  int counter = 0;          // 2-bit year counter
  int x = 0, y = 0, z = 0;  // signed counts, -128..127
  int temp_tenths = 0;      // the temperature as the program prints it, in tenths (-12.3 is -123)
  int hundredths = -1;      // hundredths field; -1 when absent
  int fifth = -1;           // fifth value; -1 when absent
  int thousandths = 0;      // 0..9, sent only in millisecond sampling modes
};

// The fields of record i of the plan.
RecordFields RecordFieldsAt(const RecordPlan& plan, long i);

// The record line without line end: 16 upper-case hex characters, then the
// hundredths (2), the fifth value (2) and, in millisecond mode, the thousandths
// digit (1). Millisecond mode always sends all 21 characters (absent fields as 0).
std::string EncodeRecord(const RecordFields& f, bool millisecond_mode);
// EncodeRecord of record i, then the plan's suffix.
std::string RecordLine(const RecordPlan& plan, long i, bool millisecond_mode);

// The byte of the temperature's integer part and the tenths digit, as the
// logger stores a printed temperature (negative values one lower, -0.x as -1).
struct StoredTemperature {
  int b7;      // -128..127
  int tenths;  // 0..9
};
StoredTemperature StoreTemperature(int temp_tenths);

// The data line the program makes of a record (without the irregular mark),
// printing `year`. `f` is what the line carries: with no hundredths field the
// program prints hundredths 0 and tenths '0'. `sent` is the line as sent,
// when it carries more than EncodeRecord gives (a suffix): its characters
// after the 16 digits give the hundredths, the tenths and the fifth value.
std::string FormatDataLine(const RecordFields& f, int year, bool millisecond_mode);
std::string FormatDataLine(const RecordFields& f, std::string_view sent, int year, bool millisecond_mode);

// The program's decoding pass over records 0..count-1: year carried over month
// steps, time order check, irregular mark (first byte 0x81) and the flag that
// stays set for the rest of the pass. An independent oracle for end-to-end tests.
struct ExpectedRecord {
  std::string line;        // the data line, first byte 0x81 when the order check failed
  bool irregular = false;  // the decoder returns true (marker line precedes it)
};
std::vector<ExpectedRecord> ExpectedDataLines(const RecordPlan& plan, bool millisecond_mode, int start_year);

// Live samples of the online capture: sample k is the k-th line after "x"
// (k from 0). The line is 8 bytes: '*', six hex digits (X, Y, Z), CR.
struct Sample {
  int x, y, z;
};
Sample SampleAt(long k);
std::string SampleLine(long k, bool lower_case_hex = false);

// Current values answered to "n": poll counts the "n" commands answered before.
struct CurrentValues {
  int x, y, z;
  int temp_centi;  // hundredths of a degree
};
CurrentValues CurrentValuesAt(long poll, int temp_centi);
// The 5-character temperature text of the "n" line: "23.45", " 5.25", "-1.20", "-12.5".
std::string TemperatureField(int temp_centi);
// The "n" reply line without line end, 37 characters:
//   "X=00005 Y=-0003 Z=00012 deg C p=23.45"
// X, Y, Z at 0, 8, 16 with their 5-character values at 2, 10, 18; 'p' at 30;
// the temperature at 32..36. No other 'p', 'X', 'Y' or 'Z' occurs.
std::string CurrentValuesLine(const CurrentValues& v);

}  // namespace kova::sim
