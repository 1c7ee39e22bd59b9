// Start-up: the single-instance rule and its scope, the hand-over from a later
// copy, the file argument, the exception box, the windows, the program-wide
// values and Qt's Japanese texts.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <atomic>
#include <cstring>

#include "app/application.h"
#include "app/errors.h"
#include "app/form1.h"
#include "app/globals.h"
#include "app/hand_over.h"
#include "app/program.h"
#include "app/ui_seam.h"
#include "dialogs/form3.h"
#include "dialogs/form5.h"
#include "dialogs/form6.h"
#include "platform/registry.h"
#include "platform/single_instance.h"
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

// Qt's standard buttons speak Japanese; the port choice dialog keeps its own
// texts.
TEST(Startup, QtDialogsSpeakJapanese) {
  QTranslator translator;
  ASSERT_TRUE(InstallQtJapanese(translator));
  QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Yes);
  EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("キャンセル"));
  EXPECT_EQ(box.button(QDialogButtonBox::Yes)->text(), QStringLiteral("はい(&Y)"));

  QStringList texts;
  QTimer::singleShot(0, [&] {
    QWidget* d = QApplication::activeModalWidget();
    ASSERT_NE(d, nullptr);
    texts << d->windowTitle();
    for (QPushButton* b : d->findChildren<QPushButton*>()) texts << b->text();
    static_cast<QDialog*>(d)->reject();
  });
  EXPECT_EQ(QtDialogs().ChoosePort({QStringLiteral("COM1")}), std::nullopt);
  EXPECT_EQ(texts, (QStringList{"Select Port", "OK", "Cancel"}));
  QCoreApplication::removeTranslator(&translator);
}

// ---------------------------------------------------------------- the marker's scope

TEST(SingleInstance, SessionKey) {
  struct Case {
    kova::SessionFacts facts;
    const char* key;
  } cases[] = {
      {{"wayland-0", ":0", "3", "7"}, "wlwayland-0"},
      {{"", ":0", "3", "7"}, "x:0"},
      {{"", ":0.1", "3", "7"}, "x:0"},  // a screen of display :0
      {{"", "localhost:10.0", "", "7"}, "xlocalhost:10"},
      {{"", "", "c2", "7"}, "sc2"},
      {{"", "", "", "7"}, "l7"},
  };
  for (const Case& c : cases) EXPECT_EQ(kova::SessionKey(c.facts), c.key) << c.key;
}

TEST(SingleInstance, HandOverMessageIsBounded) {
  const std::string longest(kova::kMaxHandOverPath, 'a');
  for (const std::string& path : {std::string("/home/u/データ.csv"), std::string(), longest}) {
    EXPECT_EQ(kova::HandOverPath(kova::HandOverMessage(path)), path);
  }
  EXPECT_EQ(kova::HandOverPath(kova::HandOverMessage(longest + "a")), std::nullopt);
  EXPECT_EQ(kova::HandOverPath(kova::HandOverMessage(std::string("a\0b", 3))), std::nullopt);
  EXPECT_EQ(kova::HandOverPath("/tmp/x.csv"), std::nullopt);
  EXPECT_FALSE(HandOverToRunningCopy("kova-test-nobody-holds-this", "/tmp/x.csv"));
}

