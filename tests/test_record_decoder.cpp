// Record lines decoded into data lines, without widgets.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <random>

#include "protocol/record_decoder.h"

namespace {

struct Decoded {
  std::string line;
  bool irregular;
};

// One decode pass the way the end of a download runs it.
std::vector<Decoded> Pass(const std::vector<std::string>& records, int year, int ms = 0) {
  kova::DecoderMemory m;
  kova::StartDecodePass(m, year);
  std::vector<Decoded> out;
  for (const std::string& r : records) {
    char buf[128] = {};
    std::strncpy(buf, r.c_str(), 127);
    m.PrevRecordMonth = m.RecordMonth;
    const bool irregular = kova::DecodeRecord(buf, m, ms);
    out.push_back({buf, irregular});
  }
  return out;
}

std::string One(const std::string& record, int year = 2010, int ms = 0) { return Pass({record}, year, ms)[0].line; }

}  // namespace

TEST(RecordDecoder, LinesOfTheExamples) {
  struct Case {
    const char* record;
    int ms;
    const char* line;
  } cases[] = {
      {"12345678FBFCFD19", 0, "2010/01/17 20:21:39.000, -5, -4, -3, 25.0"},
      {"12345678FBFCFD1932", 0, "2010/01/17 20:21:39.500, -5, -4, -3, 25.8"},
      {"12345678FBFCFD193205", 0, "2010/01/17 20:21:39.500, -5, -4, -3, 25.8, 5"},
      {"12345674FBFCFDFF00", 0, "2010/01/17 20:21:39.000, -5, -4, -3, -0.4"},
      {"12345674FBFCFDFF0010", 0, "2010/01/17 20:21:39.000, -5, -4, -3, -0.4,16"},
      {"12345678FBFCFDFF", 0, "2010/01/17 20:21:39.000, -5, -4, -3, -0.0"},
      {"12345673FBFCFDFA00", 0, "2010/01/17 20:21:39.000, -5, -4, -3, -5.3"},
      {"12345678FBFCFDFE", 0, "2010/01/17 20:21:39.000, -5, -4, -3, -1.0"},
      {"1234567880817F00", 0, "2010/01/17 20:21:39.000,-128,-127,127,  0.0"},
      {"12345678FBFCFD1900007", 1, "2010/01/17 20:21:39.007, -5, -4, -3, 25.8"},
      {"12345678FBFCFD190007", 1, "2010/01/17 20:21:39.000, -5, -4, -3, 25.8, 7"},  // no thousandths digit: 0
      {"12345678FBFCFD19", 1, "2010/01/17 20:21:39.000, -5, -4, -3, 25.0"},  // no thousandths digit: 0
      {"12345678fbfcfd19", 0, "2010/01/17 20:21:39.000, -5, -4, -3, 25.0"},  // lower-case hex
      {"12345674fbfcfdff0a1e", 0, "2010/01/17 20:21:39.100, -5, -4, -3, -0.4,30"},
      {"10000000000000000000", 0, "2010/01/00 00:00:00.000,  0,  0,  0,  0.0"},
      {"1234", 0, "2010/01/17 20:00:00.000,  0,  0,  0,  0.0"},  // short record: missing digits read as 0
  };
  for (const Case& c : cases) EXPECT_EQ(One(c.record, 2010, c.ms), c.line) << c.record;
}

TEST(RecordDecoder, YearTurnsOnASmallerMonthAndPassStartsFromTheGivenYear) {
  // Month 12 (0xC0) then month 1 (0x10), counter 0 then 1.
  auto out = Pass({"C0220000000000000", "14220000000000000"}, 2010);
  EXPECT_EQ(out[0].line.substr(0, 7), "2010/12");
  EXPECT_EQ(out[1].line.substr(0, 7), "2011/01");
  EXPECT_FALSE(out[1].irregular);
  // A new pass starts from its own year, whatever the last pass ended on.
  EXPECT_EQ(Pass({"30220000000000000"}, 2010)[0].line.substr(0, 7), "2010/03");
}

TEST(RecordDecoder, YearCounterWrapCarriesSoTimeStillRunsForward) {
  // Counter 3 in December, then counter 0 in January: the carry keeps the date key growing.
  auto out = Pass({"CC220000000000000", "10220000000000000", "10220100000000000"}, 2010);
  EXPECT_FALSE(out[1].irregular);
  EXPECT_FALSE(out[2].irregular);
  EXPECT_EQ(out[1].line.substr(0, 4), "2011");
}

