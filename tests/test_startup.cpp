// Start-up: the single-instance rule and its scope, the hand-over from a later
// copy, the file argument, the exception box, the windows, the program-wide
// values and Qt's Japanese texts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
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
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "app/application.h"
#include "base/errors.h"
#include "app/form1.h"
#include "base/globals.h"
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
    EXPECT_EQ(Form1->Session->RecordLines.size(), 72020u);
    EXPECT_EQ(Form1->Session->ScaleDivisor, 10);
    EXPECT_EQ(Form1->Session->PacedCommandIndex, -1);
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
// (a display that no other test uses) and folders of their own for the
// markers: a runtime folder (mode 0700, as the system makes it) and a shared
// temporary folder (mode 1777, as /tmp), so that tests running side by side
// do not meet each other's markers and leave nothing behind.
class OwnSession {
 public:
  OwnSession() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "TMPDIR"})
      saved_.push_back({name, qgetenv(name)});
    ::chmod(sharedTemp_.path().toLocal8Bit().constData(), 01777);
    qputenv("DISPLAY", Display(0).toUtf8());
    qunsetenv("WAYLAND_DISPLAY");
    qputenv("XDG_RUNTIME_DIR", runtime_.path().toLocal8Bit());
    qputenv("TMPDIR", sharedTemp_.path().toLocal8Bit());
  }
  ~OwnSession() {
    for (const auto& [name, value] : saved_) {
      if (value.isNull()) {
        qunsetenv(name);
      } else {
        qputenv(name, value);
      }
    }
  }
  // Another display of this test.
  static QString Display(int n) { return QStringLiteral(":kova-test-%1-%2").arg(::getpid()).arg(n); }
  // Without a runtime folder: the markers go to the temporary folder.
  void WithoutRuntimeFolder() { qunsetenv("XDG_RUNTIME_DIR"); }
  QString SharedTemp() const { return sharedTemp_.path(); }

 private:
  QTemporaryDir runtime_, sharedTemp_;
  std::vector<std::pair<const char*, QByteArray>> saved_;
};

// A holder listens at the marker's socket: a datagram socket can be connected
// to it (a crashed holder's socket file refuses).
bool Listening(const std::string& socketPath) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (socketPath.empty() || socketPath.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, socketPath.data(), socketPath.size());
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// The marker's socket for `display` (and this process's other facts).
std::string MarkerIn(const std::string& name, const QString& display) {
  const QByteArray saved = qgetenv("DISPLAY");
  qputenv("DISPLAY", display.toUtf8());
  const std::string address = InstanceMarkerAddress(name);
  qputenv("DISPLAY", saved);
  return address;
}

std::string ProgramMarker() { return InstanceMarkerAddress(InstanceMarkerName("")); }

// Runs `child` in a forked process as user 65534 (nobody); its result is the
// exit code, 99 when the user could not be changed.
int AsNobody(const std::function<int()>& child) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(::setgid(65534) == 0 && ::setuid(65534) == 0 ? child() : 99);
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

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
  ASSERT_TRUE(marker.starts_with(qgetenv("XDG_RUNTIME_DIR").toStdString() + "/kova-view/")) << marker;
  auto first = std::make_unique<Copy>(kProgram, OwnSession::Display(0));
  ASSERT_TRUE(QTest::qWaitFor([&] { return Listening(marker); }, 20000));
  Copy second(kProgram, OwnSession::Display(0));
  EXPECT_TRUE(second.Refused()) << "a second copy kept running";
  EXPECT_EQ(first->process.state(), QProcess::Running);

  first.reset();  // killed (SIGKILL): its socket file stays, nobody listens
  ASSERT_FALSE(Listening(marker));
  Copy third(kProgram, OwnSession::Display(0));
  EXPECT_TRUE(QTest::qWaitFor([&] { return Listening(marker); }, 20000))
      << "a new copy must start after the first was killed";
  EXPECT_EQ(third.process.state(), QProcess::Running);
}