TEST(FileArgument, FirstArgumentThatIsNoOption) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> file;
  } cases[] = {
      {{}, std::nullopt},
      {{"data.csv"}, "data.csv"},
      {{"-platform", "offscreen", "data.csv"}, "data.csv"},
      {{"--style", "fusion", "-reverse", "a.csv", "b.csv"}, "a.csv"},
      {{"-style=fusion", "x.csv"}, "x.csv"},
      {{"--", "-odd.csv"}, "-odd.csv"},
      {{"-reverse", "-platform", "offscreen"}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(kova::FileArgument(c.args), c.file) << testing::PrintToString(c.args);
}

namespace {

// Gives this test process and the copies it starts a session of their own
// (a display that no other test uses), so that tests running side by side
// do not meet each other's markers.
class OwnSession {
 public:
  OwnSession() : savedDisplay_(qgetenv("DISPLAY")), savedWayland_(qgetenv("WAYLAND_DISPLAY")) {
    qputenv("DISPLAY", Display(0).toUtf8());
    qunsetenv("WAYLAND_DISPLAY");
  }
  ~OwnSession() {
    Restore("DISPLAY", savedDisplay_);
    Restore("WAYLAND_DISPLAY", savedWayland_);
  }
  // Another display of this test.
  static QString Display(int n) { return QStringLiteral(":kova-test-%1-%2").arg(::getpid()).arg(n); }

 private:
  static void Restore(const char* name, const QByteArray& value) {
    if (value.isNull()) {
      qunsetenv(name);
    } else {
      qputenv(name, value);
    }
  }
  QByteArray savedDisplay_, savedWayland_;
};

bool AbstractSocketListed(const std::string& address) {
  QFile f(QStringLiteral("/proc/net/unix"));
  return f.open(QIODevice::ReadOnly) && f.readAll().contains(QByteArray("@") + QByteArray::fromStdString(address) + '\n');
}

std::string ProgramMarker() { return InstanceMarkerAddress(InstanceMarkerName("")); }

// A copy of the real program (or of the demo) started in `display`, as
// `uid` when that is not -1.
struct Copy {
  explicit Copy(const QString& bin, const QString& display, QStringList args = {}, uid_t uid = static_cast<uid_t>(-1),
                const QString& dir = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("DISPLAY"), display);
    if (uid != static_cast<uid_t>(-1)) {
      process.setChildProcessModifier([uid] {
        if (::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(99);
      });
      env.insert(QStringLiteral("HOME"), QDir::tempPath());
    }
    process.setProcessEnvironment(env);
    if (!dir.isEmpty()) process.setWorkingDirectory(dir);
    process.start(bin, args);
  }
  ~Copy() {
    if (process.state() != QProcess::NotRunning) {
      process.kill();
      process.waitForFinished();
    }
  }
  // Ended at once with 1 and without a word.
  bool Refused() {
    return process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 1 &&
           process.readAllStandardOutput().isEmpty();
  }
  QProcess process;
};

const QString kProgram = QStringLiteral(KOVA_VIEW_BIN);
const QString kDemo = QFileInfo(QStringLiteral(KOVA_VIEW_BIN)).absolutePath() + QStringLiteral("/kova-view-demo");

}  // namespace

// The real program, started twice in one session: the second copy ends at
// once with 1 and shows nothing; after the first is killed a new copy starts.
TEST(SingleInstance, SecondCopyOfTheSessionExitsWithOneAndMarkerIsFreedWhenFirstIsKilled) {
  OwnSession session;
  const std::string marker = ProgramMarker();
  auto first = std::make_unique<Copy>(kProgram, OwnSession::Display(0));
  ASSERT_TRUE(QTest::qWaitFor([&] { return AbstractSocketListed(marker); }, 20000));
  Copy second(kProgram, OwnSession::Display(0));
  EXPECT_TRUE(second.Refused()) << "a second copy kept running";
  EXPECT_EQ(first->process.state(), QProcess::Running);

  first.reset();
  ASSERT_FALSE(AbstractSocketListed(marker));
  Copy third(kProgram, OwnSession::Display(0));
  EXPECT_TRUE(QTest::qWaitFor([&] { return AbstractSocketListed(marker); }, 20000))
      << "a new copy must start after the first was killed";
  EXPECT_EQ(third.process.state(), QProcess::Running);
}

// Copies of other sessions, of other users and the demo do not keep the
// program from starting.
TEST(SingleInstance, OtherSessionsUsersAndTheDemoRunBeside) {
  OwnSession session;
  const std::string mine = ProgramMarker();
  Copy first(kProgram, OwnSession::Display(0));
  ASSERT_TRUE(QTest::qWaitFor([&] { return AbstractSocketListed(mine); }, 20000));

  struct Case {
    const char* what;
    QString bin;
    QString display;
    uid_t uid;
    std::string marker;
  };
  std::vector<Case> cases = {
      {"another display", kProgram, OwnSession::Display(1), static_cast<uid_t>(-1),
       InstanceMarkerName("") + "." + std::to_string(::getuid()) + ".x" + OwnSession::Display(1).toStdString()},
      {"the demo", kDemo, OwnSession::Display(0), static_cast<uid_t>(-1), InstanceMarkerAddress(InstanceMarkerName("demo"))},
  };
  if (::getuid() == 0) {
    cases.push_back({"another user", kProgram, OwnSession::Display(0), 65534,
                     InstanceMarkerName("") + ".65534.x" + OwnSession::Display(0).toStdString()});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Copy other(c.bin, c.display, {}, c.uid);
    EXPECT_TRUE(QTest::qWaitFor([&] { return AbstractSocketListed(c.marker); }, 20000));
    EXPECT_EQ(other.process.state(), QProcess::Running);
  }
  EXPECT_EQ(first.process.state(), QProcess::Running);
}

// ---------------------------------------------------------------- hand-over and file argument

namespace {

const QString kDataDir = QStringLiteral(KOVA_SOURCE_DIR "/tests/data");
const QString kDataFile = kDataDir + QStringLiteral("/viewer/download.csv");

class HandOver : public ::testing::Test {
 protected:
  void SetUp() override { Registry = &registry; }
  void TearDown() override {
    program.reset();
    Registry = nullptr;
  }
  void Start() {
    program = std::make_unique<Program>();
    Form1->show();
  }
  ScriptedUi ui;
  MemoryRegistry registry;
  std::unique_ptr<Program> program;
};

}  // namespace

// A second copy started from another folder brings the running window to the
// front and has it open the file as "FILE" and "グラフ" would.
TEST_F(HandOver, SecondCopyBringsWindowToFrontAndOpensItsFile) {
  OwnSession session;
  Start();
  kova::HandOverReceiver receiver(TakeInstanceMarker(InstanceMarkerName("")));

  Form1->showMinimized();
  Copy plain(kProgram, OwnSession::Display(0));
  ASSERT_TRUE(plain.Refused());
  ASSERT_TRUE(QTest::qWaitFor([] { return !(Form1->windowState() & Qt::WindowMinimized); }, 20000));
  EXPECT_FALSE(Form2->isVisible());

  Form1->showMinimized();
  Copy withFile(kProgram, OwnSession::Display(0), {QStringLiteral("viewer/download.csv")}, static_cast<uid_t>(-1), kDataDir);
  ASSERT_TRUE(withFile.Refused());
  ASSERT_TRUE(QTest::qWaitFor([] { return Form2->isVisible(); }, 20000));
  EXPECT_FALSE(Form1->windowState() & Qt::WindowMinimized);
  EXPECT_EQ(DataTitle, kDataFile);
  EXPECT_EQ(Form1->Memo1->Line(0), "Start Year=2010 @1G=10");
  EXPECT_EQ(DataLineCount, Form1->Memo1->Count());
  EXPECT_TRUE(ui.messages.empty());
}

// Abstract sockets have no permissions: a hand-over sent by another user to
// this session's marker is dropped.
TEST(SingleInstance, HandOverFromAnotherUserIsIgnored) {
  if (::getuid() != 0) GTEST_SKIP() << "sending as another user needs root";
  OwnSession session;
  const std::string name = InstanceMarkerName("");
  std::unique_ptr<InstanceMarker> marker = TakeInstanceMarker(name);
  ASSERT_NE(marker, nullptr);
  std::atomic<int> arrivals{0};
  marker->Listen([&] { ++arrivals; });

  const std::string address = InstanceMarkerAddress(name);
  const std::string message = kova::HandOverMessage("/tmp/foreign.csv");
  const pid_t child = ::fork();
  if (child == 0) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path + 1, address.data(), address.size());
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    const bool sent = ::setuid(65534) == 0 &&
                      ::sendto(fd, message.data(), message.size(), 0, reinterpret_cast<sockaddr*>(&addr),
                               static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + address.size())) ==
                          static_cast<ssize_t>(message.size());
    ::_exit(sent ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other user's datagram was not delivered";

  ASSERT_TRUE(HandOverToRunningCopy(name, "/tmp/own.csv"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return arrivals > 0; }, 20000));
  EXPECT_EQ(marker->TakeHandOvers(), std::vector<std::string>{"/tmp/own.csv"});
}

