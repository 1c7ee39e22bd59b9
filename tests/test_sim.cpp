// The logger emulator: reply formats at the positions the program reads,
// generated records, online streaming, monitor values, the firmware loader,
// ENQ/ACK, injected faults, and serving it all over a pseudo-terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "sim/form_options.h"
#include "sim/logger.h"
#include "sim/pty_logger.h"
#include "sim/records.h"

using namespace std::chrono_literals;
using kova::sim::CivilTime;
using kova::sim::Fault;
using kova::sim::Logger;
using kova::sim::Options;
using kova::sim::RecordFields;
using kova::sim::RecordPlan;
using kova::sim::TimePoint;

namespace {

const TimePoint t0 = TimePoint{} + 1h;

std::string Feed(Logger& l, std::string_view in, TimePoint at = t0) {
  Logger::Output out;
  l.Receive(in, at, out);
  return out.bytes;
}

std::string Tick(Logger& l, TimePoint at) {
  Logger::Output out;
  l.Tick(at, out);
  return out.bytes;
}

// The reply's lines (CR LF ended) before the final '#'.
std::vector<std::string> Lines(const std::string& reply) {
  std::vector<std::string> lines;
  size_t pos = 0;
  for (size_t end; (end = reply.find("\r\n", pos)) != std::string::npos; pos = end + 2) {
    lines.push_back(reply.substr(pos, end - pos));
  }
  return lines;
}

// The reference positions of a status line: just after the first '=' (e) or
// the first space (s), scanning from position 1.
size_t PosAfter(const std::string& line, char c) {
  const size_t p = line.find(c, 1);
  return p == std::string::npos ? line.size() : p + 1;
}

// What the program takes from a status line, read at its fixed positions.
std::string ReadStatus(const std::string& line) {
  const size_t e = PosAfter(line, '='), s = PosAfter(line, ' ');
  auto at = [&](size_t i) { return i < line.size() ? line.substr(i, 1) : std::string("<end>"); };
  auto from = [&](size_t i) { return i <= line.size() ? line.substr(i) : std::string("<end>"); };
  auto triple = [&] {
    std::string r = at(s) + ":";
    for (size_t k : {0u, 6u, 12u}) r += (k ? "|" : "") + at(s + 2 + k) + at(s + 5 + k) + at(s + 6 + k);
    return r;
  };
  switch (line[1]) {
    case 'A':
    case 'F':
      return triple();
    case 'B':
    case 's':
    case 'W':
      return at(e + 4);
    case 'C': {
      size_t i = e;
      while (i < line.size() && line[i] == ' ') ++i;
      const size_t end = std::min(line.find(' ', i), line.size());
      size_t rest = end;
      while (rest < line.size() && line[rest] == ' ') ++rest;
      return line.substr(i, end - i) + "|" + line.substr(rest);
    }
    case 'D':
      return at(e) + at(e + 2);
    case 'd':
      return at(e) + at(e + 1);
    case 'G':
    case 'K':
      return from(s);
    case 'g':
      return at(e) + "|" + from(s);
    case 'I':
    case 'R':
    case 'Y':
      return line[1] == 'Y' ? from(e) : at(e);
    case 'L':
      return from(e + 3);
    case 'M': {
      size_t end = e + 1;
      while (end < line.size() && line[end] >= '0' && line[end] <= '9') ++end;
      return e + 2 <= end ? line.substr(e + 2, end - (e + 2)) : "<none>";
    }
    case 'r':
    case 'w':
      return from(e + 1);
    case 'T':
      return at(e + 3) + at(e + 4);
    default:
      return "<unknown>";
  }
}

// Status values keyed "A h", "A g", "B", ... as the program reads them.
std::map<std::string, std::string> Status(Logger& l) {
  std::map<std::string, std::string> m;
  const std::string reply = Feed(l, "p");
  EXPECT_EQ(reply.back(), '#');
  for (const auto& line : Lines(reply)) {
    if (line[0] != '@') continue;
    std::string key(1, line[1]);
    if (line[1] == 'A') key += " " + line.substr(PosAfter(line, ' '), 1);
    EXPECT_EQ(m.count(key), 0u) << key;
    m[key] = ReadStatus(line);
  }
  return m;
}

// The program's monitor scan over the whole buffer: 'p', 'X', 'Y', 'Z', each
// followed by one character and its value.
struct Monitor {
  std::string temperature, x, y, z;
  int markers = 0;
};
Monitor ScanMonitor(const std::string& buffer) {
  Monitor m;
  for (size_t i = 0; i < buffer.size(); ++i) {
    const char c = buffer[i];
    if (c == 'p') m.temperature = buffer.substr(std::min(i + 2, buffer.size()));
    if (c == 'X') m.x = buffer.substr(std::min(i + 2, buffer.size()), 5);
    if (c == 'Y') m.y = buffer.substr(std::min(i + 2, buffer.size()), 5);
    if (c == 'Z') m.z = buffer.substr(std::min(i + 2, buffer.size()), 5);
    m.markers += c == 'p' || c == 'X' || c == 'Y' || c == 'Z';
  }
  return m;
}

// The bit fields of a record line, read back independently of the encoder.
struct Bits {
  int month, counter, day, hour, minute, second, tenths, x, y, z, b7;
};
Bits ReadBits(const std::string& line) {
  auto byte = [&](int i) { return std::stoi(line.substr(static_cast<size_t>(i) * 2, 2), nullptr, 16); };
  auto s8 = [](int v) { return v >= 128 ? v - 256 : v; };
  const int b0 = byte(0), b1 = byte(1), b2 = byte(2), b3 = byte(3);
  return {b0 >> 4,     (b0 >> 2) & 3, (b0 & 3) * 8 + (b1 >> 5),
          b1 & 31,     b2 >> 2,       (b2 & 3) * 16 + (b3 >> 4),
          b3 & 15,     s8(byte(4)),   s8(byte(5)),
          s8(byte(6)), s8(byte(7))};
}

std::string HexRecord(int type, int address, const std::vector<int>& data) {
  std::vector<int> bytes = {static_cast<int>(data.size()), (address >> 8) & 0xFF, address & 0xFF, type};
  bytes.insert(bytes.end(), data.begin(), data.end());
  int sum = 0;
  for (int b : bytes) sum += b;
  bytes.push_back(-sum & 0xFF);
  std::string s = ":";
  char buf[4];
  for (int b : bytes) {
    std::snprintf(buf, sizeof buf, "%02X", b);
    s += buf;
  }
  return s;
}

}  // namespace

// ------------------------------------------------------------------ status reply

TEST(SimStatus, EveryLetterLandsWhereTheProgramReadsIt) {
  Options o;
  o.records.count = 1234;
  o.records.start = {2015, 3, 1, 0, 0, 0, 0};
  o.settings.scale = "50";
  Logger l(o);
  const auto m = Status(l);
  const std::map<std::string, std::string> expected = {{"A h", "h:+05| 00| 00"},
                                                       {"A g", "g: 00| 00| 00"},
                                                       {"B", "0"},
                                                       {"C", "1234|rec"},
                                                       {"D", "10"},
                                                       {"d", "10"},
                                                       {"F", "f: 00| 00| 00"},
                                                       {"G", "KOVA-LOG V1.23"},
                                                       {"g", "5|ACC 3-axis"},
                                                       {"I", "7"},
                                                       {"K", "KOVA0001"},
                                                       {"L", "+05"},
                                                       {"M", "001"},
                                                       {"R", "J"},
                                                       {"r", "3200"},
                                                       {"s", "0"},
                                                       {"T", "50"},
                                                       {"W", "0"},
                                                       {"w", "05"},
                                                       {"Y", "2015"}};
  EXPECT_EQ(m, expected);

  const std::string reply = Feed(l, "p");
  const auto lines = Lines(reply);
  EXPECT_EQ(lines[0].substr(0, 7), "TKS-300");
  EXPECT_EQ(reply.substr(reply.size() - 3), "\r\n#");
  for (size_t i = 1; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i][0], '@') << lines[i];
    EXPECT_EQ(lines[i].find_first_of("#!?\x05"), std::string::npos) << lines[i];
  }
}

