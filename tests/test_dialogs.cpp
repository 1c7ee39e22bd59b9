// The setting dialogs: reservation time (Form5), device ID (Form3) and wait
// value (Form6), their values without widgets and their windows inside a
// whole program.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <memory>
#include <ostream>

#include "app/application.h"
#include "base/errors.h"
#include "app/form1.h"
#include "base/globals.h"
#include "app/program.h"
#include "app/screen.h"
#include "control/dialog_values.h"
#include "dialogs/form3.h"
#include "dialogs/form5.h"
#include "dialogs/form6.h"
#include "link/apd_com_port.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "support/scripted_ui.h"

namespace {

// These notices are compared whole against the texts the scripted UI records. In the cases below,
// kLeapYear follows day 29 in month 2, and kImpossibleDay follows a day beyond the month's length.
// kNextYear follows a chosen time earlier than the shown one. kFarAhead follows a chosen stamp
// more than 150,000 above the shown one.
const QString kLeapYear = QStringLiteral("うるう年ですか？");
const QString kImpossibleDay = QStringLiteral("その日は指定できません");
const QString kNextYear = QStringLiteral("来年の話ですけど、よいですか？");
const QString kFarAhead = QStringLiteral("ずいぶんさきですけど、よいですか？");

// Builds the expected box for a failed integer conversion by passing the same message text through
// ExceptionBoxText, so it can be compared with both a caught EConvertError and a recorded message.
QString ConversionBox(const char* text) {
  return ExceptionBoxText(QStringLiteral("'%1' は整数ではありません").arg(QString::fromUtf8(text)));
}

// Fields are filled in month, day, hour, minute order, as the present-time case below shows:
// Texts("03", "09", "07", "05") stands for March 9, 07:05.
kova::ReservationTexts Texts(const char* m, const char* d, const char* h, const char* mi) {
  return {QString::fromUtf8(m), QString::fromUtf8(d), QString::fromUtf8(h), QString::fromUtf8(mi)};
}

}  // namespace

// ---------------------------------------------------------------- values without widgets

TEST(DialogValues, ReservedTimeTextsAndStamp) {
  // The stamp is month*1,000,000 + day*10,000 + hour*100 + minute. For example, 12/31 23:59 gives
  // 12,000,000 + 310,000 + 2,300 + 59 = 12,312,359.
  struct Case {
    const char* clockShort;
    kova::ReservationTexts texts;
    int stamp;
  } cases[] = {
      {"05/06 12:34", Texts("05", "06", "12", "34"), 5061234},
      {"05/06 9:34", Texts("05", "06", "09", "34"), 5060934},  // one-digit hour
      {"12/31 23:59", Texts("12", "31", "23", "59"), 12312359},
      {"01/01 00:00", Texts("01", "01", "00", "00"), 1010000},
  };
  for (const auto& c : cases) {
    // A one-digit hour is padded, so "9:34" yields the hour text "09".
    const kova::ReservationTexts t = kova::ReservationTextsOf(c.clockShort);
    EXPECT_EQ(t, c.texts) << c.clockShort;
    EXPECT_EQ(kova::ReservationStampOf(t), c.stamp) << c.clockShort;
    // The round trip back to the short text is checked only for 11-character inputs. "05/06 9:34"
    // has 10 characters and would come back as "05/06 09:34", so it is skipped.
    if (t.hour.size() == 2 && std::string(c.clockShort).size() == 11) {
      EXPECT_EQ(kova::ClockShortFromTexts(t), c.clockShort);
    }
  }
}

TEST(DialogValues, ShownTimeIsThePresentWhenNoReservedTimeIsUsable) {
  // The 42 seconds are dropped rather than rounded, so the present shows as 07:05.
  const double now = kova::EncodeDateTime(2024, 3, 9, 7, 5, 42, 0);
  const kova::ReservationTexts present = Texts("03", "09", "07", "05");
  EXPECT_EQ(kova::ShownReservation("", now), present);
  EXPECT_EQ(kova::ShownReservation("ab/cd ef:gh", now), present);
  EXPECT_EQ(kova::ShownReservation("05/06", now), present);
  // A three-character list text counts as unreadable, and the whole reserved time falls back to
  // the present.
  EXPECT_EQ(kova::ShownReservation("05/123 12:00", now), present);  // three digits typed into the day list
  EXPECT_EQ(kova::ShownReservation("05/06 12:34", now), Texts("05", "06", "12", "34"));
  // Numbers out of range are shown as they are; only unreadable texts fall back.
  EXPECT_EQ(kova::ShownReservation("13/45 99:99", now), Texts("13", "45", "99", "99"));
}