TEST_F(HandOver, FileArgumentOpensLikeFileThenGraph) {
  Start();
  kova::OpenFileAsGraph(kDataFile);
  EXPECT_TRUE(Form2->isVisible());
  EXPECT_EQ(DataTitle, kDataFile);
  EXPECT_EQ(Form1->OpenDialog1.FileName, kDataFile);
  EXPECT_EQ(Form1->Memo1->Line(0), "Start Year=2010 @1G=10");
  EXPECT_TRUE(ui.messages.empty());
}

// A file that cannot be read reaches the exception box, as with "FILE";
// nothing else changes.
TEST_F(HandOver, UnreadableFileArgumentIsShownAndChangesNothing) {
  Start();
  Form1->Memo1->Add("kept");
  const QString missing = kDataDir + QStringLiteral("/no-such-file.csv");
  kova::OpenFileAsGraph(missing);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].icon, MsgIcon::Stop);
  EXPECT_TRUE(ui.messages[0].text.contains(missing));
  EXPECT_FALSE(Form2->isVisible());
  EXPECT_TRUE(DataTitle.isEmpty());
  EXPECT_EQ(Form1->Memo1->Line(0), "kept");
}

// A file handed over while one of the program's own dialogs is open (a
// handler runs) is opened once that handler has ended.
TEST_F(HandOver, FileWaitsForTheRunningHandler) {
  Start();
  RunHandler([&] {
    kova::ReceiveHandOver(kDataFile.toStdString());
    EXPECT_FALSE(QTest::qWaitFor([] { return Form2->isVisible(); }, 600));
  });
  EXPECT_TRUE(QTest::qWaitFor([] { return Form2->isVisible(); }, 20000));
  EXPECT_EQ(DataTitle, kDataFile);
}