TEST(SimStatus, ASettingWrittenIsReportedByTheNextStatusReply) {
  struct Case {
    const char* command;
    const char* key;
    const char* value;
  } cases[] = {
      {"Ox-05", "A h", "h:-05| 00| 00"},
      {"Oy01", "A h", "h:-05|+01| 00"},
      {"Oz01", "A h", "h:-05|+01|+01"},
      {"Oz00", "A h", "h:-05|+01| 00"},
      {"OX01", "A g", "g:+01| 00| 00"},
      {"OY12", "A g", "g:+01|+12| 00"},
      {"OZ-03", "A g", "g:+01|+12|-03"},
      {"FX+07", "F", "f:+07| 00| 00"},
      {"FY-12", "F", "f:+07|-12| 00"},
      {"FZ+00", "F", "f:+07|-12| 00"},
      {"z1", "B", "1"},
      {"z0", "B", "0"},
      {"d07", "D", "07"},
      {"d42", "d", "42"},
      {"iC", "I", "C"},
      {"jf", "R", "f"},
      {"k1", "W", "1"},
      {"w42", "w", "42"},
      {"Y200", "M", "200"},
      {"Y007", "M", "007"},
      {"r32", "r", "3200"},
      {"r320", "r", "32000"},
      {"r05", "r", "500"},
      {"L-05", "L", "-05"},
      {"L123", "L", "+99"},
      {"Kwabc\r", "K", "abc"},
      {"o", "s", "1"},
      {"f", "s", "0"},
      {"s2024/05/01 12:00:00", "s", "1"},
  };
  Logger l;
  for (const auto& c : cases) {
    EXPECT_EQ(Feed(l, c.command), "OK\r\n#") << c.command;
    EXPECT_EQ(Status(l)[c.key], c.value) << c.command;
  }
  EXPECT_EQ(Feed(l, "Kr"), "@K abc\r\n#");
  // Values out of the command's range are refused and change nothing.
  for (const char* bad : {"Y256", "s2024/13/01 12:00:00", "OxAB"}) EXPECT_EQ(Feed(l, bad), "NG\r\n#") << bad;
  EXPECT_EQ(Status(l)["M"], "007");
}

TEST(SimStatus, ModelLineAndInformationReply) {
  Options o;
  o.model = "TKS-200";
  Logger l(o);
  EXPECT_EQ(Lines(Feed(l, "p"))[0].substr(0, 7), "TKS-200");
  // The information reply names the model but starts no line with the model's
  // first letter or '@', so it never runs the model check or the status parser.
  const auto info = Lines(Feed(l, "m"));
  ASSERT_GE(info.size(), 3u);
  for (const auto& line : info) {
    EXPECT_NE(line[0], 'T') << line;
    EXPECT_NE(line[0], '@') << line;
  }
  EXPECT_NE(Feed(l, "m").find("TKS-200"), std::string::npos);
}

TEST(SimStatus, ClockSetByStartAndReadByT) {
  Logger l;
  EXPECT_EQ(Feed(l, "s2024/05/01 12:00:00", t0), "OK\r\n#");
  EXPECT_EQ(Feed(l, "t", t0 + 61s), "2024/05/01 12:01:01\r\n#");
  EXPECT_EQ(Feed(l, "l05/02 08:30", t0 + 62s), "OK\r\n#");
  EXPECT_EQ(Feed(l, "t", t0 + 62s), "2024/05/01 12:01:02\r\nrsv 05/02 08:30\r\n#");
  EXPECT_EQ(Feed(l, "te", t0 + 62s), "2024/05/01 12:01:02\r\ne\r\n#");
}

// The clock line in the forms a logger may use, named or by pattern; the
// texts are sanitised like every other.
TEST(SimStatus, ClockLineTakesTheFormAskedFor) {
  const struct {
    const char* form;
    const char* line;
  } cases[] = {
      {"ymd", "2026/12/13 22:31:24"},
      {"iso", "2026-12-13T22:31:24"},
      {"dmy", "13.12.2026 22:31:24"},
      {"text", "TIME 22:31:24 DATE 13/12/26"},
      {"%H:%M:%S %d-%m-%y 100%%", "22:31:24 13-12-26 100%"},
      {"%Y#%m!%d", "2026_12_13"},
  };
  for (const auto& c : cases) {
    Options o;
    o.clock = {2026, 12, 13, 22, 31, 24, 0};
    ASSERT_EQ(kova::sim::FormOptions(o).Apply("clock-form", c.form), "") << c.form;
    Logger l(o);
    EXPECT_EQ(Feed(l, "t", t0), std::string(c.line) + "\r\n#") << c.form;
    EXPECT_EQ(Feed(l, "te", t0), std::string(c.line) + "\r\ne\r\n#") << c.form;
  }
}

// ------------------------------------------------------------------ command parsing

TEST(SimCommands, SplitAcrossReadsGivesTheSameReplies) {
  const char* commands[] = {"Ox-05", "s2024/05/01 12:00:00", "Y042", "Kwab c\r", "FX+05", "L-07",
                            "d07",   "l05/02 08:30",         "r32",  "Oy01",     "N01",   "hAAA",
                            "p"};
  for (const char* cmd : commands) {
    Logger whole, split;
    const std::string expected = Feed(whole, cmd);
    std::string got;
    for (const char* c = cmd; *c; ++c) got += Feed(split, std::string_view(c, 1));
    EXPECT_EQ(got, expected) << cmd;
    EXPECT_EQ(split.Commands(), whole.Commands()) << cmd;
  }
}

TEST(SimCommands, ReadBoundariesShortArgumentsAndUnknownBytes) {
  Logger l;
  // Two commands in one read (the "S" button writes 'e' then 'p').
  const std::string both = Feed(l, "ep");
  EXPECT_EQ(both.substr(0, 5), "OK\r\n#");
  EXPECT_EQ(std::count(both.begin(), both.end(), '#'), 2);
  // A detection value typed as one digit completes after a quiet time.
  EXPECT_EQ(Feed(l, "d5"), "");
  EXPECT_EQ(Tick(l, t0 + 50ms), "");
  EXPECT_EQ(Tick(l, t0 + 100ms), "OK\r\n#");
  EXPECT_EQ(l.settings().detection, 5);
  // Typing "07" quickly: the list writes "d0" and "d07" back to back.
  EXPECT_EQ(Feed(l, "d0d07"), "OK\r\n#OK\r\n#");
  EXPECT_EQ(l.settings().detection, 7);
  // "Kw" waits for its carriage return, also across reads.
  EXPECT_EQ(Feed(l, "Kwxyz"), "");
  EXPECT_EQ(Feed(l, "\r"), "OK\r\n#");
  EXPECT_EQ(l.settings().id_text, "xyz");
  // Unknown bytes and line ends are ignored; a blank is answered with the prompt.
  EXPECT_EQ(Feed(l, "a\r\n"), "");
  EXPECT_EQ(Feed(l, " "), "#");
  EXPECT_EQ(Feed(l, "#"), "#");
  const std::vector<std::string> tail(l.Commands().end() - 8, l.Commands().end());
  EXPECT_EQ(tail, (std::vector<std::string>{"p", "d5", "d0", "d07", "Kwxyz", "?a", " ", "#"}));
  EXPECT_EQ(l.ReceivedLog(), "epd5d0d07Kwxyz\ra\r\n #");
}

// ------------------------------------------------------------------ records

TEST(SimRecords, EncodingMatchesTheRecordLayout) {
  RecordFields f;
  f.time = {2010, 1, 17, 20, 21, 39, 0};
  f.x = -5, f.y = -4, f.z = -3, f.temp_tenths = 258;
  struct Case {
    int hundredths, fifth, thousandths;
    bool ms;
    const char* line;
  } cases[] = {
      {-1, -1, 0, false, "12345678FBFCFD19"},
      {50, -1, 0, false, "12345678FBFCFD1932"},
      {50, 5, 0, false, "12345678FBFCFD193205"},
      {50, -1, 7, true,
       "12345678FBFCFD193200"
       "7"},
  };
  for (const auto& c : cases) {
    f.hundredths = c.hundredths, f.fifth = c.fifth, f.thousandths = c.thousandths;
    EXPECT_EQ(kova::sim::EncodeRecord(f, c.ms), c.line);
  }
  struct Temp {
    int tenths, b7, digit;
  } temps[] = {{253, 25, 3}, {0, 0, 0}, {-4, -1, 4}, {-10, -2, 0}, {-53, -6, 3}, {-1279, -128, 9}};
  for (const auto& t : temps) {
    const auto st = kova::sim::StoreTemperature(t.tenths);
    EXPECT_EQ(st.b7, t.b7) << t.tenths;
    EXPECT_EQ(st.tenths, t.digit) << t.tenths;
  }
}