TEST(DialogValues, DayCheckAgainstTheMonth) {
  struct Case {
    int month, day;
    QString message;
    int dayFix;
  } cases[] = {
      {2, 28, {}, 28},
      {2, 29, kLeapYear, 29},
      {2, 30, kImpossibleDay, 28},
      {2, 31, kImpossibleDay, 28},
      {4, 30, {}, 30},
      {4, 31, kImpossibleDay, 30},
      {6, 31, kImpossibleDay, 30},
      {9, 31, kImpossibleDay, 30},
      {11, 31, kImpossibleDay, 30},
      {1, 31, {}, 31},
      {12, 31, {}, 31},
      {13, 31, {}, 31},
  };
  for (const auto& c : cases) {
    // dayFix is the day the dialog later writes back. February is cut to 28 but keeps 29 with a
    // question. Months 4, 6, 9 and 11 are cut to 30. Month 13 is not checked at all.
    const kova::DayCheck check = kova::CheckDay(c.month, c.day);
    EXPECT_EQ(check.message, c.message) << c.month << "/" << c.day;
    EXPECT_EQ(check.dayFix, c.dayFix) << c.month << "/" << c.day;
  }
}

TEST(DialogValues, ListTextBeforeATypedDigit) {
  struct Case {
    const char* before;
    const char* after;
  } cases[] = {{"05", "05"}, {"", "00"}, {"   ", "00"}, {" 7 ", "7"}, {"123", "12"}, {"1", "1"}};
  for (const auto& c : cases) {
    // Blanks are trimmed, an empty text becomes "00", and a longer text keeps its first two
    // characters.
    EXPECT_EQ(kova::TextBeforeTypedDigit(QString::fromUtf8(c.before)), QString::fromUtf8(c.after)) << c.before;
  }
}

TEST(DialogValues, DeviceIdAndWaitValueCommands) {
  struct Case {
    const char* text;
    const char* idCommand;
    const char* waitCommand;
  } cases[] = {
      {"42", "Y042", "w42"},  {"", "Y000", "w00"},   {"256", "Y000", "w00"}, {"255", "Y255", "w00"},
      {"7", "Y007", "w07"},   {"5", "Y005", "w05"},  {"123", "Y123", "w00"}, {"99", "Y099", "w99"},
      {"100", "Y100", "w00"}, {"-1", "Y000", "w00"}, {"0", "Y000", "w00"},   {" 12", "Y012", "w12"},
  };
  for (const auto& c : cases) {
    const QString text = QString::fromUtf8(c.text);
    // FieldValue gives 0 for negatives and for values above the maximum. 255 passes as a device
    // ID, but 256 becomes Y000. 99 passes as a wait value, but 100 becomes w00. A leading blank is
    // accepted: " 12" reads as 12.
    EXPECT_EQ(kova::DeviceIdCommand(kova::FieldValue(text, kova::kMaxDeviceId)), c.idCommand) << c.text;
    EXPECT_EQ(kova::WaitValueCommand(kova::FieldValue(text, kova::kMaxWaitValue)), c.waitCommand) << c.text;
  }
  // Texts are zero-padded to three digits for the device ID and to two for the wait value.
  EXPECT_EQ(kova::DeviceIdText(42), QStringLiteral("042"));
  EXPECT_EQ(kova::WaitValueText(5), QStringLiteral("05"));

  // These throw instead of becoming 0. A trailing blank ("12 ") throws while a leading one does
  // not. A lone blank throws, and so does a number too large to convert at all.
  for (const char* bad : {"abc", "4 2", "12 ", " ", "99999999999"}) {
    try {
      kova::FieldValue(QString::fromUtf8(bad), kova::kMaxDeviceId);
      ADD_FAILURE() << "no conversion error for '" << bad << "'";
    } catch (const EConvertError& e) {
      // Both sides go through ExceptionBoxText, so the thrown text and the shown box are expected
      // to carry the same conversion message.
      EXPECT_EQ(ExceptionBoxText(QString::fromUtf8(e.what())), ConversionBox(bad));
    }
  }
}

