// The code-page-932 codec the program converts every Japanese text with, on
// the same texts and bytes as the Windows backend's test (tests/windows).
#include <gtest/gtest.h>

#include <QString>
#include <string>

#include "base/codec.h"
#include "support/cp932_cases.h"

namespace {

QString Text(std::u16string_view u) {
  return QString(reinterpret_cast<const QChar*>(u.data()), static_cast<qsizetype>(u.size()));
}

TEST(Cp932, ProgramTextsRoundTripByteExact) {
  for (const kova::test::Cp932Case& c : kova::test::kCp932Cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(kova::ToCp932(Text(c.text)), c.bytes);
    EXPECT_EQ(kova::FromCp932(c.bytes), Text(c.text));
    EXPECT_EQ(kova::Cp932(Text(c.text).toStdString()), c.bytes);
  }
}

TEST(Cp932, BytesOutsideTheCodePageLeaveTheTextAroundThem) {
  using namespace kova::test;
  for (const Cp932Garbled& g : kCp932Garbled) {
    SCOPED_TRACE(g.what);
    const QString text = kova::FromCp932(std::string(kCp932Before) + std::string(g.bytes) + std::string(kCp932After));
    EXPECT_TRUE(text.startsWith(QStringLiteral("A"))) << text.toStdString();
    EXPECT_GT(text.size(), 3);  // something stands in for the bytes
    EXPECT_TRUE(text.endsWith(QStringLiteral("表示"))) << text.toStdString();
  }
  const QString cut = kova::FromCp932(std::string(kCp932Before) + std::string(kCp932After) + "\x82");
  EXPECT_TRUE(cut.startsWith(QStringLiteral("A表示"))) << cut.toStdString();
}

TEST(Cp932, CharactersTheCodePageLacksAreReplaced) {
  QString text = QStringLiteral("A\U0001F600");
  text += QChar(0xD800);  // half of a surrogate pair
  text += QStringLiteral("€C");
  const std::string bytes = kova::ToCp932(text);
  ASSERT_GE(bytes.size(), 3u);
  EXPECT_EQ(bytes.front(), 'A');
  EXPECT_EQ(bytes.back(), 'C');
  EXPECT_EQ(bytes.find('\0'), std::string::npos);
}

}  // namespace