TEST(SimRecords, GeneratedRecordsRoundTripThroughTheBitFields) {
  RecordPlan plan;
  plan.count = 12;
  plan.start = {2013, 12, 31, 23, 59, 55, 0};
  plan.step = 2500ms;
  plan.counter_base = 3;  // the new year's counter wraps from 3 to 0
  plan.repeat_at = {4};
  plan.back_at = {7};
  plan.back_by = 3600s;
  plan.hundredths = true;
  const CivilTime expected_time[] = {
      {2013, 12, 31, 23, 59, 55, 0}, {2013, 12, 31, 23, 59, 57, 500}, {2014, 1, 1, 0, 0, 0, 0},
      {2014, 1, 1, 0, 0, 2, 500},    {2014, 1, 1, 0, 0, 2, 500},      {2014, 1, 1, 0, 0, 7, 500},
      {2014, 1, 1, 0, 0, 10, 0},     {2013, 12, 31, 23, 0, 10, 0},    {2014, 1, 1, 0, 0, 15, 0},
  };
  for (long i = 0; i < 9; ++i) {
    const RecordFields f = kova::sim::RecordFieldsAt(plan, i);
    EXPECT_EQ(f.time, expected_time[i]) << i;
    EXPECT_EQ(f.counter, f.time.year == 2013 ? 3 : 0) << i;
    const std::string line = kova::sim::RecordLine(plan, i, false);
    ASSERT_EQ(line.size(), 18u) << line;
    const Bits b = ReadBits(line);
    const auto st = kova::sim::StoreTemperature(f.temp_tenths);
    EXPECT_EQ((std::vector<int>{b.month, b.counter, b.day, b.hour, b.minute, b.second, b.tenths, b.x, b.y, b.z, b.b7}),
              (std::vector<int>{f.time.month, f.counter, f.time.day, f.time.hour, f.time.minute, f.time.second,
                                st.tenths, f.x, f.y, f.z, st.b7}))
        << i;
    EXPECT_EQ(std::stoi(line.substr(16, 2), nullptr, 16), f.time.millisecond / 10) << i;
    EXPECT_EQ(line.find_first_not_of("0123456789ABCDEF"), std::string::npos) << line;
  }
  // The default temperatures cover -0.x and negative values.
  RecordPlan temps;
  std::vector<int> b7;
  for (long i = 0; i < 30; ++i) b7.push_back(ReadBits(kova::sim::RecordLine(temps, i, false)).b7);
  EXPECT_NE(std::find(b7.begin(), b7.end(), -1), b7.end());
  EXPECT_NE(std::find(b7.begin(), b7.end(), -3), b7.end());
}

TEST(SimRecords, MillisecondModeCarriesTheThousandthsDigit) {
  RecordPlan plan;
  plan.step = 5ms;
  plan.fifth = true;
  for (long i = 0; i < 4; ++i) {
    const std::string line = kova::sim::RecordLine(plan, i, true);
    ASSERT_EQ(line.size(), 21u);
    EXPECT_EQ(line[20], i % 2 ? '5' : '0') << line;
    EXPECT_EQ(std::stoi(line.substr(16, 2), nullptr, 16), static_cast<int>(i * 5 / 10)) << line;
  }
  EXPECT_EQ(kova::sim::RecordLine(plan, 0, false).size(), 20u);
}

TEST(SimRecords, ExpectedDataLinesFollowTheDecodingRules) {
  RecordFields f;
  f.time = {2010, 1, 17, 20, 21, 39, 0};
  f.x = -5, f.y = -4, f.z = -3, f.temp_tenths = 258;
  EXPECT_EQ(kova::sim::FormatDataLine(f, 2010, false), "2010/01/17 20:21:39.000, -5, -4, -3, 25.0");
  f.hundredths = 50;
  EXPECT_EQ(kova::sim::FormatDataLine(f, 2010, false), "2010/01/17 20:21:39.500, -5, -4, -3, 25.8");
  f.fifth = 5;
  EXPECT_EQ(kova::sim::FormatDataLine(f, 2010, false), "2010/01/17 20:21:39.500, -5, -4, -3, 25.8, 5");
  f.fifth = -1, f.temp_tenths = -4;
  EXPECT_EQ(kova::sim::FormatDataLine(f, 2010, false), "2010/01/17 20:21:39.500, -5, -4, -3, -0.4");
  f.temp_tenths = -53, f.thousandths = 7;
  EXPECT_EQ(kova::sim::FormatDataLine(f, 2010, true), "2010/01/17 20:21:39.507, -5, -4, -3, -5.3");

  // Year turn, a repeated time (marked, and the pass stays irregular), and the
  // printed year taken from the status year, not from the data.
  RecordPlan plan;
  plan.count = 5;
  plan.start = {2013, 12, 31, 23, 59, 58, 0};
  plan.repeat_at = {1};
  const auto lines = kova::sim::ExpectedDataLines(plan, false, 2020);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].line.substr(0, 19), "2020/12/31 23:59:58");
  EXPECT_EQ(static_cast<unsigned char>(lines[1].line[0]), 0x81);
  EXPECT_EQ(lines[1].line.substr(1, 18), "020/12/31 23:59:58");
  EXPECT_EQ(lines[2].line.substr(0, 19), "2021/01/01 00:00:00");
  EXPECT_EQ(lines[4].line.substr(0, 19), "2021/01/01 00:00:02");
  std::vector<bool> irregular;
  for (const auto& r : lines) irregular.push_back(r.irregular);
  EXPECT_EQ(irregular, (std::vector<bool>{false, true, true, true, true}));
  // A record at midnight has time key 0, so the record after it is never
  // compared (the decoder's rule): a repeat of 00:00:00 goes unmarked.
  plan.repeat_at = {3};
  EXPECT_FALSE(kova::sim::ExpectedDataLines(plan, false, 2020)[3].irregular);
}