// ---------------------------------------------------------------- the windows

class Dialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fixed screen size makes the screen-centred positions checked later computable: (1280 -
    // width) / 2 and (1024 - height) / 2.
    kova::SetScreenSizeForTests(QSize(1280, 1024));
    // A port that does not exist: a write that gets as far as opening the
    // port shows the port layer's error.
    SetPortPathResolver([](int) { return std::string("/nonexistent/kova-test-port"); });
    // The in-memory registry is installed before the Program is built, and TearDown clears it only
    // after the Program is destroyed.
    Registry = &registry_;
    program_ = std::make_unique<Program>();
    // Messages raised while the program was being built are cleared, so each test sees only its
    // own.
    ui_.messages.clear();
  }

  void TearDown() override {
    // The program goes first, while the registry it may still use is in place. Then every test
    // hook is reset to its default.
    program_.reset();
    Registry = nullptr;
    SetPortPathResolver({});
    kova::SetScreenSizeForTests(QSize());
    kova::SetClockForTests({});
  }

  // Keys as the keyboard delivers them: to the list, which has the focus.
  static void Type(TComboBox* list, const char* keys) { QTest::keyClicks(list, QString::fromUtf8(keys)); }

  // Focus moves such as Tab need an active window. The ASSERT here ends only this helper, not the
  // calling test.
  static void Activate(TForm* form) {
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
  }

  // Opens the reservation dialog the way the operator does.
  static void OpenReservation(const char* clockShort) {
    // Only the session's short time is set. The dialog reads it when the label's double-click
    // opens it, the same path the operator takes.
    Form1->Session->ClockShort = clockShort;
    emit Form1->Label25->DblClick();
  }

  static void Choose(const char* m, const char* d, const char* h, const char* mi) {
    // SetText changes the lists without key events, so the key filter never sees these values.
    Form5->ComboBox1->SetText(QString::fromUtf8(m));
    Form5->ComboBox2->SetText(QString::fromUtf8(d));
    Form5->ComboBox3->SetText(QString::fromUtf8(h));
    Form5->ComboBox4->SetText(QString::fromUtf8(mi));
  }

  // Collects the message boxes in place of showing them. Tests read its texts and icons.
  ScriptedUi ui_;
  MemoryRegistry registry_;
  // Owns the whole program. The global forms used below exist only while it lives.
  std::unique_ptr<Program> program_;
};

