// What the exception box says: the program's own texts as they stand (with
// control characters made visible), and for errors without a text of their
// own (memory ran out, an internal fault) what could not be done and that
// nothing was lost, never the library's English.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <functional>
#include <new>
#include <stdexcept>

#include "app/application.h"
#include "base/errors.h"
#include "app/ui_seam.h"
#include "support/scripted_ui.h"

TEST(Messages, WhatAHandlerErrorShows) {
  struct Case {
    const char* name;
    std::function<void()> handler;
    QString shown;
  } cases[] = {
      {"the program's own text", [] { throw KovaError(std::string("ie_Open - device already open")); },
       QStringLiteral("ie_Open - device already open.")},
      {"a NUL and other control bytes made visible",
       [] { RaiseConvertError(QString::fromUtf8("a\0b\x01\x7f", 5)); },
       QStringLiteral("'a\u2400b\u2401\u2421' は整数ではありません.")},
      {"out of memory in a handler", [] { throw std::bad_alloc(); },
       QStringLiteral("操作を最後まで行えませんでした（メモリが足りません）。データは失われていません.")},
      {"out of memory with the action named",
       [] { RunAction(QStringLiteral("ファイルを読み込めませんでした"), []() -> int { throw std::bad_alloc(); }); },
       QStringLiteral("ファイルを読み込めませんでした（メモリが足りません）。データは失われていません.")},
      {"another library error", [] { (void)std::string("abc").at(7); },
       QStringLiteral("操作を最後まで行えませんでした（プログラム内部のエラーです）。データは失われていません.")},
      {"an own text passes an action unchanged",
       [] { RunAction(QStringLiteral("印刷できませんでした"), [] { throw KovaError(std::string("Buffer is empty")); }); },
       QStringLiteral("Buffer is empty.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedUi ui;
    RunHandler(c.handler);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, c.shown);
    EXPECT_EQ(ui.messages[0].icon, MsgIcon::Stop);
  }
}

// A question keeps No as its default: Return and Escape answer No, Alt+Y
// answers Yes.
TEST(Messages, AQuestionAnswersNoUnlessYesIsChosen) {
  const struct {
    const char* what;
    int key;
    Qt::KeyboardModifiers modifiers;
    bool yes;
  } cases[] = {
      {"Return", Qt::Key_Return, Qt::NoModifier, false},
      {"Escape", Qt::Key_Escape, Qt::NoModifier, false},
      {"Alt+Y", Qt::Key_Y, Qt::AltModifier, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QString text;
    QTimer::singleShot(0, [&] {
      QWidget* box = QApplication::activeModalWidget();
      ASSERT_NE(box, nullptr);
      for (QLabel* l : box->findChildren<QLabel*>()) text += l->text();
      box->activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(box));
      QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(c.key), c.modifiers);
      // A mnemonic clicks its button a moment later; a key that did nothing
      // must not leave the test waiting.
      QPointer<QWidget> open = box;
      if (!QTest::qWaitFor([&] { return open.isNull() || !open->isVisible(); }, 5000)) {
        ADD_FAILURE() << "the key did not close the question";
        open->close();
      }
    });
    EXPECT_EQ(QtDialogs().Question(QStringLiteral("続けますか？")), c.yes);
    EXPECT_TRUE(text.contains(QStringLiteral("続けますか？")));
  }
}