TEST(SimRecords, DownloadsDumpEveryRecordThenPrompt) {
  for (long count : {0L, 3L, 80'000L}) {
    Options o;
    o.records.count = count;
    Logger l(o);
    EXPECT_EQ(Status(l)["C"], std::to_string(count) + "|rec");
    for (const char* cmd : {"G", "D", "C"}) {
      const std::string reply = Feed(l, cmd);
      const auto lines = Lines(reply);
      ASSERT_EQ(static_cast<long>(lines.size()), count) << cmd;
      EXPECT_EQ(reply.back(), '#');
      EXPECT_EQ(reply.size(), static_cast<size_t>(count) * 18 + 1);
      if (count > 0) {
        EXPECT_EQ(lines.back(), kova::sim::RecordLine(o.records, count - 1, false));
      }
    }
  }
  // A millisecond sampling code makes every record 21 characters long.
  Options o;
  o.records.count = 2;
  Logger l(o);
  Feed(l, "iA");
  EXPECT_EQ(Lines(Feed(l, "D")), (std::vector<std::string>{kova::sim::RecordLine(o.records, 0, true),
                                                           kova::sim::RecordLine(o.records, 1, true)}));
}

// The forms a logger may give its dumps: padding after each record, its own
// lines around the records, and an "@Y" that is no number.
TEST(SimRecords, DumpsTakeTheFormsAskedFor) {
  Options o;
  o.records.count = 2;
  o.records.suffix = "32  ";
  o.dump_header = {"No data", "bad#line"};
  o.dump_trailer = {"END"};
  o.settings.reported_year_text = "20X4";
  Logger l(o);
  const std::string r0 = kova::sim::RecordLine(o.records, 0, false);
  EXPECT_EQ(r0.substr(16), "32  ");
  EXPECT_EQ(Lines(Feed(l, "G")),
            (std::vector<std::string>{"No data", "bad_line", r0, kova::sim::RecordLine(o.records, 1, false), "END"}));
  EXPECT_EQ(Status(l)["Y"], "20X4");

  // The data line the program makes of a padded record: the tenths come from
  // the record once position 16 holds anything; the fields read their digits.
  RecordFields f;
  f.time = {2010, 1, 17, 20, 21, 39, 0};
  f.x = -5, f.y = -4, f.z = -3, f.temp_tenths = 258;
  struct Case {
    const char* sent;
    const char* line;
  } cases[] = {
      {"12345678FBFCFD19 ", "2010/01/17 20:21:39.000, -5, -4, -3, 25.8"},
      {"12345678FBFCFD19  ", "2010/01/17 20:21:39.000, -5, -4, -3, 25.8"},
      {"12345678FBFCFD1932  ", "2010/01/17 20:21:39.500, -5, -4, -3, 25.8"},
      {"12345678FBFCFD19320A", "2010/01/17 20:21:39.500, -5, -4, -3, 25.8,10"},
  };
  for (const Case& c : cases) EXPECT_EQ(kova::sim::FormatDataLine(f, c.sent, 2010, false), c.line) << c.sent;
}

// A dump that falls silent: its header and K records, then nothing, not even
// later; the next command is answered as usual. A dump of K records or fewer
// is whole.
TEST(SimRecords, DumpFallsSilentAfterKRecords) {
  Options o;
  o.records.count = 5;
  o.dump_header = {"DATA"};
  o.dump_trailer = {"END"};
  o.dump_silent_after = 2;
  Logger l(o);
  const std::string head =
      "DATA\r\n" + kova::sim::RecordLine(o.records, 0, false) + "\r\n" + kova::sim::RecordLine(o.records, 1, false) + "\r\n";
  for (const char* cmd : {"G", "D", "C"}) {
    EXPECT_EQ(Feed(l, cmd, t0), head) << cmd;
    EXPECT_EQ(l.NextDeadline(), std::nullopt) << cmd;
  }
  EXPECT_EQ(Feed(l, "#", t0), "#");
  l.options().dump_silent_after = 5;
  const std::string whole = Feed(l, "G", t0);
  EXPECT_EQ(Lines(whole).size(), 7u);
  EXPECT_EQ(whole.substr(whole.size() - 6), "END\r\n#");
}

// ------------------------------------------------------------------ online

TEST(SimOnline, CurrentValuesLineServesCaptureAndMonitor) {
  struct Case {
    int centi;
    const char* field;
  } cases[] = {{2345, "23.45"}, {525, " 5.25"}, {-120, "-1.20"}, {-1250, "-12.5"}, {-5, "-0.05"}};
  for (const auto& c : cases) {
    Options o;
    o.settings.temp_centi = c.centi;
    Logger l(o);
    const std::string reply = Feed(l, "n");
    const auto lines = Lines(reply);
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_EQ(reply.back(), '#');
    const std::string& line = lines[0];
    EXPECT_EQ(line.size(), 37u);
    EXPECT_EQ(line.substr(32, 5), c.field);
    const auto v = kova::sim::CurrentValuesAt(0, c.centi);
    const Monitor m = ScanMonitor(line);
    EXPECT_EQ(m.markers, 4) << line;
    EXPECT_EQ(m.temperature, c.field);
    char x[8], y[8], z[8];
    std::snprintf(x, sizeof x, "%05d", v.x);
    std::snprintf(y, sizeof y, "%05d", v.y);
    std::snprintf(z, sizeof z, "%05d", v.z);
    EXPECT_EQ(m.x + m.y + m.z, std::string(x) + y + z);
  }
  // Each poll moves the values on.
  Logger l;
  Feed(l, "n");
  EXPECT_EQ(Lines(Feed(l, "n"))[0], kova::sim::CurrentValuesLine(kova::sim::CurrentValuesAt(1, 2345)));
  EXPECT_EQ(l.NPolls(), 2);
}

TEST(SimOnline, SamplesEveryFiveMillisecondsUntilABlank) {
  Logger l;
  EXPECT_EQ(Feed(l, "x", t0), "");
  EXPECT_EQ(Tick(l, t0 + 4ms), "");
  EXPECT_EQ(Tick(l, t0 + 5ms), kova::sim::SampleLine(0));
  std::string more = Tick(l, t0 + 52ms);  // a late tick catches up on the schedule
  ASSERT_EQ(more.size(), 9u * 8);
  for (long k = 1; k < 10; ++k) EXPECT_EQ(more.substr(static_cast<size_t>(k - 1) * 8, 8), kova::sim::SampleLine(k));
  EXPECT_EQ(l.NextDeadline(), t0 + 55ms);
  // Commands other than the blank are not answered while streaming.
  EXPECT_EQ(Feed(l, "p", t0 + 53ms), "");
  EXPECT_EQ(Feed(l, " ", t0 + 54ms), "#");
  EXPECT_EQ(Tick(l, t0 + 200ms), "");
  EXPECT_EQ(l.StreamedLines(), 10);

  // Sample lines: 8 bytes, three signed bytes as hex; the Z byte runs through
  // every value, so FF, 80 and 7F all occur.
  for (long k : {0L, 127L, 255L}) {
    const std::string s = kova::sim::SampleLine(k);
    ASSERT_EQ(s.size(), 8u);
    EXPECT_EQ(s.back(), '\r');
    const auto v = kova::sim::SampleAt(k);
    auto s8 = [&](int i) { return static_cast<int8_t>(std::stoi(s.substr(static_cast<size_t>(i), 2), nullptr, 16)); };
    EXPECT_EQ((std::vector<int>{s8(1), s8(3), s8(5)}), (std::vector<int>{v.x, v.y, v.z}));
  }
  EXPECT_EQ(kova::sim::SampleAt(0).z, -128);
  EXPECT_EQ(kova::sim::SampleAt(127).z, -1);
  EXPECT_EQ(kova::sim::SampleAt(255).z, 127);

  Options fast;
  fast.fast_stream = true;
  Logger f(fast);
  Feed(f, "x", t0);
  EXPECT_GE(Tick(f, t0).size(), 400u * 8);

  // A stray byte in every third line: 9 bytes, the digits before it intact.
  Options stray;
  stray.stream_stray_every = 3;
  Logger s(stray);
  Feed(s, "x", t0);
  std::string third = kova::sim::SampleLine(2);
  third.insert(7, "0");
  EXPECT_EQ(Tick(s, t0 + 15ms), kova::sim::SampleLine(0) + kova::sim::SampleLine(1) + third);
}

// ------------------------------------------------------------------ firmware loader

TEST(SimLoader, ChecksEveryLineAndFinishesWithM) {
  Options o;
  o.loader_reject_lines = {5};
  o.loader_finish = {{10ms, "M\r\n"}, {50ms, "M"}};
  Logger l(o);
  EXPECT_EQ(Feed(l, std::string("\x03\x06\x03\x06\x03", 5)), "");
  EXPECT_EQ(l.mode(), Logger::Mode::kLoader);
  EXPECT_EQ(Feed(l, "e"), "#");

  const std::string data0 = HexRecord(0, 0x0000, std::vector<int>(16, 0xAA));
  std::string bad_sum = HexRecord(0, 0x0010, std::vector<int>(16, 0x55));
  bad_sum.back() = bad_sum.back() == '0' ? '1' : '0';
  struct Case {
    std::string line;
    const char* answer;
    const char* error;
  } cases[] = {
      {HexRecord(4, 0, {0x00, 0x00}), "*", ""},
      {data0, "*", ""},
      {bad_sum, "!", "checksum"},
      {HexRecord(0, 0x0010, std::vector<int>(16, 0x55)), "*", ""},
      {HexRecord(0, 0x0008, std::vector<int>(16, 0x55)), "!", "order"},     // overlaps the line before
      {HexRecord(0, 0x0020, std::vector<int>(16, 0x11)), "!", "rejected"},  // line 5, rejected on request
      {":10003000ZZ", "!", "hex"},
      {HexRecord(0, 0x0040, std::vector<int>(16, 0x11)) + "00", "!", "length"},
      {HexRecord(4, 0, {0x00, 0x01}), "*", ""},
      {HexRecord(0, 0x0000, std::vector<int>(16, 0x22)), "*", ""},  // 0x10000: after the earlier lines
      {HexRecord(7, 0, {}), "!", "type"},
  };
  for (const auto& c : cases) EXPECT_EQ(Feed(l, c.line), c.answer) << c.line;
  // A line split across reads gets one answer; a line that stops short is bad after a quiet time.
  const std::string split = HexRecord(0, 0x0100, std::vector<int>(16, 0x33));
  EXPECT_EQ(Feed(l, split.substr(0, 20), t0), "");
  EXPECT_EQ(Feed(l, split.substr(20), t0 + 1ms), "*");
  EXPECT_EQ(Feed(l, ":1001100033", t0 + 2ms), "");
  EXPECT_EQ(Tick(l, t0 + 300ms), "!");

  const auto& got = l.LoaderLines();
  ASSERT_EQ(got.size(), std::size(cases) + 2);
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(got[i].error, cases[i].error) << i;
    EXPECT_EQ(got[i].ok, std::string(cases[i].error).empty()) << i;
  }
  EXPECT_EQ(got[9].address, 0x10000u);
  EXPECT_EQ(got.back().error, "short");

  // "qs": the finishing bytes come after their delays; 'm' returns to normal.
  EXPECT_EQ(Feed(l, "qs", t0 + 1s), "");
  EXPECT_EQ(Tick(l, t0 + 1s + 10ms), "M\r\n");
  EXPECT_EQ(Tick(l, t0 + 1s + 40ms), "");
  EXPECT_EQ(Tick(l, t0 + 1s + 60ms), "M");
  EXPECT_EQ(Lines(Feed(l, "m", t0 + 2s))[0], "KOVA data logger");
  EXPECT_EQ(l.mode(), Logger::Mode::kNormal);
  EXPECT_EQ(Feed(l, "#"), "#");
}

namespace {

const std::string kLoaderEntry("\x03\x06\x03\x06\x03", 5);

// What the logger sends, as (ms after `from`, bytes): `in` arrives at `from`,
// then the logger is ticked at each of its deadlines up to `from + horizon`.
// Bytes that go out at the same time are one entry.
using Timeline = std::vector<std::pair<long, std::string>>;
Timeline Follow(Logger& l, std::string_view in, TimePoint from, std::chrono::milliseconds horizon) {
  Timeline got;
  auto add = [&](TimePoint at, const std::string& bytes) {
    if (bytes.empty()) return;
    const long ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(at - from).count());
    if (!got.empty() && got.back().first == ms) {
      got.back().second += bytes;
    } else {
      got.push_back({ms, bytes});
    }
  };
  add(from, Feed(l, in, from));
  TimePoint now = from;
  for (int step = 0; step < 10'000; ++step) {
    const auto due = l.NextDeadline();
    if (!due || *due > from + horizon) break;
    const bool again = *due <= now;  // due now: a tick must bring something
    now = std::max(now, *due);
    const std::string bytes = Tick(l, now);
    add(now, bytes);
    if (again && bytes.empty()) break;
  }
  return got;
}

// Valid data records at rising addresses.
std::string DataLine(int k) { return HexRecord(0, 0x10 * k, std::vector<int>(16, k & 0xFF)); }

}  // namespace