TEST_F(Dialogs, ReservationLayoutListsAndTimerFromStart) {
  EXPECT_EQ(Form5->Caption(), QStringLiteral("予約時間"));
  EXPECT_EQ(QSize(Form5->Width(), Form5->Height()), QSize(261, 117));
  struct Row {
    TComboBox* list;
    int left;
    TLabel* caption;
    const char* text;
    int count;
    const char* first;
    const char* last;
  } rows[] = {
      {Form5->ComboBox1, 24, Form5->Label1, "月", 12, "01", "12"},
      {Form5->ComboBox2, 80, Form5->Label2, "日", 31, "01", "31"},
      {Form5->ComboBox3, 144, Form5->Label3, "時", 25, "00", "00"},
      {Form5->ComboBox4, 192, Form5->Label4, "分", 61, "00", "00"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(r.list->x(), r.left) << r.text;
    EXPECT_EQ(r.list->width(), 40) << r.text;
    EXPECT_TRUE(r.list->isEditable()) << r.text;
    EXPECT_EQ(r.caption->Caption(), QString::fromUtf8(r.text));
    EXPECT_LT(r.caption->y() + r.caption->height(), r.list->y() + 1) << "caption above its list";
    // This is a fatal check because the loops below index up to count - 1.
    ASSERT_EQ(r.list->ItemCount(), r.count) << r.text;
    EXPECT_EQ(r.list->Item(0), QString::fromUtf8(r.first)) << r.text;
    EXPECT_EQ(r.list->Item(r.count - 1), QString::fromUtf8(r.last)) << r.text;
    for (int i = 0; i < r.count; ++i) EXPECT_EQ(r.list->Item(i).size(), 2) << r.text << " item " << i;
  }
  // The hour list runs from 00 to 23 and then repeats 00 as its 25th item. The minute list
  // likewise ends in a second 00 after 59.
  EXPECT_EQ(Form5->ComboBox3->Item(23), QStringLiteral("23"));
  EXPECT_EQ(Form5->ComboBox4->Item(59), QStringLiteral("59"));
  EXPECT_EQ(Form5->Label5->Caption(), QStringLiteral("："));
  EXPECT_TRUE(Form5->Label5->font().bold());
  // The bold colon sits between the hour list's right edge (x + 40) and the minute list, which
  // starts at 192.
  EXPECT_GE(Form5->Label5->x(), Form5->ComboBox3->x() + 40);
  EXPECT_LE(Form5->Label5->x() + Form5->Label5->width(), 192);
  EXPECT_EQ(Form5->Button1->Caption(), QStringLiteral("OK"));
  EXPECT_EQ(Form5->Button1->pos(), QPoint(192, 64));
  EXPECT_FALSE(Form5->isVisible());
  EXPECT_EQ(Form5->Timer1->Interval(), 1000);  // running while the dialog is hidden
}

TEST_F(Dialogs, ReservedTimeLabelOpensTheDialogCentredOnTheMainWindow) {
  Form1->Session->ReservationState = 0;
  OpenReservation("05/06 12:34");
  ASSERT_TRUE(Form5->isVisible());
  // The dialog is shown without the main window ever being made visible.
  EXPECT_FALSE(Form1->isVisible()) << "the main window is not blocked or touched";
  EXPECT_EQ(Form5->ComboBox1->Text(), QStringLiteral("05"));
  EXPECT_EQ(Form5->ComboBox2->Text(), QStringLiteral("06"));
  EXPECT_EQ(Form5->ComboBox3->Text(), QStringLiteral("12"));
  EXPECT_EQ(Form5->ComboBox4->Text(), QStringLiteral("34"));
  EXPECT_EQ(Form5->ShownStamp, 5061234);
  EXPECT_EQ(Form1->Session->ReservationState, 0);
  // The dialog is centred on the main window rather than on the screen. Integer division is used,
  // so an odd difference rounds down.
  EXPECT_EQ(Form5->Left(), Form1->Left() + (Form1->Width() - Form5->Width()) / 2);
  EXPECT_EQ(Form5->Top(), Form1->Top() + (Form1->Height() - Form5->Height()) / 2);
  EXPECT_TRUE(ui_.messages.empty());

  // Shown again later: the lists are refilled from the reserved time.
  Form5->Hide();
  // The dialog is refilled on each opening. With hour "8" padded to "08", the stamp becomes
  // 11,020,805.
  OpenReservation("11/02 8:05");
  EXPECT_EQ(Form5->ComboBox3->Text(), QStringLiteral("08"));
  EXPECT_EQ(Form5->ComboBox4->Text(), QStringLiteral("05"));
  EXPECT_EQ(Form5->ShownStamp, 11020805);
}

TEST_F(Dialogs, ReservationWithoutAReservedTimeShowsThePresent) {
  // The clock hook supplies the present that the dialog falls back to.
  kova::SetClockForTests([] { return kova::EncodeDateTime(2024, 3, 9, 7, 5, 0, 0); });
  for (const char* clockShort : {"", "ab/cd ef:gh"}) {
    Form5->Hide();
    OpenReservation(clockShort);
    ASSERT_TRUE(Form5->isVisible()) << clockShort;
    // The streamed front() is evaluated only when the check fails, that is, only when a message
    // exists.
    EXPECT_TRUE(ui_.messages.empty()) << clockShort << ": " << ui_.messages.front().text.toStdString();
    EXPECT_EQ(Form5->ComboBox1->Text() + Form5->ComboBox2->Text() + Form5->ComboBox3->Text() + Form5->ComboBox4->Text(),
              QStringLiteral("03090705"));
    EXPECT_EQ(Form5->ShownStamp, 3090705) << clockShort;
    // ClockShort keeps the unusable text, because opening the dialog writes nothing back.
    EXPECT_EQ(Form1->Session->ClockShort, clockShort) << "nothing is chosen until OK";
  }
  // And the operator can go on: OK takes the shown time.
  Form5->Button1->click();
  // OK writes the shown present in padded form to both the session and the main window's label.
  EXPECT_EQ(Form1->Session->ClockShort, "03/09 07:05");
  EXPECT_EQ(Form1->Label25->Caption(), QStringLiteral("03/09 07:05"));
  EXPECT_TRUE(ui_.messages.empty());
}

TEST_F(Dialogs, DayCheckMessagesAndTheWriteBackWithinASecond) {
  OpenReservation("05/06 12:34");
  Activate(Form5);
  Form5->ComboBox1->SetText(QStringLiteral("04"));
  Form5->ComboBox2->setFocus();
  Form5->ComboBox2->lineEdit()->selectAll();
  // The check runs per typed text. "3" passes in April, and "31" raises the single message.
  Type(Form5->ComboBox2, "31");
  EXPECT_EQ(ui_.MessageTexts(), std::vector<QString>{kImpossibleDay});
  EXPECT_EQ(ui_.messages.back().icon, MsgIcon::None);
  // The typed day stays in the list. Only a timer tick replaces it with dayFix.
  EXPECT_EQ(Form5->ComboBox2->Text(), QStringLiteral("31"));
  // Leaving the day list or pressing Enter is no new choice: no second message.
  QTest::keyClick(Form5->ComboBox2, Qt::Key_Return);
  Form5->ComboBox1->setFocus();
  EXPECT_EQ(ui_.messages.size(), 1u);
  // The tick is called directly rather than waited for. It writes dayFix (30 for April) into the
  // day list.
  Form5->Timer1Timer();
  EXPECT_EQ(Form5->ComboBox2->Text(), QStringLiteral("30"));

  ui_.messages.clear();
  // Setting the month does not run the check, so the only message comes from typing "29".
  Form5->ComboBox1->SetText(QStringLiteral("02"));
  Form5->ComboBox2->lineEdit()->selectAll();
  Type(Form5->ComboBox2, "29");
  EXPECT_EQ(ui_.MessageTexts(), std::vector<QString>{kLeapYear});
  Form5->Timer1Timer();
  EXPECT_EQ(Form5->ComboBox2->Text(), QStringLiteral("29"));

  // Picking 30 from the list in February.
  ui_.messages.clear();
  Form5->ComboBox2->setCurrentIndex(29);
  // Emitting textActivated does what a popup pick does. Index 29 holds "30", which gives dayFix 28
  // in February.
  emit Form5->ComboBox2->textActivated(Form5->ComboBox2->Text());
  EXPECT_EQ(ui_.MessageTexts(), std::vector<QString>{kImpossibleDay});
  EXPECT_EQ(Form5->DayFix, 28);

  // The timer runs also while the dialog is hidden, and keeps the corrected day.
  Form5->Hide();
  Form5->ComboBox2->SetText(QStringLiteral("15"));
  // The tick does not recheck "15". It writes back the last dayFix (28). The 2,500 ms limit leaves
  // room for more than one 1,000 ms tick.
  EXPECT_TRUE(QTest::qWaitFor([] { return Form5->ComboBox2->Text() == QStringLiteral("28"); }, 2500));
}

TEST_F(Dialogs, ReservationKeyFilter) {
  OpenReservation("05/06 12:34");
  TComboBox* month = Form5->ComboBox1;
  QLineEdit* edit = month->lineEdit();

  // Letters and backspace never reach the list, whether typed to the list or
  // straight into its edit field.
  edit->setCursorPosition(2);
  // Letters, '-', '/' and blank are all dropped, as are the backspaces below, whether sent to the
  // list or to its edit.
  Type(month, "a-/ ");
  QTest::keyClicks(edit, QStringLiteral("xy"));
  QTest::keyClick(month, Qt::Key_Backspace);
  QTest::keyClick(edit, Qt::Key_Backspace);
  EXPECT_EQ(month->Text(), QStringLiteral("05"));

  // Delete still edits (as the desktop delivers it, with the DEL character)
  // and Tab still moves on to the next list.
  edit->setCursorPosition(0);
  // With the cursor at 0, Delete removes the leading '0': "05" becomes "5".
  QTest::sendKeyEvent(QTest::Click, month, Qt::Key_Delete, QString(QChar(0x7f)), Qt::NoModifier);
  EXPECT_EQ(month->Text(), QStringLiteral("5"));
  // The window must be active for Tab to move focus.
  Activate(Form5);
  month->setFocus();
  QTest::keyClick(month, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), Form5->ComboBox2);

  // Selected text is typed over.
  edit->selectAll();
  Type(month, "1");
  EXPECT_EQ(month->Text(), QStringLiteral("1"));
  Type(month, "2");
  // After the selection was replaced by "1", the next digit is appended instead.
  EXPECT_EQ(month->Text(), QStringLiteral("12"));

  // Before a digit goes on: blanks go, an empty text becomes "00", a longer one is cut to two.
  struct Case {
    const char* before;
    const char* after;
  } cases[] = {{"", "007"}, {" 4 ", "47"}, {"123", "127"}};
  for (const auto& c : cases) {
    month->SetText(QString::fromUtf8(c.before));
    Type(month, "7");
    EXPECT_EQ(month->Text(), QString::fromUtf8(c.after)) << "'" << c.before << "'";
  }
  // None of this raised a message, because the month list runs no day check.
  EXPECT_TRUE(ui_.messages.empty());
}