// Copies of other sessions, of other users and the demo do not keep the
// program from starting.
TEST(SingleInstance, OtherSessionsUsersAndTheDemoRunBeside) {
  OwnSession session;
  const std::string mine = ProgramMarker();
  Copy first(kProgram, OwnSession::Display(0));
  ASSERT_TRUE(QTest::qWaitFor([&] { return Listening(mine); }, 20000));

  struct Case {
    const char* what;
    QString bin;
    QString display;
    uid_t uid;
    std::string marker;
  };
  std::vector<Case> cases = {
      {"another display", kProgram, OwnSession::Display(1), static_cast<uid_t>(-1),
       MarkerIn(InstanceMarkerName(""), OwnSession::Display(1))},
      {"the demo", kDemo, OwnSession::Display(0), static_cast<uid_t>(-1),
       InstanceMarkerAddress(InstanceMarkerName("demo"))},
  };
  if (::getuid() == 0) {
    // The runtime folder is not this user's: its markers go to the shared temporary folder.
    cases.push_back({"another user", kProgram, OwnSession::Display(0), 65534,
                     session.SharedTemp().toStdString() + "/kova-view-65534/" + InstanceMarkerName("") + ".x" +
                         OwnSession::Display(0).toStdString() + ".sock"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NE(c.marker, mine);
    Copy other(c.bin, c.display, {}, c.uid);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Listening(c.marker); }, 20000));
    EXPECT_EQ(other.process.state(), QProcess::Running);
  }
  EXPECT_EQ(first.process.state(), QProcess::Running);
}

// Another user of the machine can neither keep this user's program from
// starting nor receive or send its hand-overs: not by taking the folder the
// marker would be made in (where the system gives no runtime folder), and
// not by reaching into this user's folder when it exists.
TEST(SingleInstance, AnotherUserCanNeitherBlockNorReceive) {
  if (::getuid() != 0) GTEST_SKIP() << "acting as another user needs root";
  const std::string name = InstanceMarkerName("");
  {
    SCOPED_TRACE("the folder taken first by another user");
    OwnSession session;
    session.WithoutRuntimeFolder();
    const std::string folder = session.SharedTemp().toStdString() + "/kova-view-0";
    const std::string planted = folder + "/" + name + ".x" + OwnSession::Display(0).toStdString();
    // The other user makes the folder open to all, with a lock held and a
    // socket waiting in it, and takes the session's abstract socket name.
    int toParent[2];
    ASSERT_EQ(::pipe(toParent), 0);
    const pid_t squatter = ::fork();
    if (squatter == 0) {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0 || ::mkdir(folder.c_str(), 0777) != 0 ||
          ::chmod(folder.c_str(), 0777) != 0) {
        ::_exit(99);
      }
      const int lock = ::open((planted + ".lock").c_str(), O_RDWR | O_CREAT, 0666);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::memcpy(addr.sun_path, (planted + ".sock").c_str(), planted.size() + 5);
      const int sock = ::socket(AF_UNIX, SOCK_DGRAM, 0);
      // And the abstract socket name of this session, predictable from the user id and the display.
      const std::string abstractName = name + ".0.x" + OwnSession::Display(0).toStdString();
      sockaddr_un abstractAddr{};
      abstractAddr.sun_family = AF_UNIX;
      std::memcpy(abstractAddr.sun_path + 1, abstractName.data(), abstractName.size());
      const int abstractSock = ::socket(AF_UNIX, SOCK_DGRAM, 0);
      if (lock < 0 || ::flock(lock, LOCK_EX) != 0 ||
          ::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
          ::bind(abstractSock, reinterpret_cast<sockaddr*>(&abstractAddr),
                 static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + abstractName.size())) != 0) {
        ::_exit(98);
      }
      const char ready = 1;
      if (::write(toParent[1], &ready, 1) != 1) ::_exit(97);
      for (;;) ::pause();  // holds until killed
    }
    ::close(toParent[1]);
    char ready = 0;
    ASSERT_EQ(::read(toParent[0], &ready, 1), 1) << "the other user could not prepare the folder";
    ::close(toParent[0]);

    EXPECT_EQ(InstanceMarkerAddress(name), "");  // no folder of this user's
    std::unique_ptr<InstanceMarker> marker = TakeInstanceMarker(name);
    EXPECT_NE(marker, nullptr) << "another user's folder kept the program from starting";
    EXPECT_FALSE(HandOverToRunningCopy(name, "/home/secret/plan.csv"));
    ::kill(squatter, SIGKILL);
    ::waitpid(squatter, nullptr, 0);
  }
  {
    SCOPED_TRACE("this user's folder");
    OwnSession session;
    std::unique_ptr<InstanceMarker> marker = TakeInstanceMarker(name);
    ASSERT_NE(marker, nullptr);
    std::atomic<int> arrivals{0};
    marker->Listen([&] { ++arrivals; });
    const std::string address = InstanceMarkerAddress(name);
    // The other user cannot send to the socket, has a marker of its own (so
    // neither blocks the other), and its hand-overs go to its own.
    const int result = AsNobody([&] {
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::memcpy(addr.sun_path, address.data(), address.size());
      const int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
      const std::string message = kova::HandOverMessage("/tmp/foreign.csv");
      if (::sendto(fd, message.data(), message.size(), 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr) >= 0)
        return 1;
      if (::open((address.substr(0, address.size() - 5) + ".lock").c_str(), O_RDONLY) >= 0) return 2;
      if (InstanceMarkerAddress(name) == address) return 3;
      std::unique_ptr<InstanceMarker> own = TakeInstanceMarker(name);
      if (own == nullptr) return 4;
      return HandOverToRunningCopy(name, "/tmp/foreign.csv") ? 0 : 5;
    });
    EXPECT_EQ(result, 0);
    ASSERT_TRUE(HandOverToRunningCopy(name, "/tmp/own.csv"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return arrivals > 0; }, 20000));
    EXPECT_EQ(marker->TakeHandOvers(), std::vector<std::string>{"/tmp/own.csv"});
  }
}

