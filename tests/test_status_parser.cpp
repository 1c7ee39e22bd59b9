// Status lines read into effects, without widgets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "control/setting_tables.h"
#include "protocol/status_parser.h"

using kova::ParseStatusLine;
using kova::StatusEffects;
using T = kova::Shown;

namespace {

std::array<char, 15> Codes() {
  std::array<char, 15> c{};
  for (size_t i = 0; i < 15; ++i) c[i] = kova::kIntervalTable[i].code;
  return c;
}

StatusEffects Parse(std::string_view line) { return ParseStatusLine(line, Codes()); }

using Texts = std::vector<std::pair<T, std::string>>;

Texts TextsOf(const StatusEffects& fx) {
  Texts t;
  for (const auto& x : fx.texts) t.emplace_back(x.target, x.value);
  return t;
}

// An "@A"/"@F" line: selector at s, the three values' first characters at
// s+2, s+8, s+14 and their digits at s+5..6, s+11..12, s+17..18.
std::string OptionLine(char letter, char selector, const char* v1, const char* v2, const char* v3) {
  std::string rel(20, '.');
  rel[0] = selector;
  const char* v[] = {v1, v2, v3};
  for (size_t k = 0; k < 3; ++k) {
    rel[2 + 6 * k] = v[k][0];
    rel[5 + 6 * k] = v[k][1];
    rel[6 + 6 * k] = v[k][2];
  }
  return std::string("@") + letter + " " + rel;
}

}  // namespace

TEST(StatusParser, EveryLetter) {
  struct Case {
    std::string line;
    Texts texts;
  } cases[] = {
      {OptionLine('A', 'h', " 00", "+05", " 00"), {{T::OptionOx, " 00"}, {T::OptionOy, "ON"}, {T::OptionOz, "OFF"}}},
      {OptionLine('A', 'x', " 00", "-12", "+07"), {{T::OptionOX, "OFF"}, {T::OptionOY, "-12"}, {T::OptionOZ, "+07"}}},
      {OptionLine('A', 'x', "+01", " 00", " 00"), {{T::OptionOX, "ON"}, {T::OptionOY, " 00"}, {T::OptionOZ, " 00"}}},
      {OptionLine('F', 'h', "+05", "-03", " 10"), {{T::FilterX, "+05"}, {T::FilterY, "-03"}, {T::FilterZ, " 10"}}},
      {"@B=00000", {{T::Buzzer, "BZ-ON"}}},
      {"@B=00001", {{T::Buzzer, "BZ-OFF"}}},
      {"@B=0000x", {{T::Buzzer, "BZ-OFF"}}},
      {"@C=  250   of 72020", {{T::RecordCountText, "250"}, {T::CountNote, "of 72020"}}},
      {"@C=250", {{T::RecordCountText, "250"}, {T::CountNote, ""}}},
      {"@D=1x2", {{T::Detection, "12"}}},
      {"@d=34", {{T::Detection, "34"}}},
      {"@G info text", {{T::Information, "info text"}}},
      {"@g=5 KOVA 2G", {{T::Scale, "50"}, {T::Information, "KOVA 2G"}}},
      {"@g== odd", {{T::Scale, "50"}, {T::Information, "odd"}}},  // '=' has 5 in its low bits
      {"@g=4 plain", {{T::Information, "plain"}}},
      {"@I=C", {{T::SamplingPeriod, "1msec"}}},
      {"@I=7", {{T::SamplingPeriod, "10msec"}}},
      {"@I=:", {{T::SamplingPeriod, "Real(16Hz)"}}},
      {"@I=0", {{T::SamplingPeriod, "0.5秒"}}},
      {"@K abc def", {{T::IdText, "abc def"}}},
      {"@L=12345", {{T::Level, "45"}}},
      {"@M= 007,x", {{T::DeviceId, "07"}}},
      {"@M= 42", {{T::DeviceId, "2"}}},
      {"@M=xy12", {{T::DeviceId, "12"}}},  // no digit after '=': the text runs to the end
      {"@R=c", {{T::RecordInterval, "10sec"}}},
      {"@R=^", {{T::RecordInterval, "30min"}}},
      {"@R=z", {{T::RecordInterval, "???"}}},
      {"@r=x3200", {{T::RecQuantity, "3200"}}},
      {"@s=00000", {{T::StartMode, "Sleep"}}},
      {"@s=00001", {{T::StartMode, "開始"}}},
      {"@T=00050", {{T::Scale, "50"}}},
      {"@T=00005", {}},
      {"@T=00000", {{T::Scale, "00"}}},
      {"@T=00001", {{T::Scale, "01"}}},
      {"@T=00002", {{T::Scale, "02"}}},
      {"@T=0001x", {{T::Scale, "10"}}},
      {"@T=0002x", {{T::Scale, "20"}}},
      {"@T=000?x", {{T::Scale, "10"}}},
      {"@W=00000", {}},
      {"@w=x12", {{T::WaitValue, "12"}}},
      {"@Y=2010", {{T::StartYear, "2010"}}},
      {"@Z=ignored", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TextsOf(Parse(c.line)), c.texts) << c.line;
  }
}