TEST(SimLoader, AnswerFormsArriveInTheirPiecesAndOnTime) {
  struct Variant {
    const char* name;
    std::string good, bad;
    size_t split;
    long gap, prompt_delay;
    std::string tail;
    long answer_delay;
    bool bytewise = false;
  } variants[] = {
      {"default", "*", "!", 0, 20, 0, "", 0},
      {"line end only", "\r\n", "!\r\n", 0, 20, 0, "", 0},
      {"OK split after two", "OK\r\n", "NG\r\n", 2, 20, 0, "", 0},
      {"slow erase, split, tail", "*\r\n", "!\r\n", 1, 5, 3000, "\r\n", 40},
      {"star after the prompt", "*", "!", 0, 20, 800, "*", 3},
      {"split beyond the answer", "*", "!", 4, 20, 0, "", 0},
      {"OK CR, every byte on its own", "OK\r", "!\r", 0, 7, 0, "", 2, true},
  };
  for (const auto& v : variants) {
    SCOPED_TRACE(v.name);
    Options o;
    o.loader_good = v.good;
    o.loader_bad = v.bad;
    o.loader_answer_split = v.split;
    o.loader_answer_split_gap = std::chrono::milliseconds(v.gap);
    o.loader_prompt_delay = std::chrono::milliseconds(v.prompt_delay);
    o.loader_prompt_tail = v.tail;
    o.loader_answer_delay = std::chrono::milliseconds(v.answer_delay);
    o.loader_answer_bytewise = v.bytewise;
    Logger l(o);
    EXPECT_EQ(Feed(l, kLoaderEntry, t0), "");
    EXPECT_EQ(Follow(l, "e", t0, 10s), (Timeline{{v.prompt_delay, "#" + v.tail}}));

    std::string bad_sum = DataLine(1);
    bad_sum.back() = bad_sum.back() == '0' ? '1' : '0';
    const std::string lines[] = {DataLine(0), bad_sum, DataLine(2)};
    for (size_t k = 0; k < std::size(lines); ++k) {
      const std::string& answer = k == 1 ? v.bad : v.good;
      Timeline expected{{v.answer_delay, answer}};
      if (v.split > 0 && v.split < answer.size()) {
        expected = {{v.answer_delay, answer.substr(0, v.split)}, {v.answer_delay + v.gap, answer.substr(v.split)}};
      }
      if (v.bytewise) {
        expected.clear();
        for (size_t i = 0; i < answer.size(); ++i)
          expected.push_back({v.answer_delay + v.gap * static_cast<long>(i), answer.substr(i, 1)});
      }
      EXPECT_EQ(Follow(l, lines[k], t0 + 10s * static_cast<long>(k + 1), 9s), expected) << k;
    }
    ASSERT_EQ(l.LoaderLines().size(), 3u);
    EXPECT_EQ(l.LoaderLines()[1].error, "checksum");
  }
}

TEST(SimLoader, SlowLinesRunsOfRefusalsAndSilence) {
  Options o;
  o.loader_answer_delay = 2ms;
  o.loader_slow_lines = {1, 3};
  o.loader_slow_delay = 1500ms;
  o.loader_reject_lines = {2, 3, 4};
  o.loader_silent_from = 6;
  o.loader_finish = {{0ms, "M\r\n"}};
  Logger l(o);
  Feed(l, kLoaderEntry, t0);
  EXPECT_EQ(Feed(l, "e", t0), "#");
  for (int k = 0; k < 8; ++k) {
    const bool slow = k == 1 || k == 3, rejected = k >= 2 && k <= 4;
    const Timeline expected = k >= 6 ? Timeline{} : Timeline{{slow ? 1500 : 2, rejected ? "!" : "*"}};
    EXPECT_EQ(Follow(l, DataLine(k), t0 + 2s * (k + 1), 1900ms), expected) << k;
  }
  // Every line is taken and logged, refused or not, answered or not.
  const auto& got = l.LoaderLines();
  ASSERT_EQ(got.size(), 8u);
  for (size_t k = 0; k < got.size(); ++k) {
    EXPECT_EQ(got[k].text, DataLine(static_cast<int>(k))) << k;
    EXPECT_EQ(got[k].error, k >= 2 && k <= 4 ? "rejected" : "") << k;
    EXPECT_EQ(got[k].ok, got[k].error.empty()) << k;
  }
  // A silent loader still finishes, here with a line end after the M.
  EXPECT_EQ(Follow(l, "qs", t0 + 20s, 1s), (Timeline{{0, "M\r\n"}}));
  EXPECT_EQ(Lines(Feed(l, "m", t0 + 21s))[0], "KOVA data logger");
}

// ------------------------------------------------------------------ reply timing and idle noise

TEST(SimTiming, ReplyDelayHoldsTheReplyAndWhatCameAfterIt) {
  Options o;
  o.records.count = 2;
  o.reply_delay = {{'s', 8000ms}, {'D', 300ms}, {'x', 50ms}, {' ', 1500ms}};
  Logger l(o);
  // The clock set clears the memory: "OK" comes 8 s later; a status request
  // sent meanwhile is answered right after it, in order.
  EXPECT_EQ(Feed(l, "s2024/05/01 12:00:00", t0), "");
  EXPECT_EQ(Feed(l, "p", t0 + 1s), "");
  EXPECT_EQ(Tick(l, t0 + 8s - 1ms), "");
  EXPECT_EQ(l.NextDeadline(), t0 + 8s);
  const std::string both = Tick(l, t0 + 8s);
  ASSERT_EQ(both.substr(0, 5), "OK\r\n#");
  EXPECT_EQ(Lines(both.substr(5))[0].substr(0, 7), "TKS-300");
  EXPECT_EQ(both.back(), '#');
  EXPECT_EQ(Feed(l, "t", t0 + 9s), "2024/05/01 12:00:09\r\n#");  // letters without a delay answer at once

  const std::string dump =
      kova::sim::RecordLine(o.records, 0, false) + "\r\n" + kova::sim::RecordLine(o.records, 1, false) + "\r\n#";
  EXPECT_EQ(Follow(l, "D", t0 + 10s, 1s), (Timeline{{300, dump}}));
  EXPECT_EQ(Follow(l, "x", t0 + 20s, 59ms), (Timeline{{55, kova::sim::SampleLine(0)}}));
  // The blank that ends a capture stops the stream at once; its prompt is late.
  EXPECT_EQ(Follow(l, " ", t0 + 21s, 2s), (Timeline{{1500, "#"}}));
}

// A half-duplex logger hears nothing from the first byte of a reply until the
// turn-round time after its last byte is off the line; the stream and its
// closing blank, and an awaited ACK, are heard.
TEST(SimTiming, HalfDuplexDropsWhatArrivesWhileItSends) {
  Options o;
  o.records.count = 3;
  Logger plain(o);
  const std::string info = Feed(plain, "m");
  o.half_duplex = 20ms;
  o.faults = {{Fault::Kind::kStall, "G", 100, 10}};
  Logger l(o);
  EXPECT_EQ(Feed(l, "m", t0), info);
  EXPECT_EQ(Feed(l, "m", t0 + 19ms), "");  // the second "m" on the first bytes of the answer
  EXPECT_EQ(l.NextDeadline(), t0 + 20ms);
  EXPECT_EQ(Tick(l, t0 + 20ms), "");
  EXPECT_EQ(l.NextDeadline(), std::nullopt);
  EXPECT_EQ(Feed(l, "m", t0 + 20ms), info);
  // A reply that stalls keeps it deaf past the turn-round time.
  EXPECT_EQ(Feed(l, "G", t0 + 1s).size(), 10u);
  EXPECT_EQ(Feed(l, " ", t0 + 1090ms), "");
  EXPECT_EQ(Tick(l, t0 + 1100ms).back(), '#');
  EXPECT_EQ(Feed(l, "#", t0 + 1119ms), "");
  EXPECT_EQ(Feed(l, "#", t0 + 1120ms), "#");
  EXPECT_EQ(l.DroppedLog(), "m #");
  EXPECT_EQ(l.Commands(), (std::vector<std::string>{"m", "m", "G", "#"}));

  // On a paced line the reply's own line time comes first.
  o.faults.clear();
  o.wire.baud = 115200;
  Logger paced(o);
  const auto line = std::chrono::duration_cast<std::chrono::milliseconds>(info.size() * 10 * 1000ms / 115200);
  EXPECT_EQ(Feed(paced, "m", t0), info);
  EXPECT_EQ(Feed(paced, "#", t0 + line + 19ms), "");
  EXPECT_EQ(Feed(paced, "#", t0 + line + 21ms), "#");

  Options e;
  e.half_duplex = 20ms;
  e.enq_before_prompt = true;
  Logger q(e);
  EXPECT_EQ(Follow(q, "x", t0, 10ms), (Timeline{{5, kova::sim::SampleLine(0)}, {10, kova::sim::SampleLine(1)}}));
  EXPECT_EQ(Feed(q, " ", t0 + 11ms), "\x05");
  EXPECT_EQ(Feed(q, "\x06", t0 + 12ms), "#");
  EXPECT_EQ(q.DroppedLog(), "");
}