TEST(RecordDecoder, TimeThatDoesNotRunForwardMarksTheRecordAndTheRestOfThePass) {
  auto out = Pass({"12345678FBFCFD19", "12345678FBFCFD19", "12345778FBFCFD19"}, 2010);
  EXPECT_FALSE(out[0].irregular);  // the first record of a pass is never marked
  EXPECT_EQ(static_cast<unsigned char>(out[1].line[0]), 0x81);
  EXPECT_EQ(out[1].line.substr(1), "010/01/17 20:21:39.000, -5, -4, -3, 25.0");
  EXPECT_TRUE(out[1].irregular);
  EXPECT_EQ(out[2].line[0], '2');  // later records are not marked but the pass is irregular
  EXPECT_TRUE(out[2].irregular);
}

TEST(RecordDecoder, HundredthsOfAHundredOrMoreMakeThePassIrregularWithoutMark) {
  auto out = Pass({"12345678FBFCFD1964"}, 2010);
  EXPECT_TRUE(out[0].irregular);
  EXPECT_EQ(out[0].line, "2010/01/17 20:21:39.1000, -5, -4, -3, 25.8");
}

TEST(RecordDecoder, ThousandthsEnterTheTimeKey) {
  // Same second and hundredths, thousandths 7 then 8: forward; 8 then 7: backward.
  EXPECT_FALSE(Pass({"12345678FBFCFD1900007", "12345678FBFCFD1900008"}, 2010, 1)[1].irregular);
  EXPECT_TRUE(Pass({"12345678FBFCFD1900008", "12345678FBFCFD1900007"}, 2010, 1)[1].irregular);
}

TEST(RecordDecoder, YearsOutsideFourDigitsKeepTheLayout) {
  EXPECT_EQ(One("12345678FBFCFD19", 999), "0999/01/17 20:21:39.000, -5, -4, -3, 25.0");
  EXPECT_EQ(One("12345678FBFCFD19", 12345), "9999/01/17 20:21:39.000, -5, -4, -3, 25.0");
  EXPECT_EQ(One("12345678FBFCFD19", -7), "0000/01/17 20:21:39.000, -5, -4, -3, 25.0");
  // The largest year a label can hold, then a month step: the year stays printable, no overflow.
  auto out = Pass({"C0220000000000000", "14220000000000000"}, INT_MAX);
  EXPECT_EQ(out[1].line.substr(0, 8), "9999/01/");
  out = Pass({"C0220000000000000", "14220000000000000"}, 9999);
  EXPECT_EQ(out[1].line.substr(0, 8), "9999/01/");
}

TEST(RecordDecoder, GarbageNeverWritesPastTheBuffer) {
  char buf[128];
  std::memset(buf, 'Z', sizeof buf);
  buf[127] = '\0';
  kova::DecoderMemory m;
  kova::StartDecodePass(m, 2010);
  kova::DecodeRecord(buf, m, 1);
  EXPECT_LT(std::strlen(buf), 128u);
}

// The printed line is byte for byte what the printf layouts give, over the
// whole range of values a record of any characters can produce.
TEST(RecordDecoder, PrintedLineMatchesThePrintfLayouts) {
  auto reference = [](const kova::DataLineFields& f) {
    char buf[256];
    int n;
    if (f.minusZero) {
      n = f.fifth != 0 ? std::snprintf(buf, sizeof buf, "%04d/%2d/%2d %2d:%2d:%2d.%2d%1d,%3d,%3d,%3d, -0.%c,%2d", f.year,
                                       f.month, f.day, f.hour, f.minute, f.second, f.hundredths, f.thousandths, f.x,
                                       f.y, f.z, f.tenths, f.fifth)
                       : std::snprintf(buf, sizeof buf, "%04d/%2d/%2d %2d:%2d:%2d.%2d%1d,%3d,%3d,%3d, -0.%c", f.year,
                                       f.month, f.day, f.hour, f.minute, f.second, f.hundredths, f.thousandths, f.x,
                                       f.y, f.z, f.tenths);
    } else {
      n = f.fifth != 0 ? std::snprintf(buf, sizeof buf, "%04d/%2d/%2d %2d:%2d:%2d.%2d%1d,%3d,%3d,%3d,%3d.%c,%2d", f.year,
                                       f.month, f.day, f.hour, f.minute, f.second, f.hundredths, f.thousandths, f.x,
                                       f.y, f.z, f.t, f.tenths, f.fifth)
                       : std::snprintf(buf, sizeof buf, "%04d/%2d/%2d %2d:%2d:%2d.%2d%1d,%3d,%3d,%3d,%3d.%c", f.year,
                                       f.month, f.day, f.hour, f.minute, f.second, f.hundredths, f.thousandths, f.x,
                                       f.y, f.z, f.t, f.tenths);
    }
    return std::string(buf, static_cast<size_t>(n));
  };
  std::mt19937 rng(12);
  // Mostly the values of well-formed records, often those that garbage
  // characters give (a byte of two non-hex characters lies in -2992..1224).
  auto value = [&](int lo, int hi) {
    const int pick = std::uniform_int_distribution<int>(0, 3)(rng);
    if (pick == 0) return std::uniform_int_distribution<int>(-2992, 1224)(rng);
    return std::uniform_int_distribution<int>(lo, hi)(rng);
  };
  for (int i = 0; i < 200000; ++i) {
    kova::DataLineFields f;
    f.year = std::uniform_int_distribution<int>(0, 9999)(rng);
    f.month = value(1, 12);
    f.day = value(1, 31);
    f.hour = value(0, 23);
    f.minute = value(0, 59);
    f.second = value(0, 59);
    f.hundredths = value(0, 255);
    f.thousandths = value(0, 15);
    f.x = value(-128, 127);
    f.y = value(-128, 127);
    f.z = value(-128, 127);
    f.t = value(-127, 127);
    f.minusZero = i % 7 == 0;
    f.tenths = static_cast<char>(std::uniform_int_distribution<int>(1, 255)(rng));
    f.fifth = i % 3 == 0 ? 0 : value(0, 255);
    char out[kova::kDataLineMax];
    const int n = kova::PrintDataLine(out, f);
    ASSERT_EQ(std::string(out, static_cast<size_t>(n)), reference(f)) << "case " << i;
  }
  // The extremes of int still fit the buffer.
  kova::DataLineFields f;
  f.month = f.day = f.hour = f.minute = f.second = f.hundredths = f.thousandths = INT_MIN;
  f.x = f.y = f.z = f.t = f.fifth = INT_MIN;
  char out[kova::kDataLineMax];
  EXPECT_EQ(std::string(out, static_cast<size_t>(kova::PrintDataLine(out, f))), reference(f));
}