TEST(StatusParser, ValuesForTheOtherParts) {
  struct Case {
    const char* line;
    std::optional<int> scale, ms;
    std::optional<uint64_t> count;
    std::optional<int> index, wait;
    bool negative;
  } cases[] = {
      {"@T=00050", 2, {}, {}, {}, {}, false},   {"@T=00005", {}, {}, {}, {}, {}, false},
      {"@T=00001", 100, {}, {}, {}, {}, false}, {"@T=0002x", 5, {}, {}, {}, {}, false},
      {"@g=5 x", 2, {}, {}, {}, {}, false},     {"@I=C", {}, 1, {}, {}, {}, false},
      {"@I=7", {}, 0, {}, {}, {}, false},       {"@I=F", {}, 1, {}, {}, {}, false},
      {"@C= -12 x", {}, {}, 12, {}, {}, true},  {"@C=250", {}, {}, 250, {}, {}, false},
      {"@C=abc", {}, {}, 0, {}, {}, false},     {"@R=e", {}, {}, {}, 13, {}, false},
      {"@R=z", {}, {}, {}, {}, {}, false},  // unknown code: the index stays
      {"@W=00000", {}, {}, {}, {}, 0, false},   {"@W=00003", {}, {}, {}, {}, 1, false},
  };
  for (const auto& c : cases) {
    const StatusEffects fx = Parse(c.line);
    EXPECT_EQ(fx.scaleDivisor, c.scale) << c.line;
    EXPECT_EQ(fx.millisecondMode, c.ms) << c.line;
    EXPECT_EQ(fx.recordCount, c.count) << c.line;
    EXPECT_EQ(fx.intervalIndex, c.index) << c.line;
    EXPECT_EQ(fx.waitFlag, c.wait) << c.line;
    EXPECT_EQ(fx.negativeCount, c.negative) << c.line;
  }
  EXPECT_EQ(Parse("@R=z").intervalText, "???");
  EXPECT_EQ(Parse(OptionLine('A', 'h', " 00", "+05", " 00")).optionText2, "+05");
}

// Lines without the '=' or blank their letter counts from, or too short for
// their positions, change nothing and never read past the line.
TEST(StatusParser, ShortAndUnanchoredLinesHaveNoEffect) {
  const char* lines[] = {
      "@", "@B", "@B=", "@B=000", "@A", "@A h", "@A h.....", "@F x", "@D=1", "@d=", "@T=0000", "@W=0", "@s=", "@C",
      "@R", "@R=", "@I", "@I=", "@G", "@K", "@Y", "@L=12", "@BNOEQ", "@TX=5", "@g", "@M=", "@r=", "@w=",
      // one character short of the last position read
      "@B=0000", "@s=0000", "@W=0000", "@D=1.", "@d=1", "@A h:+1=05  2=00  3=0", "@F f:+1=05  2=00  3=0"};
  for (const char* line : lines) {
    const StatusEffects fx = Parse(line);
    EXPECT_TRUE(fx.texts.empty()) << line;
    EXPECT_FALSE(fx.scaleDivisor || fx.millisecondMode || fx.recordCount || fx.waitFlag || fx.intervalIndex) << line;
  }
  // Reads exactly up to the end are fine; a text from the end is empty.
  EXPECT_EQ(TextsOf(Parse("@L=123")), (Texts{{T::Level, ""}}));
  EXPECT_EQ(TextsOf(Parse("@G ")), (Texts{{T::Information, ""}}));
  EXPECT_EQ(TextsOf(Parse("@M=5")), (Texts{{T::DeviceId, ""}}));
  EXPECT_EQ(TextsOf(Parse("@w=5")), (Texts{{T::WaitValue, ""}}));
  EXPECT_EQ(TextsOf(Parse("@A h:+1=05  2=00  3=00")), (Texts{{T::OptionOx, "+05"}, {T::OptionOy, "OFF"}, {T::OptionOz, "OFF"}}));
  // "@C" with nothing after '=': an empty token, counted as 0.
  const StatusEffects empty = Parse("@C=");
  EXPECT_EQ(TextsOf(empty), (Texts{{T::RecordCountText, ""}, {T::CountNote, ""}}));
  EXPECT_EQ(empty.recordCount, 0u);
  EXPECT_TRUE(empty.resetProgress);
}

