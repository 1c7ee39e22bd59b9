// What the exception box says: the program's own texts as they stand (with
// control characters made visible), and for errors without a text of their
// own (memory ran out, an internal fault) what could not be done and that
// nothing was lost, never the library's English.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>

#include "app/application.h"
#include "app/errors.h"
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