TEST_F(Dialogs, ConfirmWarnsButTakesTheChosenTime) {
  struct Case {
    const char* shown;
    const char* chosen[4];
    QString notice;
  } cases[] = {
      {"05/06 12:34", {"05", "06", "12", "00"}, kNextYear},
      {"05/06 12:34", {"05", "25", "12", "34"}, kFarAhead},  // 190,000 ahead
      {"05/06 12:34", {"05", "20", "12", "34"}, {}},         // 140,000 ahead
      {"05/06 12:34", {"05", "21", "12", "34"}, {}},         // exactly 150,000
      {"05/06 12:34", {"05", "06", "12", "34"}, {}},
      {"05/31 23:00", {"06", "01", "08", "00"}, kFarAhead},  // nine hours later, but a new month
  };
  for (const auto& c : cases) {
    ui_.messages.clear();
    // The state is reset each round. Every confirmation below ends with state 1, notice or not.
    Form1->Session->ReservationState = 0;
    OpenReservation(c.shown);
    Choose(c.chosen[0], c.chosen[1], c.chosen[2], c.chosen[3]);
    // A notice does not stop the confirmation. For example, 05/25 12:34 minus 05/06 12:34 is
    // 5,251,234 - 5,061,234 = 190,000, so kFarAhead is shown and the time is still taken.
    Form5->Button1->click();
    const std::string expected = std::string(c.chosen[0]) + "/" + c.chosen[1] + " " + c.chosen[2] + ":" + c.chosen[3];
    if (c.notice.isEmpty()) {
      EXPECT_TRUE(ui_.messages.empty()) << expected;
    } else {
      EXPECT_EQ(ui_.MessageTexts(), std::vector<QString>{c.notice}) << expected;
      EXPECT_EQ(ui_.messages.back().icon, MsgIcon::None);
    }
    EXPECT_EQ(Form1->Session->ClockShort, expected);
    EXPECT_EQ(Form1->Label25->Caption(), QString::fromStdString(expected));
    EXPECT_FALSE(Form5->isVisible()) << expected;
    EXPECT_EQ(Form1->Session->ReservationState, 1) << expected;
  }
}

