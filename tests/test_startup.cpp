// Start-up: the single-instance rule, the exception box, the windows and the
// program-wide values.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTest>

#include "app/application.h"
#include "app/errors.h"
#include "app/form1.h"
#include "app/globals.h"
#include "app/program.h"
#include "dialogs/form3.h"
#include "dialogs/form5.h"
#include "dialogs/form6.h"
#include "platform/registry.h"
#include "support/scripted_ui.h"
#include "viewer/form2.h"
#include "viewer/form4.h"

TEST(ExceptionBox, FullStopRule) {
  struct Case {
    const char* message;
    const char* shown;
  } cases[] = {
      {"ie_BadId - Specified comport doesn't exist", "ie_BadId - Specified comport doesn't exist."},
      {"Ends in a full stop.", "Ends in a full stop."},
      {"", ""},
      {"comma,", "comma,"},
      {"blank ", "blank "},
      {"(paren)", "(paren)"},
      {"digit 7", "digit 7."},
      {"'abc' は整数ではありません", "'abc' は整数ではありません."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExceptionBoxText(QString::fromUtf8(c.message)), QString::fromUtf8(c.shown)) << c.message;
  }
}

TEST(ExceptionBox, HandlerErrorIsShownWithStopIconAndLoopGoesOn) {
  ScriptedUi ui;
  int after = 0;
  RunHandler([&] { throw KovaError(std::string("Buffer is empty")); });
  RunHandler([&] { after = 1; });
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, QStringLiteral("Buffer is empty."));
  EXPECT_EQ(ui.messages[0].icon, MsgIcon::Stop);
  EXPECT_EQ(after, 1);
  EXPECT_EQ(Application->Title, QStringLiteral("KOVA-VIEW"));
}

TEST(Startup, WindowsInOrderOnlyMainWindowShownAndValuesInitial) {
  ScriptedUi ui;
  MemoryRegistry registry;
  Registry = &registry;
  {
    Program program;
    ASSERT_NE(Form1, nullptr);
    ASSERT_NE(Form6, nullptr);
    EXPECT_EQ(Form2->Caption(), QStringLiteral("KOVA GRAPH"));
    EXPECT_EQ(Form3->Caption(), QStringLiteral("Set_My_ID"));
    EXPECT_EQ(Form4->Caption(), QStringLiteral("計算結果"));
    EXPECT_EQ(Form5->Caption(), QStringLiteral("予約時間"));
    EXPECT_EQ(Form6->Caption(), QStringLiteral("WaitOption"));
    for (TForm* f : std::initializer_list<TForm*>{Form1, Form2, Form3, Form4, Form5, Form6}) {
      EXPECT_FALSE(f->isVisible()) << f->objectName().toStdString();
    }
    EXPECT_EQ(VersionText, " ZUdaror 20002.7 20th Sep");
    EXPECT_EQ(RecordLines.size(), 72020u);
    EXPECT_EQ(ScaleDivisor, 10);
    EXPECT_EQ(PacedCommandIndex, -1);
  }
  EXPECT_EQ(Form1, nullptr);
  Registry = nullptr;
}

// The real program, started twice: the second copy ends at once with 1 and
// shows nothing; after the first is killed a new copy starts.
TEST(Startup, SecondCopyExitsWithOneAndMarkerIsFreedWhenFirstIsKilled) {
  const QString bin = QStringLiteral(KOVA_VIEW_BIN);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

  QProcess first;
  first.setProcessEnvironment(env);
  first.start(bin);
  ASSERT_TRUE(first.waitForStarted());

  // Wait until the first copy holds the marker (its abstract socket name is
  // listed by the kernel), then start the second.
  auto markerHeld = [] {
    QFile f(QStringLiteral("/proc/net/unix"));
    return f.open(QIODevice::ReadOnly) && f.readAll().contains("@aidrbnzxehp");
  };
  ASSERT_TRUE(QTest::qWaitFor(markerHeld, 20000));
  QProcess second;
  second.setProcessEnvironment(env);
  second.start(bin);
  ASSERT_TRUE(second.waitForStarted());
  ASSERT_TRUE(second.waitForFinished(20000)) << "a second copy kept running";
  const bool refused = second.exitStatus() == QProcess::NormalExit && second.exitCode() == 1;
  EXPECT_TRUE(refused);
  EXPECT_TRUE(second.readAllStandardOutput().isEmpty());
  EXPECT_EQ(first.state(), QProcess::Running);

  first.kill();
  first.waitForFinished();

  QProcess third;
  third.setProcessEnvironment(env);
  third.start(bin);
  ASSERT_TRUE(third.waitForStarted());
  EXPECT_TRUE(QTest::qWaitFor(markerHeld, 20000)) << "a new copy must start after the first was killed";
  EXPECT_EQ(third.state(), QProcess::Running);
  third.terminate();
  third.waitForFinished();
}