// A holder killed outright releases the marker: the next copy takes it,
// replaces the socket left behind and receives hand-overs.
TEST(SingleInstance, AKilledHolderDoesNotBlockTheNextOne) {
  OwnSession session;
  const std::string name = InstanceMarkerName("");
  EXPECT_FALSE(HandOverToRunningCopy(name, "/tmp/x.csv"));  // nobody holds it yet
  int toParent[2];
  ASSERT_EQ(::pipe(toParent), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    std::unique_ptr<InstanceMarker> marker = TakeInstanceMarker(name);
    const char taken = marker != nullptr ? 1 : 0;
    if (::write(toParent[1], &taken, 1) != 1) ::_exit(1);
    for (;;) ::pause();
  }
  ::close(toParent[1]);
  char taken = 0;
  ASSERT_EQ(::read(toParent[0], &taken, 1), 1);
  ::close(toParent[0]);
  ASSERT_EQ(taken, 1);
  EXPECT_EQ(TakeInstanceMarker(name), nullptr);  // held by the child
  ASSERT_EQ(::kill(holder, SIGKILL), 0);
  ASSERT_EQ(::waitpid(holder, nullptr, 0), holder);

  std::unique_ptr<InstanceMarker> next = TakeInstanceMarker(name);
  ASSERT_NE(next, nullptr);
  std::atomic<int> arrivals{0};
  next->Listen([&] { ++arrivals; });
  ASSERT_TRUE(HandOverToRunningCopy(name, "/tmp/after.csv"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return arrivals > 0; }, 20000));
  EXPECT_EQ(next->TakeHandOvers(), std::vector<std::string>{"/tmp/after.csv"});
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
  Copy withFile(kProgram, OwnSession::Display(0), {QStringLiteral("viewer/download.csv")}, static_cast<uid_t>(-1),
                kDataDir);
  ASSERT_TRUE(withFile.Refused());
  ASSERT_TRUE(QTest::qWaitFor([] { return Form2->isVisible(); }, 20000));
  EXPECT_FALSE(Form1->windowState() & Qt::WindowMinimized);
  EXPECT_EQ(Form1->Session->DataTitle, kDataFile);
  EXPECT_EQ(Form1->Memo1->Line(0), "Start Year=2010 @1G=10");
  EXPECT_EQ(Form1->Session->DataLineCount, Form1->Memo1->Count());
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(HandOver, FileArgumentOpensLikeFileThenGraph) {
  Start();
  kova::OpenFileAsGraph(kDataFile);
  EXPECT_TRUE(Form2->isVisible());
  EXPECT_EQ(Form1->Session->DataTitle, kDataFile);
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
  EXPECT_TRUE(Form1->Session->DataTitle.isEmpty());
  EXPECT_EQ(Form1->Memo1->Line(0), "kept");
}