// A waiting reserved start (state 2) is replaced as well: confirming sets the state to 1.
TEST_F(Dialogs, ConfirmWhileAReservedStartWaits) {
  Form1->Session->ReservationState = 2;
  OpenReservation("05/06 12:34");
  Choose("05", "07", "06", "30");
  Form5->Button1->click();
  EXPECT_EQ(Form1->Session->ClockShort, "05/07 06:30");
  EXPECT_EQ(Form1->Session->ReservationState, 1);
  EXPECT_FALSE(Form5->isVisible());
}

TEST_F(Dialogs, ReservationListTextThatIsNotANumber) {
  Form1->Session->ReservationState = 2;
  OpenReservation("05/06 12:34");
  Form5->ComboBox3->SetText(QStringLiteral("ab"));
  Form5->Button1->click();
  // A list text that is not a number stops the confirmation with a Stop box. The time, the label,
  // the state and the open dialog are all left as they were.
  EXPECT_EQ(ui_.MessageTexts(), std::vector<QString>{ConversionBox("ab")});
  EXPECT_EQ(ui_.messages.back().icon, MsgIcon::Stop);
  EXPECT_EQ(Form1->Session->ClockShort, "05/06 12:34");
  // OpenReservation sets only ClockShort, so the label still shows its text from program start.
  EXPECT_EQ(Form1->Label25->Caption(), QStringLiteral("00/00 00:00"));
  EXPECT_EQ(Form1->Session->ReservationState, 2);
  EXPECT_TRUE(Form5->isVisible());

  // The day check stops at the month's text; the day to write back stays.
  ui_.messages.clear();
  const int dayFix = Form5->DayFix;
  Form5->ComboBox1->SetText(QStringLiteral("x1"));
  Form5->ComboBox2->lineEdit()->selectAll();
  // The day check converts the month first, so "x1" raises the conversion error and dayFix keeps
  // its earlier value.
  Type(Form5->ComboBox2, "3");
  EXPECT_EQ(ui_.MessageTexts(), std::vector<QString>{ConversionBox("x1")});
  EXPECT_EQ(Form5->DayFix, dayFix);
}

