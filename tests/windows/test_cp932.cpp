// The code page 932 backend on the system's own tables: the program's
// Japanese texts to the bytes Linux writes and back, and bytes that are no
// text of the code page.
#include <gtest/gtest.h>

#include <string>

#include "platform/cp932.h"
#include "support/cp932_cases.h"

namespace {

TEST(Cp932, ProgramTextsRoundTripByteExact) {
  for (const kova::test::Cp932Case& c : kova::test::kCp932Cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(kova::Utf16ToCp932(c.text), c.bytes);
    EXPECT_EQ(kova::Cp932ToUtf16(c.bytes), c.text);
  }
  EXPECT_EQ(kova::Utf16ToCp932(u""), "");
  EXPECT_EQ(kova::Cp932ToUtf16(""), u"");
}

TEST(Cp932, BytesOutsideTheCodePageLeaveTheTextAroundThem) {
  using namespace kova::test;
  for (const Cp932Garbled& g : kCp932Garbled) {
    SCOPED_TRACE(g.what);
    const std::u16string text = kova::Cp932ToUtf16(std::string(kCp932Before) + std::string(g.bytes) + std::string(kCp932After));
    EXPECT_EQ(text.substr(0, 1), u"A");
    ASSERT_GT(text.size(), 3u);  // something stands in for the bytes
    EXPECT_EQ(text.substr(text.size() - 2), u"表示");
  }
  // A lead byte at the very end, as a line cut short leaves it.
  EXPECT_EQ(kova::Cp932ToUtf16(std::string(kCp932Before) + std::string(kCp932After) + "\x82").substr(0, 3), u"A表示");
}

TEST(Cp932, CharactersTheCodePageLacksAreReplaced) {
  std::u16string text = u"A\U0001F600";
  text += static_cast<char16_t>(0xD800);  // half of a surrogate pair
  text += u"€C";
  const std::string bytes = kova::Utf16ToCp932(text);
  ASSERT_GE(bytes.size(), 3u);
  EXPECT_EQ(bytes.front(), 'A');
  EXPECT_EQ(bytes.back(), 'C');
  EXPECT_EQ(bytes.find('\0'), std::string::npos);
}
}  // namespace