// A file handed over while one of the program's own dialogs is open (a
// handler runs) is opened once that handler has ended.
TEST_F(HandOver, FileWaitsForTheRunningHandler) {
  OwnSession session;
  Start();
  std::unique_ptr<InstanceMarker> marker = TakeInstanceMarker(InstanceMarkerName(""));
  InstanceMarker* m = marker.get();
  kova::HandOverReceiver receiver(std::move(marker));
  RunHandler([&] {
    ASSERT_TRUE(HandOverToRunningCopy(InstanceMarkerName(""), kDataFile.toStdString()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m->Waiting() == 1; }, 20000));
    QCoreApplication::processEvents();  // the news of its arrival
    EXPECT_EQ(m->Waiting(), 1u);
    EXPECT_FALSE(Form2->isVisible());
  });
  EXPECT_TRUE(QTest::qWaitFor([] { return Form2->isVisible(); }, 20000));
  EXPECT_EQ(Form1->Session->DataTitle, kDataFile);
}

// A flood of hand-overs (files that cannot be opened) keeps at most
// kova::kMaxWaitingHandOvers waiting and counts the rest; each round of them
// brings one box, and a round does not start while the box of the last is
// open.
TEST_F(HandOver, AFloodOfHandOversIsBoundedAndBringsOneBoxAtATime) {
  OwnSession session;
  Start();
  const std::string name = InstanceMarkerName("");
  std::unique_ptr<InstanceMarker> marker = TakeInstanceMarker(name);
  InstanceMarker* m = marker.get();
  kova::HandOverReceiver receiver(std::move(marker));
  const QString missing = QDir(session.SharedTemp()).filePath(QStringLiteral("missing-%1.csv"));

  // Sends `count` hand-overs as fast as they are taken (a send the socket's
  // short queue refuses is sent again) and waits, without letting the window
  // thread run, until the marker has read every one.
  auto flood = [&](int first, int count) {
    const size_t before = m->Waiting() + m->Dropped();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int i = first; i < first + count && std::chrono::steady_clock::now() < until;) {
      if (HandOverToRunningCopy(name, missing.arg(i).toStdString())) {
        ++i;
      } else {
        std::this_thread::yield();
      }
    }
    while (m->Waiting() + m->Dropped() < before + count && std::chrono::steady_clock::now() < until) {
      std::this_thread::yield();
    }
    return m->Waiting() + m->Dropped() - before;
  };

  bool inBox = false;
  int nested = 0;
  ui.onMessage = [&](const QString&) {
    if (inBox) ++nested;
    if (ui.messages.size() > 1) return;
    // While the first box is open, more arrive: they wait for it to close.
    inBox = true;
    ASSERT_EQ(flood(5000, 40), 40u);
    QCoreApplication::processEvents();  // the news of their arrival
    EXPECT_EQ(m->Waiting(), kova::kMaxWaitingHandOvers);
    EXPECT_EQ(m->Dropped(), 3000u - kova::kMaxWaitingHandOvers + 40u - kova::kMaxWaitingHandOvers);
    inBox = false;
  };

  ASSERT_EQ(flood(0, 3000), 3000u);
  EXPECT_EQ(m->Waiting(), kova::kMaxWaitingHandOvers);
  EXPECT_EQ(m->Dropped(), 3000u - kova::kMaxWaitingHandOvers);

  ASSERT_TRUE(QTest::qWaitFor([&] { return ui.messages.size() == 2 && m->Waiting() == 0; }, 20000));
  QCoreApplication::processEvents();
  EXPECT_EQ(nested, 0);
  ASSERT_EQ(ui.messages.size(), 2u);
  const QString notFound = QStringLiteral("ファイル「%1」を開けません。ファイルまたはフォルダーが見つかりません.");
  const QString others = QStringLiteral("\n\nほかに 13 件のメッセージがありました（表示は省きました）。");
  const QString dropped = QStringLiteral("\n\n短い間に渡されたファイルが多すぎたため、%1 件は開いていません。");
  for (const int round : {0, 1}) {
    SCOPED_TRACE(round);
    const int first = round == 0 ? 0 : 5000;
    const QString box = notFound.arg(missing.arg(first)) + QStringLiteral("\n\n") +
                        notFound.arg(missing.arg(first + 1)) + QStringLiteral("\n\n") +
                        notFound.arg(missing.arg(first + 2)) + others + dropped.arg(round == 0 ? 3000 - 16 : 40 - 16);
    EXPECT_EQ(ui.messages[round].text, box);
    EXPECT_EQ(ui.messages[round].icon, MsgIcon::Stop);
  }
  EXPECT_FALSE(Form2->isVisible());
}
