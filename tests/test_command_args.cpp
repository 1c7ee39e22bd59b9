// Arguments built from the main window's fields, without widgets.
#include <gtest/gtest.h>

#include "base/errors.h"
#include "control/command_args.h"
#include "support/scripted_ui.h"

// Fields are padded to at least two digits with the sign kept, e.g. "-5" gives "-05"; a leading
// plus is dropped and surrounding whitespace, tabs and line ends are trimmed first.
TEST(CommandArgs, SignedTwoDigitForm) {
  struct Case {
    const char* field;
    const char* arg;
  } cases[] = {{"5", "05"},   {"-5", "-05"}, {"0", "00"},     {"42", "42"},  {"123", "123"},
               {" 7 ", "07"}, {"-12", "-12"}, {"+05", "05"}, {"\t9\r\n", "09"}, {"-2147483648", "-2147483648"}};
  for (const Case& c : cases) EXPECT_EQ(kova::SignedTwoDigit(QString::fromUtf8(c.field)), c.arg) << c.field;
}

TEST(CommandArgs, SignedTwoDigitConversionErrorCarriesTheTrimmedText) {
  const char* bad[] = {"abc", " 1 2 ", "", "--1", "5x", "99999999999"};
  for (const char* field : bad) {
    try {
      kova::SignedTwoDigit(QString::fromUtf8(field));
      // Reached only when the call did not throw.
      ADD_FAILURE() << field;
    } catch (const EConvertError& e) {
      // The message quotes the field after trimming, so " 1 2 " is reported as '1 2'.
      EXPECT_EQ(QString::fromUtf8(e.what()),
                QStringLiteral("'%1' は整数ではありません").arg(kova::TrimmedText(QString::fromUtf8(field))));
    }
  }
}

TEST(CommandArgs, SwitchAndTrimmedText) {
  // Only the exact text "ON" after trimming yields "00"; the match is case-sensitive, so "on" and
  // an empty field yield "01".
  EXPECT_EQ(kova::SwitchArgument("ON"), "00");
  EXPECT_EQ(kova::SwitchArgument(" ON\t"), "00");
  EXPECT_EQ(kova::SwitchArgument("OFF"), "01");
  EXPECT_EQ(kova::SwitchArgument("on"), "01");
  EXPECT_EQ(kova::SwitchArgument(""), "01");
  // Trimming also strips control characters at either end but keeps inner spaces.
  EXPECT_EQ(kova::TrimmedText(QStringLiteral("\x01 +05 \x1f")), QStringLiteral("+05"));
  EXPECT_EQ(kova::TrimmedText(QStringLiteral("  ")), QString());
  EXPECT_EQ(kova::TrimmedText(QStringLiteral(" a b ")), QStringLiteral("a b"));
}