// The lines as the logger words them, and texts in code page 932 passed on
// byte for byte.
TEST(StatusParser, LoggerLinesAndJapaneseText) {
  EXPECT_EQ(TextsOf(Parse("@M= 0042")), (Texts{{T::DeviceId, "042"}}));
  EXPECT_EQ(TextsOf(Parse("@D=4.2")), (Texts{{T::Detection, "42"}}));
  EXPECT_EQ(TextsOf(Parse("@r= 6400")), (Texts{{T::RecQuantity, "6400"}}));
  EXPECT_EQ(TextsOf(Parse("@C=99999999999 x")), (Texts{{T::RecordCountText, "99999999999"}, {T::CountNote, "x"}}));
  // Counts are kept exactly, unsigned; only a count past 64 bits is held at the largest.
  struct Count {
    const char* line;
    uint64_t count;
    bool negative;
  } counts[] = {
      {"@C=99999999999 x", 99999999999u, false},         {"@C=4294967295 rec", 4294967295u, false},
      {"@C=-4294967295 rec", 4294967295u, true},         {"@C=18446744073709551615", UINT64_MAX, false},
      {"@C=99999999999999999999999", UINT64_MAX, false}, {"@C=-0", 0, false},
  };
  for (const Count& c : counts) {
    const StatusEffects fx = Parse(c.line);
    EXPECT_EQ(fx.recordCount, c.count) << c.line;
    EXPECT_EQ(fx.negativeCount, c.negative) << c.line;
  }
  const std::string sjis = "@G \x83\x65\x83\x58\x83\x67";        // "テスト"
  EXPECT_EQ(TextsOf(Parse(sjis)), (Texts{{T::Information, sjis.substr(3)}}));
}

// Both directions of the code tables agree: every sampling name the handler
// sends is shown again under the same name, every interval code found at its
// index, and the lists hold exactly the names of the tables.
TEST(StatusParser, CodeTablesAgreeBothWays) {
  for (const auto& entry : kova::kSamplingCodes) {
    const auto [name, ms] = kova::SamplingPeriodName(entry.code);
    EXPECT_EQ(name, entry.name);
    EXPECT_EQ(ms, entry.code >= 'A' && entry.code <= 'F' ? 1 : 0) << entry.name;
  }
  for (int i = 0; i < 15; ++i) {
    const StatusEffects fx = Parse(std::string("@R=") + kova::kIntervalTable[static_cast<size_t>(i)].code);
    EXPECT_EQ(fx.intervalIndex, i);
    EXPECT_EQ(fx.intervalText, std::string(kova::IntervalName(i)));
  }
  EXPECT_EQ(kova::IntervalName(-1), "???");
  EXPECT_EQ(kova::IntervalName(15), "???");
  std::vector<std::string_view> listed, named;
  for (auto item : kova::kSamplingPeriodItems) listed.push_back(item);
  for (const auto& entry : kova::kSamplingCodes) {
    if (entry.listItem) named.push_back(entry.name);
  }
  std::sort(listed.begin(), listed.end());
  std::sort(named.begin(), named.end());
  EXPECT_EQ(listed, named);
  listed.assign(kova::kRecordIntervalItems.begin(), kova::kRecordIntervalItems.end());
  named.clear();
  for (const auto& entry : kova::kIntervalTable) named.push_back(entry.name);
  std::sort(listed.begin(), listed.end());
  std::sort(named.begin(), named.end());
  EXPECT_EQ(listed, named);
}

TEST(StatusParser, ModelLine) {
  EXPECT_TRUE(kova::IsExpectedModel("TKS-300"));
  EXPECT_TRUE(kova::IsExpectedModel("TKS-301 Ver 2"));
  EXPECT_FALSE(kova::IsExpectedModel("TKS-200"));
  EXPECT_FALSE(kova::IsExpectedModel("TKS"));
  EXPECT_FALSE(kova::IsExpectedModel("T"));
}
