// The pure pieces of the online capture listing and the monitor lines.
#include <gtest/gtest.h>

#include "protocol/online_format.h"

// Per the table, text below 5 gives 5, text above 360 gives 360, text that reads as no number
// gives 10, and a leading blank is accepted.
TEST(OnlineFormat, CaptureSeconds) {
  struct Case {
    const char* text;
    int seconds;
  } cases[] = {{"30", 30}, {"3", 5}, {"1000", 360}, {"abc", 10}, {"", 10}, {"-7", 5}, {"360", 360}, {" 12", 12}};
  for (const Case& c : cases) EXPECT_EQ(kova::CaptureSeconds(QString::fromUtf8(c.text)), c.seconds) << c.text;
}

TEST(OnlineFormat, TemperatureTextFromTheReplyToN) {
  // The temperature is taken from the reply after its first 32 characters; the result is always
  // five characters wide.
  const std::string pad(32, '.');
  EXPECT_EQ(kova::OnlineTemperatureText(pad + "23.45xyz"), " 23.4");
  EXPECT_EQ(kova::OnlineTemperatureText(pad + "-1.20"), "-1.20");
  EXPECT_EQ(kova::OnlineTemperatureText(pad + "7.5"), " 7.5 ");  // shorter line: blanks where it ends
  EXPECT_EQ(kova::OnlineTemperatureText("short"), "     ");
  EXPECT_EQ(kova::OnlineTemperatureText(""), "     ");
}

// Sample t sits t*5 ms after the minute, and the seconds do not wrap at 60: t=20000 gives 100.000.
// After the lead character, each hex pair reads as a signed byte, and blanks or a missing slot
// read as 0.
TEST(OnlineFormat, ListedLines) {
  struct Case {
    int t;
    const char* slot;
    const char* line;
  } cases[] = {
      {1, "?FF807F", "2010/05/06 09:05:00.005, -1,-128,127, 23.4"},
      {999, "s000102", "2010/05/06 09:05:04.995,  0,  1,  2, 23.4"},
      {200, "xff80  ", "2010/05/06 09:05:01.000, -1,-128,  0, 23.4"},
      {20000, "?7f7f7f", "2010/05/06 09:05:100.000,127,127,127, 23.4"},
      {71999, "", "2010/05/06 09:05:359.995,  0,  0,  0, 23.4"},
  };
  for (const Case& c : cases) {
    std::string out;
    kova::AppendOnlineLine(out, "2010/05/06 09:05:", c.t, c.slot, " 23.4");
    EXPECT_EQ(out, c.line) << c.t;
  }
}

TEST(OnlineFormat, SampleLineShapeAndMonitorValues) {
  EXPECT_TRUE(kova::IsSampleLine("?FF807F"));
  EXPECT_TRUE(kova::IsSampleLine("sab12cd"));
  EXPECT_FALSE(kova::IsSampleLine("?FF807"));
  EXPECT_FALSE(kova::IsSampleLine("?FF807F0"));
  EXPECT_FALSE(kova::IsSampleLine("?FG807F"));
  // A failed read leaves v as it was, so it still holds 12345 at the end.
  int v = 99;
  EXPECT_TRUE(kova::ReadMonitorValue("00005", v));
  EXPECT_EQ(v, 5);
  EXPECT_TRUE(kova::ReadMonitorValue("-0012Y=3", v));
  EXPECT_EQ(v, -12);
  EXPECT_TRUE(kova::ReadMonitorValue("123456", v));
  EXPECT_EQ(v, 12345);
  EXPECT_FALSE(kova::ReadMonitorValue("abc", v));
  EXPECT_FALSE(kova::ReadMonitorValue("", v));
  EXPECT_EQ(v, 12345);
}