TEST(RecordDecoder, WhatCountsAsARecordLine) {
  struct Case {
    std::string line;
    bool record;
  } cases[] = {
      {"12345678FBFCFD19", true},                          // 16 digits
      {"12345678FBFCFD1932057", true},                     // 21 digits
      {"12345674fbfcfdff0a1e", true},                      // lower case
      {"12345678FBFCFD19320578", true},                    // 22: what follows the 16 is the decoder's
      {"12345678FBFCFD19 ", true},                         // a trailing blank
      {"12345678FBFCFD1932  ", true},                      // hundredths and padding
      {"12345678FBFCFD19" + std::string(111, 'x'), true},  // as long as the line buffer
      {"12345678FBFCFD1", false},                          // 15
      {"12345678FB#CFD19", false},                         // a character that is no hex digit
      {"12345678FBFCFD1G", false},
      {"12345678FBFC FD19", false},
      {" 12345678FBFCFD19", false},
      {"@C=  5000 rec", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(kova::IsRecordLine(c.line), c.record) << c.line;
}

// What follows the 16 digits: any character at 16 (a blank too) opens the
// hundredths field and takes the tenths from position 7; any at 18 opens the
// fifth value; a field reads its leading hex digits, none giving 0.
TEST(RecordDecoder, TrailingBlanksAndPadding) {
  struct Case {
    std::string record;
    int ms;
    const char* line;
  } cases[] = {
      {"12345678FBFCFD19 ", 0, "2010/01/17 20:21:39.000, -5, -4, -3, 25.8"},
      {"12345678FBFCFD19  ", 0, "2010/01/17 20:21:39.000, -5, -4, -3, 25.8"},
      {"12345678FBFCFD19   ", 0, "2010/01/17 20:21:39.000, -5, -4, -3, 25.8"},  // a blank at 18: fifth 0
      {"12345678FBFCFD1932  ", 0, "2010/01/17 20:21:39.500, -5, -4, -3, 25.8"},
      {"12345678FBFCFD19 5", 0, "2010/01/17 20:21:39.000, -5, -4, -3, 25.8"},  // the field starts with a blank
      {"12345678FBFCFD193 ", 0, "2010/01/17 20:21:39.030, -5, -4, -3, 25.8"},  // one digit
      {"12345678FBFCFD1932 7", 0, "2010/01/17 20:21:39.500, -5, -4, -3, 25.8"},
      {"12345678FBFCFD19320A  No data", 0, "2010/01/17 20:21:39.500, -5, -4, -3, 25.8,10"},
      {"12345678FBFCFD1932007  ", 1, "2010/01/17 20:21:39.507, -5, -4, -3, 25.8"},
      {"12345678FBFCFD19" + std::string(111, ' '), 0, "2010/01/17 20:21:39.000, -5, -4, -3, 25.8"},
  };
  for (const Case& c : cases) EXPECT_EQ(One(c.record, 2010, c.ms), c.line) << '"' << c.record << '"';
}