TEST(SimTiming, TrickleSendsACarriageReturnOnlyWhileNothingElseIsDue) {
  Options o;
  o.trickle_period = 100ms;
  o.loader_good = "OK\r\n";
  o.loader_answer_split = 1;
  o.loader_answer_split_gap = 150ms;
  o.loader_answer_delay = 250ms;
  Logger l(o);
  // Idle from the first contact on.
  EXPECT_EQ(Follow(l, "", t0, 350ms), (Timeline{{100, "\r"}, {200, "\r"}, {300, "\r"}}));
  // A reply goes out whole; the noise goes on a period after its last byte.
  Logger plain;
  const std::string info = Feed(plain, "m");
  EXPECT_EQ(Follow(l, "m", t0 + 350ms, 460ms),
            (Timeline{{0, info}, {100, "\r"}, {200, "\r"}, {300, "\r"}, {400, "\r"}}));
  // None while streaming.
  const Timeline stream = Follow(l, "x", t0 + 1s, 400ms);
  ASSERT_EQ(stream.size(), 80u);
  for (size_t k = 0; k < stream.size(); ++k)
    EXPECT_EQ(stream[k].second, kova::sim::SampleLine(static_cast<long>(k))) << k;
  EXPECT_EQ(Follow(l, " ", t0 + 1400ms, 250ms), (Timeline{{0, "#"}, {100, "\r"}, {200, "\r"}}));
  // In the loader: while an answer is held back, not inside one that has begun.
  EXPECT_EQ(Feed(l, kLoaderEntry, t0 + 1650ms), "");
  EXPECT_EQ(Follow(l, "e", t0 + 1650ms, 0ms), (Timeline{{0, "#"}}));
  EXPECT_EQ(Follow(l, DataLine(0), t0 + 1650ms, 650ms),
            (Timeline{{100, "\r"}, {200, "\r"}, {250, "O"}, {400, "K\r\n"}, {500, "\r"}, {600, "\r"}}));
  // A silent loader leaves the line idle; a late look sends one CR, not the ones it missed.
  l.options().loader_silent_from = 1;
  EXPECT_EQ(Follow(l, DataLine(1), t0 + 2300ms, 200ms), (Timeline{{50, "\r"}, {150, "\r"}}));
  EXPECT_EQ(Tick(l, t0 + 3s), "\r");
  EXPECT_EQ(l.TrickleBytesSent(), 3 + 4 + 2 + 4 + 2 + 1);
}

TEST(SimTiming, CommandLineForms) {
  const auto unescaped = kova::sim::Unescape("OK\\r\\n\\\\\\x2a\\x7");
  ASSERT_TRUE(unescaped);
  EXPECT_EQ(*unescaped, std::string("OK\r\n\\*\x07"));
  for (const char* bad : {"\\", "\\q", "\\xg"}) EXPECT_FALSE(kova::sim::Unescape(bad)) << bad;

  Options o;
  kova::sim::FormOptions forms(o);
  const std::pair<const char*, const char*> given[] = {
      {"loader-answer", "OK\\r\\n"},
      {"loader-bad", "!\\r\\n"},
      {"loader-reject", "3,4"},
      {"loader-reject", "9"},
      {"loader-split", "2,35"},
      {"loader-prompt-delay", "3000"},
      {"loader-prompt-tail", "\\r\\n"},
      {"loader-answer-delay", "7"},
      {"loader-slow-lines", "5,9@2500"},
      {"loader-silent-from", "12"},
      {"loader-finish", "M\\r\\n@10"},
      {"loader-finish", "M"},
      {"trickle", "40"},
      {"reply-delay", "s:8000"},
      {"reply-delay", "pD:1500"},
      {"reply-delay", "\\x20:1500"},
      {"half-duplex", "30"},
      {"clock-form", "iso"},
      {"silent-after", "1960"},
  };
  for (const auto& [name, value] : given) {
    EXPECT_TRUE(kova::sim::FormOptions::Handles(name)) << name;
    const std::string help = kova::sim::kFormOptionsHelp, option = "--" + std::string(name);
    EXPECT_TRUE(help.find(option + "=") != std::string::npos || help.find(option + "[=") != std::string::npos) << name;
    EXPECT_EQ(forms.Apply(name, value), "") << name << "=" << value;
  }
  EXPECT_EQ(o.loader_good, "OK\r\n");
  EXPECT_EQ(o.loader_bad, "!\r\n");
  EXPECT_EQ(o.loader_reject_lines, (std::set<long>{3, 4, 9}));
  EXPECT_EQ(o.loader_answer_split, 2u);
  EXPECT_EQ(o.loader_answer_split_gap, 35ms);
  EXPECT_EQ(o.loader_prompt_delay, 3000ms);
  EXPECT_EQ(o.loader_prompt_tail, "\r\n");
  EXPECT_EQ(o.loader_answer_delay, 7ms);
  EXPECT_EQ(o.loader_slow_lines, (std::set<long>{5, 9}));
  EXPECT_EQ(o.loader_slow_delay, 2500ms);
  EXPECT_EQ(o.loader_silent_from, 12);
  ASSERT_EQ(o.loader_finish.size(), 2u);  // the given pieces replace the default
  EXPECT_EQ(o.loader_finish[0].delay, 10ms);
  EXPECT_EQ(o.loader_finish[0].bytes, "M\r\n");
  EXPECT_EQ(o.loader_finish[1].delay, 200ms);
  EXPECT_EQ(o.loader_finish[1].bytes, "M");
  EXPECT_EQ(o.trickle_period, 40ms);
  EXPECT_EQ(o.reply_delay,
            (std::map<char, std::chrono::milliseconds>{{'s', 8000ms}, {'p', 1500ms}, {'D', 1500ms}, {' ', 1500ms}}));
  EXPECT_EQ(o.half_duplex, 30ms);
  EXPECT_EQ(o.clock_form, "%Y-%m-%dT%H:%M:%S");
  EXPECT_EQ(o.dump_silent_after, 1960);

  // Without "@MS" a slow line waits a second; without a value the turn-round takes 20 ms.
  Options plain;
  EXPECT_EQ(kova::sim::FormOptions(plain).Apply("loader-slow-lines", "4"), "");
  EXPECT_EQ(plain.loader_slow_delay, 1000ms);
  EXPECT_TRUE(kova::sim::FormOptions::ValueOptional("half-duplex"));
  EXPECT_EQ(kova::sim::FormOptions(plain).Apply("half-duplex", ""), "");
  EXPECT_EQ(plain.half_duplex, 20ms);
  EXPECT_EQ(kova::sim::FormOptions(plain).Apply("loader-split", "each,5"), "");
  EXPECT_TRUE(plain.loader_answer_bytewise);
  EXPECT_EQ(plain.loader_answer_split_gap, 5ms);
  const std::pair<const char*, const char*> bad[] = {
      {"loader-answer", "\\q"},      {"loader-split", "x"},       {"loader-split", "2,"},
      {"loader-prompt-delay", "-5"}, {"loader-slow-lines", "5@"}, {"loader-slow-lines", "a,b"},
      {"loader-silent-from", ""},    {"reply-delay", "s8000"},    {"reply-delay", ":100"},
      {"trickle", "10ms"},           {"half-duplex", "x"},        {"clock-form", "ISO"},
      {"silent-after", "-2"},        {"reply-delay", "\\q:100"},
  };
  for (const auto& [name, value] : bad)
    EXPECT_NE(kova::sim::FormOptions(plain).Apply(name, value), "") << name << "=" << value;
  EXPECT_FALSE(kova::sim::FormOptions::Handles("records"));
}

// ------------------------------------------------------------------ ENQ and faults

TEST(SimFaults, EnqBeforePromptWaitsForAck) {
  Options o;
  o.enq_before_prompt = true;
  o.enq_commands = "m";
  Logger l(o);
  const std::string first = Feed(l, "m", t0);
  EXPECT_EQ(first.substr(first.size() - 3), "\r\n\x05");
  EXPECT_EQ(Tick(l, t0 + 500ms), "");
  EXPECT_EQ(Feed(l, "\x06", t0 + 600ms), "#");
  EXPECT_EQ(Feed(l, "#"), "#");  // other commands answer without ENQ
  Feed(l, "m", t0 + 1s);
  EXPECT_EQ(Tick(l, t0 + 2s), "#");  // no ACK: the prompt follows after the time-out
  EXPECT_EQ(l.EnqsSent(), 2);
  EXPECT_EQ(l.AcksReceived(), 1);
  EXPECT_EQ(l.EnqTimeouts(), 1);
}