// ---------------------------------------------------------------- device ID and wait value

namespace {

// Ties each dialog to its edit and button, and to the main-window label that opens it. dblClick
// chooses between the label's double-click (Form3) and single-click (Form6) signals.
struct SettingDialog {
  const char* name;
  TForm* form;
  TEdit* edit;
  TButton* button;
  TLabel* opener;
  bool dblClick;
};

// The list is rebuilt on each call, because it reads form globals that exist only while the
// program lives.
std::vector<SettingDialog> SettingDialogs() {
  return {{"Form3", Form3, Form3->Edit1, Form3->Button1, Form1->Label17, true},
          {"Form6", Form6, Form6->Edit1, Form6->Button1, Form1->Label30, false}};
}

void Open(const SettingDialog& d) {
  if (d.dblClick) {
    emit d.opener->DblClick();
  } else {
    emit d.opener->Click();
  }
}

}  // namespace

TEST_F(Dialogs, DeviceIdAndWaitLayoutsAndOpeningCentredOnTheScreen) {
  EXPECT_EQ(Form3->Caption(), QStringLiteral("Set_My_ID"));
  EXPECT_EQ(QSize(Form3->Width(), Form3->Height()), QSize(228, 85));
  EXPECT_EQ(Form3->Label1->Caption(), QStringLiteral("このKOVAのID番号をセットします。"));
  EXPECT_EQ(Form3->Label1->pos(), QPoint(16, 8));
  EXPECT_EQ(Form3->Button1->Caption(), QStringLiteral("Set My_ID"));
  EXPECT_EQ(Form3->Button1->pos(), QPoint(16, 24));
  EXPECT_EQ(Form3->Edit1->geometry().topLeft(), QPoint(120, 24));
  EXPECT_EQ(Form3->Edit1->width(), 73);
  // The field starts from the main window's ID label at creation and is not padded to three
  // digits.
  EXPECT_EQ(Form3->Edit1->Text(), QStringLiteral("00")) << "the main window's ID label at creation";

  EXPECT_EQ(Form6->Caption(), QStringLiteral("WaitOption"));
  EXPECT_EQ(QSize(Form6->Width(), Form6->Height()), QSize(179, 75));
  EXPECT_EQ(Form6->Button1->Caption(), QStringLiteral("Set_Wait"));
  EXPECT_TRUE(Form6->Button1->font().bold());
  EXPECT_EQ(Form6->Button1->geometry(), QRect(8, 8, 73, 25));
  EXPECT_EQ(Form6->Edit1->geometry().topLeft(), QPoint(88, 8));
  EXPECT_EQ(Form6->Edit1->width(), 73);
  EXPECT_EQ(Form6->Edit1->Text(), QStringLiteral("5"));

  for (const SettingDialog& d : SettingDialogs()) {
    Open(d);
    ASSERT_TRUE(d.form->isVisible()) << d.name;
    // Both dialogs are centred on the screen. Form3, for example, gets (1280 - 228) / 2 = 526 and
    // (1024 - 85) / 2 = 469.
    EXPECT_EQ(d.form->Left(), (1280 - d.form->Width()) / 2) << d.name;
    EXPECT_EQ(d.form->Top(), (1024 - d.form->Height()) / 2) << d.name;
  }
  // Opening Form3 gives its field the focus.
  EXPECT_EQ(Form3->focusWidget(), Form3->Edit1);
  EXPECT_FALSE(Form1->isVisible());
  EXPECT_TRUE(ui_.messages.empty());
}

