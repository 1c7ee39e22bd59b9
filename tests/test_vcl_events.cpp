// The event rules the handlers rely on: a list's Change runs on a pick and on
// each edit of its text, never on the program's own changes; a check box's
// Click runs on every change of its state, whoever makes it.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include "app/vcl.h"
#include "support/scripted_ui.h"

namespace {

// A list on a shown window, recording its text at every Change.
struct ListProbe {
  QWidget window;
  TComboBox* box = new TComboBox(&window);
  std::vector<QString> changes;

  ListProbe() {
    box->setGeometry(10, 10, 120, 24);
    for (const char* item : {"1mTRC", "2mTRC", "5msec", "10msec"}) box->AddItem(QString::fromLatin1(item));
    box->SetText(QStringLiteral("R"));
    QObject::connect(box, &TComboBox::Change, [this] { changes.push_back(box->Text()); });
    window.resize(200, 60);
    window.show();
    QApplication::setActiveWindow(&window);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    box->setFocus();
  }
};

}  // namespace

TEST(ComboBoxEvents, ProgramChangesRunNoChange) {
  ListProbe p;
  EXPECT_EQ(p.box->Text(), QStringLiteral("R"));  // adding items kept the text
  p.box->SetText(QStringLiteral("5msec"));        // the text of an item
  p.box->SetText(QStringLiteral("typed"));
  p.box->AddItem(QStringLiteral("20msec"));
  EXPECT_EQ(p.box->Text(), QStringLiteral("typed"));
  EXPECT_EQ(p.box->ItemCount(), 5);
  EXPECT_TRUE(p.changes.empty());
}

TEST(ComboBoxEvents, EachEditOfTheTextRunsChangeWithThatText) {
  ListProbe p;
  p.box->lineEdit()->selectAll();
  // Typed into the edit field, and with the focus on the list (the keys go
  // through the list to its edit field). Prefixes of items are not completed.
  QTest::keyClicks(p.box->lineEdit(), QStringLiteral("5ms"));
  EXPECT_EQ(p.box->Text(), QStringLiteral("5ms"));
  QTest::keyClicks(p.box, QStringLiteral("ec"));
  QTest::keyClick(p.box, Qt::Key_Backspace);
  EXPECT_EQ(p.changes, (std::vector<QString>{QStringLiteral("5"), QStringLiteral("5m"), QStringLiteral("5ms"),
                                             QStringLiteral("5mse"), QStringLiteral("5msec"), QStringLiteral("5mse")}));
  // Leaving the list and the Enter key are no edits, even where the toolkit
  // would take a text that names an item as a pick.
  p.changes.clear();
  QTest::keyClick(p.box, Qt::Key_C);
  QWidget other(&p.window);
  other.setFocusPolicy(Qt::StrongFocus);
  other.show();
  other.setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return other.hasFocus(); }));
  p.box->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return p.box->hasFocus(); }));
  p.box->lineEdit()->selectAll();
  QTest::keyClicks(p.box, QStringLiteral("1mTRC"));
  QTest::keyClick(p.box, Qt::Key_Return);
  EXPECT_EQ(p.changes, (std::vector<QString>{QStringLiteral("5msec"), QStringLiteral("1"), QStringLiteral("1m"),
                                             QStringLiteral("1mT"), QStringLiteral("1mTR"), QStringLiteral("1mTRC")}));
  EXPECT_EQ(p.box->Text(), QStringLiteral("1mTRC"));
}

TEST(ComboBoxEvents, PickFromThePopupOrByKeyRunsChangeOnce) {
  ListProbe p;
  // From the popup: a click on the third item.
  p.box->showPopup();
  QAbstractItemView* view = p.box->view();
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->isVisible(); }));
  const QRect r = view->visualRect(view->model()->index(2, 0));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isVisible(); }));
  EXPECT_EQ(p.changes, (std::vector<QString>{QStringLiteral("5msec")}));
  // By key: the next item.
  QTest::keyClick(p.box, Qt::Key_Down);
  EXPECT_EQ(p.changes, (std::vector<QString>{QStringLiteral("5msec"), QStringLiteral("10msec")}));
  // In the open popup: the arrow keys move, Enter picks.
  p.box->showPopup();
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->isVisible(); }));
  QTest::keyClick(view, Qt::Key_Up);
  EXPECT_EQ(p.changes.size(), 2u);
  QTest::keyClick(view, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isVisible(); }));
  EXPECT_EQ(p.changes,
            (std::vector<QString>{QStringLiteral("5msec"), QStringLiteral("10msec"), QStringLiteral("5msec")}));
  // Picking the item already shown is a pick too.
  p.box->showPopup();
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->isVisible(); }));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(2, 0)).center());
  EXPECT_EQ(p.changes.size(), 4u);
  EXPECT_EQ(p.box->Text(), QStringLiteral("5msec"));
}

TEST(CheckBoxEvents, ClickRunsOnEveryChangeOfStateAndOnlyThen) {
  QWidget window;
  auto* box = new TCheckBox(&window);
  box->setGeometry(10, 10, 80, 20);
  std::vector<bool> clicks;  // the state the handler sees
  QObject::connect(box, &TCheckBox::Click, [&] { clicks.push_back(box->Checked()); });
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  box->SetChecked(true);   // the program turns it on
  box->SetChecked(true);   // already on: nothing
  box->SetChecked(false);  // off
  box->SetChecked(false);
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, 10));  // the operator turns it on
  QTest::keyClick(box, Qt::Key_Space);                        // and off
  EXPECT_EQ(clicks, (std::vector<bool>{true, false, true, false}));
}