TEST(SimFaults, InjectedFaultsChangeOnlyWhatTheySay) {
  Logger clean;
  const std::string normal = Feed(clean, "m");
  auto with = [&](Fault f) {
    Options o;
    o.faults = {f};
    return Logger(o);
  };
  {
    Logger l = with({Fault::Kind::kNoPrompt, "m"});
    EXPECT_EQ(Feed(l, "m"), normal.substr(0, normal.size() - 1));
    EXPECT_EQ(Feed(l, "#"), "#");
  }
  {
    Logger l = with({Fault::Kind::kGarbage, "", 20});
    const std::string r = Feed(l, "m");
    EXPECT_EQ(r.substr(22), normal);
    EXPECT_EQ(r.substr(0, 20).find_first_of(std::string("#\r\n\x05\x06", 5)), std::string::npos);
  }
  {
    Logger l = with({Fault::Kind::kEnqInLine, ""});
    std::string r = Feed(l, "m");
    EXPECT_EQ(std::count(r.begin(), r.end(), '\x05'), static_cast<long>(Lines(normal).size()));
    r.erase(std::remove(r.begin(), r.end(), '\x05'), r.end());
    EXPECT_EQ(r, normal);
  }
  {
    Logger l = with({Fault::Kind::kLongLine, "", 200});
    const auto lines = Lines(Feed(l, "m"));
    EXPECT_EQ(lines[0].size(), 200u);
    EXPECT_EQ(lines[0].substr(0, 6), "@G 012");
  }
  {
    Logger l = with({Fault::Kind::kStall, "m", 100, 10});
    EXPECT_EQ(Feed(l, "m", t0), normal.substr(0, 10));
    EXPECT_EQ(Tick(l, t0 + 99ms), "");
    EXPECT_EQ(Tick(l, t0 + 100ms), normal.substr(10));
  }
  {
    Logger l = with({Fault::Kind::kStall, "m", -1, 0});
    EXPECT_EQ(Feed(l, "m", t0), "");
    EXPECT_EQ(l.NextDeadline(), std::nullopt);
  }
  {
    Logger l = with({Fault::Kind::kHangUp, "G", 0, 30, 1});
    Logger::Output out;
    l.Receive("G", t0, out);
    EXPECT_EQ(out.bytes.size(), 30u);
    EXPECT_TRUE(out.hang_up);
    EXPECT_EQ(Feed(l, "m"), "");  // the line is down
    l.ResetLine();
    EXPECT_EQ(Feed(l, "m"), normal);
    EXPECT_EQ(Feed(l, "G").back(), '#');  // times = 1: the second download runs through
  }
}

TEST(SimFaults, CommandLineForm) {
  struct Case {
    const char* text;
    Fault::Kind kind;
    long arg, at;
    const char* commands;
  } cases[] = {
      {"no-prompt", Fault::Kind::kNoPrompt, 0, 0, ""},           {"garbage", Fault::Kind::kGarbage, 16, 0, ""},
      {"garbage=5:p", Fault::Kind::kGarbage, 5, 0, "p"},         {"enq-in-line=3", Fault::Kind::kEnqInLine, 3, 0, ""},
      {"long-line=300", Fault::Kind::kLongLine, 300, 0, ""},     {"stall", Fault::Kind::kStall, -1, 0, "GDC"},
      {"stall=2000@500:D", Fault::Kind::kStall, 2000, 500, "D"}, {"stall=forever@9", Fault::Kind::kStall, -1, 9, "GDC"},
      {"hang-up=5000", Fault::Kind::kHangUp, 5000, 5000, "GDC"},
  };
  for (const auto& c : cases) {
    const auto f = kova::sim::ParseFault(c.text);
    ASSERT_TRUE(f) << c.text;
    EXPECT_EQ(f->kind, c.kind) << c.text;
    EXPECT_EQ(f->arg, c.arg) << c.text;
    EXPECT_EQ(f->at, c.at) << c.text;
    EXPECT_EQ(f->commands, c.commands) << c.text;
  }
  for (const char* bad : {"nonsense", "garbage=x", "stall=1@y"}) EXPECT_FALSE(kova::sim::ParseFault(bad)) << bad;
}

// ------------------------------------------------------------------ over a pseudo-terminal

namespace {

// The program's side of the line: the slave opened raw, as a serial port.
class Port {
 public:
  explicit Port(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {
    if (fd_ < 0) return;
    termios t{};
    tcgetattr(fd_, &t);
    cfmakeraw(&t);
    tcsetattr(fd_, TCSANOW, &t);
  }
  ~Port() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  void Write(std::string_view s) { ASSERT_EQ(write(fd_, s.data(), s.size()), static_cast<ssize_t>(s.size())); }
  // Reads until `done(received)` or the time-out; answers what arrived.
  template <class Done>
  std::string ReadUntil(Done done, std::chrono::milliseconds timeout) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done(got)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      if (!(p.revents & POLLIN)) break;  // hung up
      char buf[4096];
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }
  std::string ReadReply() {
    return ReadUntil([](const std::string& s) { return !s.empty() && s.back() == '#'; }, 3000ms);
  }

 private:
  int fd_;
};

}  // namespace

TEST(SimPty, ExchangesAcrossReopenedPort) {
  kova::sim::PtyLogger pty;
  const std::string path = pty.SlavePath();
  ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;
  {
    Port port(path);
    ASSERT_TRUE(port.ok());
    port.Write("p");
    std::string expected;
    for (const auto& line : pty.WithLogger([](Logger& l) { return l.StatusLines(); })) expected += line + "\r\n";
    EXPECT_EQ(port.ReadReply(), expected + "#");
  }
  // The program closes the port after every exchange and opens it again.
  Port port(path);
  ASSERT_TRUE(port.ok());
  port.Write("Y042");
  EXPECT_EQ(port.ReadReply(), "OK\r\n#");
  EXPECT_TRUE(pty.WaitForReceived("pY042", 1000ms));
  EXPECT_EQ(pty.WithLogger([](Logger& l) { return l.settings().device_id; }), 42);
  EXPECT_EQ(pty.Received(), "pY042");
}

// The program links with "m" and sends a second "m" when the first bytes of
// the answer come: a half-duplex logger never hears it. The turn-round time
// is generous here so that the drop does not hang on how fast this test reacts.
TEST(SimPty, HalfDuplexLoggerMissesTheSecondM) {
  Options o;
  o.half_duplex = 5s;
  kova::sim::PtyLogger logger(o);
  Port port(logger.SlavePath());
  ASSERT_TRUE(port.ok());
  port.Write("m");
  const std::string first = port.ReadUntil([](const std::string& got) { return !got.empty(); }, 3000ms);
  ASSERT_FALSE(first.empty());
  port.Write("m");
  ASSERT_TRUE(logger.WaitUntil([](const Logger& l) { return l.DroppedLog() == "m"; }, 3000ms));
  const std::string rest = first.back() == '#' ? "" : port.ReadReply();
  EXPECT_EQ(Lines(first + rest)[0], "KOVA data logger");
  EXPECT_EQ(logger.WithLogger([](Logger& l) { return l.Commands(); }), std::vector<std::string>{"m"});
}

TEST(SimPty, StreamsTwoHundredLinesPerSecond) {
  kova::sim::PtyLogger pty;
  Port port(pty.SlavePath());
  ASSERT_TRUE(port.ok());
  port.Write("n");
  EXPECT_EQ(port.ReadReply().substr(32, 5), "23.45");
  const auto start = std::chrono::steady_clock::now();
  port.Write("x");
  const std::string lines = port.ReadUntil([](const std::string& s) { return s.size() >= 200 * 8; }, 5000ms);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_GE(lines.size(), 200u * 8);
  EXPECT_GE(seconds, 0.99);
  EXPECT_LE(seconds, 1.5);
  for (long k = 0; k < 200; ++k) ASSERT_EQ(lines.substr(static_cast<size_t>(k) * 8, 8), kova::sim::SampleLine(k)) << k;
  port.Write(" ");
  EXPECT_EQ(port.ReadReply().back(), '#');

  // Fast mode streams as fast as the line takes.
  pty.WithLogger([](Logger& l) { l.options().fast_stream = true; });
  const auto fast_start = std::chrono::steady_clock::now();
  port.Write("x");
  const std::string many = port.ReadUntil([](const std::string& s) { return s.size() >= 5000 * 8; }, 5000ms);
  EXPECT_GE(many.size(), 5000u * 8);
  EXPECT_LT(std::chrono::steady_clock::now() - fast_start, 2s);
  port.Write(" ");
}

TEST(SimPty, HangUpLooksLikeAnUnplugAndRestartServesAgain) {
  Options o;
  o.faults = {*kova::sim::ParseFault("hang-up=1000:G")};
  o.faults[0].times = 1;
  kova::sim::PtyLogger pty(o);
  {
    // In the middle of a download: exactly the first 1000 bytes, then the hang-up.
    Port port(pty.SlavePath());
    ASSERT_TRUE(port.ok());
    port.Write("G");
    const std::string got = port.ReadUntil([](const std::string&) { return false; }, 3000ms);
    EXPECT_EQ(got.size(), 1000u);
    EXPECT_TRUE(pty.WaitHungUp(1000ms));
    pollfd p{port.fd(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 1000), 1);
    EXPECT_TRUE(p.revents & POLLHUP);
    char c;
    EXPECT_LE(read(port.fd(), &c, 1), 0);
    EXPECT_EQ(write(port.fd(), "m", 1), -1);
    EXPECT_EQ(errno, EIO);
  }
  pty.Restart();
  ASSERT_FALSE(pty.HungUp());
  Port port(pty.SlavePath());
  ASSERT_TRUE(port.ok());
  port.Write("m");
  EXPECT_EQ(Lines(port.ReadReply())[0], "KOVA data logger");

  // An explicit hang-up while the program has the port open.
  pty.HangUp();
  EXPECT_TRUE(pty.SlavePath().empty());
  pollfd p{port.fd(), POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 1000), 1);
  EXPECT_TRUE(p.revents & POLLHUP);
}