TEST_F(Dialogs, DeviceIdKeyFilterPassesDigitsAndBackspaceOnly) {
  Form3->Edit1->clear();
  // Only the digits survive: "4a2 -x" leaves "42". Backspace still edits.
  QTest::keyClicks(Form3->Edit1, QStringLiteral("4a2 -x"));
  EXPECT_EQ(Form3->Edit1->Text(), QStringLiteral("42"));
  QTest::keyClick(Form3->Edit1, Qt::Key_Backspace);
  EXPECT_EQ(Form3->Edit1->Text(), QStringLiteral("4"));
  // The wait field has no filter.
  Form6->Edit1->clear();
  QTest::keyClicks(Form6->Edit1, QStringLiteral("a1"));
  EXPECT_EQ(Form6->Edit1->Text(), QStringLiteral("a1"));
}

TEST_F(Dialogs, DeviceIdAndWaitDoNothingWithoutALink) {
  // With Connected at 0, the button leaves everything untouched: the field is not normalised,
  // nothing is queued, and the session timer and message list stay as they were.
  Form1->Session->Connected = 0;
  Form1->Session->Timer1->SetInterval(1000);
  for (const SettingDialog& d : SettingDialogs()) {
    Open(d);
    d.edit->SetText(QStringLiteral("42"));
    d.button->click();
    EXPECT_TRUE(d.form->isVisible()) << d.name;
    EXPECT_EQ(d.edit->Text(), QStringLiteral("42")) << d.name << ": not even normalised";
  }
  EXPECT_TRUE(ui_.messages.empty());
  EXPECT_EQ(Form1->Session->Timer1->Interval(), 1000);
  EXPECT_STREQ(Form1->Session->PendingCommand1, "");
}

// The port cannot be opened here, so the write stops at the port layer's
// error: the field shows the normalised number and the error proves the write
// was attempted; nothing is queued and the dialog stays open.
TEST_F(Dialogs, DeviceIdAndWaitNormaliseTheFieldThenWrite) {
  struct Case {
    const char* name;
    const char* text;
    const char* shown;
  } cases[] = {
      {"Form3", "42", "042"}, {"Form3", "", "000"},   {"Form3", "256", "000"}, {"Form3", "7", "007"},
      {"Form6", "5", "05"},   {"Form6", "123", "00"}, {"Form6", "", "00"},     {"Form6", "-4", "00"},
  };
  // Connected at 1 lets the button normalise the field and try the write. Since the port path from
  // SetUp does not exist, every case ends in the kErrBadId box.
  Form1->Session->Connected = 1;
  Form1->Session->Timer1->SetInterval(1000);
  for (const auto& c : cases) {
    ui_.messages.clear();
    for (const SettingDialog& d : SettingDialogs()) {
      // Each case picks out the dialog named in it.
      if (std::string(d.name) != c.name) continue;
      Open(d);
      d.edit->SetText(QString::fromUtf8(c.text));
      d.button->click();
      // Out-of-range and negative values show as zero. Form3's "256" becomes "000", and Form6's
      // "-4" becomes "00".
      EXPECT_EQ(d.edit->Text(), QString::fromUtf8(c.shown)) << c.name << " '" << c.text << "'";
      EXPECT_EQ(ui_.MessageTexts(), std::vector<QString>{ExceptionBoxText(QString::fromUtf8(kErrBadId))})
          << c.name << " '" << c.text << "'";
      EXPECT_TRUE(d.form->isVisible());
    }
  }
  EXPECT_EQ(Form1->Session->Timer1->Interval(), 1000);
  EXPECT_STREQ(Form1->Session->PendingCommand1, "");
}

TEST_F(Dialogs, DeviceIdAndWaitRejectTextThatIsNotAnInteger) {
  Form1->Session->Connected = 1;
  for (const SettingDialog& d : SettingDialogs()) {
    ui_.messages.clear();
    Open(d);
    d.edit->SetText(QStringLiteral("abc"));
    d.button->click();
    // Text that does not convert raises the conversion box before any normalising, so the field
    // keeps "abc" and the dialog stays open.
    EXPECT_EQ(ui_.MessageTexts(), std::vector<QString>{ConversionBox("abc")}) << d.name;
    EXPECT_EQ(d.edit->Text(), QStringLiteral("abc")) << d.name;
    EXPECT_TRUE(d.form->isVisible()) << d.name;
  }
}