// ------------------------------------------------------------------ the paced line

namespace {

using kova::sim::Wire;
using kova::sim::WireModel;
using std::chrono::nanoseconds;

// 115200 bit/s, 8N1: 11,520 bytes a second, 86.8 microseconds each.
constexpr long kBaud = 115200;
nanoseconds Bytes(double n) { return nanoseconds(static_cast<long long>(n * 1e9 / 11520.0 + 0.5)); }

// Delivers in steps of `step` up to `until`; records each delivery's time and size.
std::vector<std::pair<nanoseconds, size_t>> DeliverEvery(Wire& w, TimePoint from, nanoseconds until,
                                                nanoseconds step = 10us) {
  std::vector<std::pair<nanoseconds, size_t>> got;
  for (nanoseconds t{0}; t <= until; t += step) {
    const std::string d = w.Deliver(from + t);
    if (!d.empty()) got.push_back({t, d.size()});
  }
  return got;
}

}  // namespace

TEST(SimWire, BytesLeaveAtTheBaudRateAndNeverEarly) {
  Wire w(WireModel{kBaud, 0ms});
  w.Send(std::string(11520, 'x'), t0);
  // Half-way: the bytes whose ten bits have crossed; at one second, every one.
  EXPECT_EQ(w.Deliver(t0 + 500ms).size(), 5760u);
  EXPECT_EQ(w.Deliver(t0 + 1s - 1us).size(), 5759u);
  EXPECT_EQ(w.Deliver(t0 + 1s).size(), 1u);
  EXPECT_EQ(w.NextDelivery(), std::nullopt);
  // An idle line starts afresh: a later byte takes its own 86.8 us from when it is sent.
  w.Send("y", t0 + 2s);
  EXPECT_EQ(w.Deliver(t0 + 2s + Bytes(1) - 1ns), "");
  EXPECT_EQ(w.Deliver(t0 + 2s + Bytes(1)), "y");

  // A late look leaves no gap: bytes ready while the line still held 64 follow on at once.
  Wire late(WireModel{kBaud, 0ms});
  late.Send(std::string(128, 'a'), t0);
  EXPECT_EQ(late.Deliver(t0 + 50ms).size(), 128u);  // the line ran dry at 11 ms
  late.Send(std::string(128, 'b'), late.OnLineBelow(64));
  EXPECT_EQ(late.Deliver(t0 + Bytes(256) - 1ns), std::string(127, 'b'));
  EXPECT_EQ(late.Deliver(t0 + Bytes(256)), "b");
}

TEST(SimWire, ConverterSendsFullPacketsAtOnceAndTheRestOnTheLatencyTick) {
  Wire w(WireModel{kBaud, 16ms});
  w.Send(std::string(200, 'x'), t0);
  const auto got = DeliverEvery(w, t0, 40ms);
  // Three full packets as their 62nd byte lands, then 14 bytes on the tick
  // 16 ms after the last packet (the timer restarts with every packet).
  ASSERT_EQ(got.size(), 4u);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(got[static_cast<size_t>(k)].second, 62u);
    EXPECT_NEAR(got[static_cast<size_t>(k)].first.count(), Bytes(62.0 * (k + 1)).count(), 10'000);
  }
  EXPECT_EQ(got[3].second, 14u);
  EXPECT_NEAR(got[3].first.count(), (Bytes(186) + 16ms).count(), 10'000);

  // At rest the timer goes on ticking from the last packet: a one-byte answer
  // waits for the next tick, never a full period more.
  TimePoint last = t0 + Bytes(186) + 16ms;
  for (auto at : {1ms, 15ms, 17ms, 103ms}) {
    w.Send("#", last + at);
    const auto next = w.NextDelivery();
    ASSERT_TRUE(next);
    EXPECT_EQ((*next - last) % 16ms, 0ns) << at.count();
    EXPECT_GE(*next, last + at + Bytes(1)) << at.count();
    EXPECT_LE(*next, last + at + Bytes(1) + 16ms) << at.count();
    EXPECT_EQ(w.Deliver(*next), "#");
    last = *next;  // the timer restarts with that packet
  }
}

TEST(SimWire, ProgramBytesReachTheLoggerAfterTheirWireTime) {
  Wire w(WireModel{kBaud, 1ms});
  const std::string line(45, ':');
  w.Receive(line, t0);
  w.Receive("qs", t0 + 1us);  // queued behind the line
  EXPECT_TRUE(w.Arrived(t0 + Bytes(45) - 1ns).empty());
  auto first = w.Arrived(t0 + Bytes(45));
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].bytes, line);
  EXPECT_EQ(*w.NextArrival(), t0 + Bytes(47));
  auto second = w.Arrived(t0 + 1s);  // a late look still tells when it came
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].bytes, "qs");
  EXPECT_EQ(second[0].due, t0 + Bytes(47));
  EXPECT_EQ(w.stats().bytes_to_logger, 47u);
}

TEST(SimWire, CountsAnswersThatMissedATickBecauseTheProgramWasSlow) {
  // A one-byte answer leaves on a 16 ms tick; the program answers it with a
  // 44-byte line after `reaction`, the logger's answer comes 3.9 ms later.
  struct Case {
    nanoseconds reaction;
    uint64_t missed;
  } cases[] = {{0us, 0}, {5ms, 0}, {12ms, 0}, {13ms, 1}, {20ms, 1}, {30ms, 2}};
  for (const auto& c : cases) {
    Wire w(WireModel{kBaud, 16ms});
    w.Send("*", t0);
    const TimePoint packet = *w.NextDelivery();
    ASSERT_EQ(w.Deliver(packet), "*");
    w.Receive(std::string(44, ':'), packet + c.reaction);
    const TimePoint arrives = *w.NextArrival();
    ASSERT_EQ(w.Arrived(arrives).size(), 1u);
    w.Send("*", arrives);
    EXPECT_EQ(w.Deliver(arrives + 100ms), "*");
    EXPECT_EQ(w.stats().exchanges, 1u) << c.reaction.count();
    EXPECT_EQ(w.stats().missed_ticks, c.missed) << c.reaction.count();
    EXPECT_EQ(w.stats().late_exchanges, c.missed > 0 ? 1u : 0u) << c.reaction.count();
  }
}

TEST(SimWire, AWriteThatGetsNoAnswerIsNoExchange) {
  // The program answers a packet late, but the logger stays silent; seconds
  // later a new request (no reaction: the line was quiet) gets its answer.
  Wire w(WireModel{kBaud, 16ms});
  w.Send("#", t0);
  const TimePoint packet = *w.NextDelivery();
  ASSERT_EQ(w.Deliver(packet), "#");
  w.Receive("\x03\x06\x03", packet + 15ms);
  w.Receive("e", packet + 3s);
  w.Send("#", packet + 3s + 1ms);
  EXPECT_EQ(w.Deliver(packet + 4s), "#");
  EXPECT_EQ(w.stats().exchanges, 0u);
  EXPECT_EQ(w.stats().late_exchanges, 0u);
}

TEST(SimPty, PacedLineTakesItsWireTimeBothWays) {
  Options o;
  o.records.count = 640;  // 640 lines of 16 characters and CR LF: 11,520 bytes, one second
  o.wire = {kBaud, 1ms};
  kova::sim::PtyLogger pty(o);
  Port port(pty.SlavePath());
  ASSERT_TRUE(port.ok());
  auto start = std::chrono::steady_clock::now();
  port.Write("G");
  const std::string dump = port.ReadUntil([](const std::string& s) { return !s.empty() && s.back() == '#'; }, 10s);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(dump.size(), 11521u);
  EXPECT_GE(took, Bytes(1 + 11521));  // the command and the dump, never faster than the wire
  EXPECT_LT(took, 5s);                // and about one second, with room for a busy machine
  EXPECT_EQ(pty.LineStats().bytes_to_host, 11521u);

  // The other way: 5,760 one-byte commands reach the logger no sooner than half a second.
  start = std::chrono::steady_clock::now();
  const std::string many(5760, '#');
  for (size_t sent = 0; sent < many.size();) {
    pollfd p{port.fd(), POLLOUT, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    const ssize_t n = write(port.fd(), many.data() + sent, many.size() - sent);
    ASSERT_GT(n, 0);
    sent += static_cast<size_t>(n);
  }
  ASSERT_TRUE(pty.WaitUntil([](const Logger& l) { return l.ReceivedLog().size() == 1 + 5760; }, 10000ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, Bytes(5760));
  const std::string prompts = port.ReadUntil([](const std::string& s) { return s.size() == 5760; }, 10s);
  EXPECT_EQ(prompts, many);
}
