// The core's file and text safety on real files: recordings kept by two
// sessions at once never replace one another, and never go into a folder that
// another account owns or links to; an output is told from its input by the
// file's identity; text from outside is shown, never obeyed by a terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <barrier>
#include <map>
#include <optional>
#include <thread>

#include "base/errors.h"
#include "base/kept_recordings.h"
#include "base/terminal_text.h"
#include "base/text_file.h"

namespace {

constexpr uid_t kOther = 65534;  // another account: nobody

QByteArray Read(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList Entries(const QString& dir) {
  return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

class Kept : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    kova::SetKeptRootForTests(root, elsewhere);
  }
  void TearDown() override { kova::SetKeptRootForTests(QString()); }

  QTemporaryDir dir;
  const QString root = dir.filePath(QStringLiteral("KOVA-VIEW"));
  const QString elsewhere = dir.filePath(QStringLiteral("own"));
  const QDateTime when = QDateTime(QDate(2026, 12, 13), QTime(23, 3, 22));
};

// Two sessions (two windows, or a window and kova) keep recordings of two
// loggers that share the ID 07, all in the same second: every recording gets
// a file of its own, none is replaced, and nothing else is left there.
TEST_F(Kept, TwoSessionsKeepingInTheSameSecondNeverReplaceOneAnother) {
  constexpr int kRounds = 25;
  std::barrier together(2);
  std::map<QString, std::string> kept[2];
  auto session = [&](int s) {
    for (int i = 0; i < kRounds; ++i) {
      const std::string line = "session " + std::to_string(s) + " recording " + std::to_string(i);
      together.arrive_and_wait();
      const kova::KeptFile file =
          kova::KeepRecordingFile(QStringLiteral("07"), kova::KeptKind::Download, {line}, {}, when);
      kept[s][file.path] = line + "\r\n";
    }
  };
  std::thread a(session, 0), b(session, 1);
  a.join();
  b.join();
  const QString folder = QDir(root).filePath(QStringLiteral("07"));
  QStringList names;
  for (const auto& recordings : kept) {
    for (const auto& [path, bytes] : recordings) {
      EXPECT_EQ(QFileInfo(path).absolutePath(), folder);
      EXPECT_EQ(Read(path).toStdString(), bytes) << path.toStdString();
      names << QFileInfo(path).fileName();
    }
  }
  ASSERT_EQ(names.size(), 2 * kRounds);  // no path was returned twice
  names.sort();
  EXPECT_EQ(Entries(folder), names);
  EXPECT_TRUE(names.contains(QStringLiteral("KOVA07-20261213-230322.csv")));
  EXPECT_TRUE(names.contains(QStringLiteral("KOVA07-20261213-230322-50.csv")));
}

// Documents in a folder shared as /tmp is: another account may have made a
// folder on the way, or a link to a folder of its own. The copy never goes
// there; it goes to the person's own folder, and the text says where and why.
TEST_F(Kept, AFolderOrLinkOfAnotherAccountOnTheWayIsNeverWrittenInto) {
  if (::geteuid() != 0) GTEST_SKIP() << "another account's folder needs root to make";
  ASSERT_EQ(::chmod(dir.path().toLocal8Bit().constData(), 01777), 0);
  const QString target = dir.filePath(QStringLiteral("target"));
  const QString id = QDir(root).filePath(QStringLiteral("07"));
  auto own = [](const QString& path, uid_t owner) {
    ASSERT_EQ(::lchown(path.toLocal8Bit().constData(), owner, owner), 0) << path.toStdString();
  };
  const uid_t me = ::geteuid();
  // At `at`: a link that `linkOwner` made to `target`, a folder of
  // `folderOwner`; without a link owner, a folder of `folderOwner` itself.
  const struct Case {
    const char* what;
    QString at;
    std::optional<uid_t> linkOwner;
    uid_t folderOwner;
    kova::FileFault fault;
  } cases[] = {
      {"KOVA-VIEW/07 their link to their folder", id, kOther, kOther, kova::FileFault::ForeignLink},
      {"KOVA-VIEW/07 their link to a folder of the person's", id, kOther, me, kova::FileFault::ForeignLink},
      {"KOVA-VIEW/07 the person's link to their folder", id, me, kOther, kova::FileFault::ForeignFolder},
      {"KOVA-VIEW/07 their folder", id, std::nullopt, kOther, kova::FileFault::ForeignFolder},
      {"KOVA-VIEW their folder", root, std::nullopt, kOther, kova::FileFault::ForeignFolder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const QString& path : {root, target, elsewhere}) QDir(path).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(c.linkOwner ? target : c.at));
    own(c.linkOwner ? target : c.at, c.folderOwner);
    if (c.linkOwner) {
      ASSERT_TRUE(QDir().mkpath(root));
      ASSERT_TRUE(QFile::link(target, c.at));
      own(c.at, *c.linkOwner);
    }
    const kova::KeptFile kept =
        kova::KeepRecordingFile(QStringLiteral("07"), kova::KeptKind::Download, {"data"}, {}, when);
    EXPECT_EQ(kept.refused.fault, c.fault);
    EXPECT_EQ(kept.refusedFolder, c.at);
    EXPECT_EQ(kept.path, QDir(elsewhere).filePath(QStringLiteral("07/KOVA07-20261213-230322.csv")));
    EXPECT_EQ(Read(kept.path), "data\r\n");
    EXPECT_TRUE(Entries(target).isEmpty());
    const QString told = kova::KeptElsewhereText(kept);
    EXPECT_TRUE(told.contains(QStringLiteral("「%1」").arg(c.at)) &&
                told.contains(QStringLiteral("「%1」").arg(kept.path)))
        << told.toStdString();
  }
}

// A link the person made (the folder moved to another disk) is followed.
TEST_F(Kept, ALinkOfThePersonsOwnIsFollowed) {
  const QString moved = dir.filePath(QStringLiteral("other-disk"));
  ASSERT_TRUE(QDir().mkpath(moved));
  ASSERT_TRUE(QFile::link(moved, root));
  const kova::KeptFile kept =
      kova::KeepRecordingFile(QStringLiteral("07"), kova::KeptKind::Capture, {"a"}, {"b"}, when);
  EXPECT_FALSE(kept.Elsewhere());
  EXPECT_TRUE(kova::KeptElsewhereText(kept).isEmpty());
  EXPECT_EQ(Read(QDir(moved).filePath(QStringLiteral("07/KOVA07-online-20261213-230322.csv"))), "a\r\nb\r\n");
}

// Where neither folder can take the recording, the error names both.
TEST_F(Kept, NeitherFolderTakingItIsAnErrorNamingBoth) {
  for (const QString& blocked : {root, elsewhere}) {
    QFile f(blocked);  // a file where the folder belongs
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  try {
    kova::KeepRecording(QStringLiteral("07"), kova::KeptKind::Download, {"data"});
    FAIL() << "kept";
  } catch (const KovaError& e) {
    const QString text = QString::fromUtf8(e.what());
    EXPECT_TRUE(text.contains(root) && text.contains(elsewhere)) << text.toStdString();
  }
}

// An output is its input when it is the same file under any name.
TEST(OutputAndInput, TheSameFileByIdentityNotByName) {
  QTemporaryDir dir;
  const QString input = dir.filePath(QStringLiteral("d.csv"));
  QFile f(input);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  ASSERT_TRUE(QFile::link(input, dir.filePath(QStringLiteral("link.csv"))));
  ASSERT_EQ(::link(input.toLocal8Bit().constData(), dir.filePath(QStringLiteral("hard.csv")).toLocal8Bit().constData()),
            0);
  QFile other(dir.filePath(QStringLiteral("other.csv")));
  ASSERT_TRUE(other.open(QIODevice::WriteOnly));
  const std::vector<std::string> inputs{dir.filePath(QStringLiteral("x.csv")).toStdString(), input.toStdString()};
  const struct {
    const char* output;
    bool isInput;
  } cases[] = {{"d.csv", true},    {"./d.csv", true},    {"link.csv", true},
               {"hard.csv", true}, {"other.csv", false}, {"new.pdf", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    const std::optional<QString> found = kova::InputReplacedBy(dir.filePath(QString::fromUtf8(c.output)), inputs);
    EXPECT_EQ(found.value_or(QString()), c.isInput ? input : QString());
  }
}

// Control characters are shown as escapes; the program's own line feeds and
// tabs stay where asked; what JSON escapes itself stays valid JSON.
TEST(TerminalText, ControlCharactersAreShownNeverSent) {
  const struct {
    QString text;
    kova::LineLayout layout;
    QString shown;
  } cases[] = {
      {QStringLiteral("ACC \x1b]0;owned\x07 3-axis"), kova::LineLayout::Kept,
       QStringLiteral("ACC \\u001b]0;owned\\u0007 3-axis")},
      {QStringLiteral("a\r\nb\tc"), kova::LineLayout::Kept, QStringLiteral("a\\u000d\nb\tc")},
      {QStringLiteral("a\nb\tc"), kova::LineLayout::Escaped, QStringLiteral("a\\u000ab\\u0009c")},
      {QString(QChar(0x9b)) + QStringLiteral("2J") + QChar(0x7f), kova::LineLayout::Kept,
       QStringLiteral("\\u009b2J\\u007f")},
      {QStringLiteral("受信 ~ \u00a0é"), kova::LineLayout::Escaped, QStringLiteral("受信 ~ \u00a0é")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kova::TerminalText(c.text, c.layout), c.shown) << c.text.toStdString();
    EXPECT_EQ(kova::TerminalUtf8(c.text.toUtf8(), c.layout), c.shown.toUtf8()) << c.text.toStdString();
  }

  QJsonObject o;
  o[QStringLiteral("information")] = QStringLiteral("\x1b[2J") + QChar(0x9b) + QChar(0x7f) + QStringLiteral("\n");
  const QString shown = kova::TerminalText(QString::fromUtf8(QJsonDocument(o).toJson()), kova::LineLayout::Kept);
  for (const QChar ch : shown) EXPECT_TRUE(ch == QLatin1Char('\n') || !kova::IsControlCharacter(ch.unicode()));
  EXPECT_EQ(QJsonDocument::fromJson(shown.toUtf8()).object(), o);
  EXPECT_EQ(kova::TerminalUtf8(QJsonDocument(o).toJson(), kova::LineLayout::Kept), shown.toUtf8());

  EXPECT_EQ(kova::TerminalBytes("KOVA\x1b[2J\r\n\x93\xfa\x96\x7b\x7f\t"), "KOVA\\x1b[2J\r\n\x93\xfa\x96\x7b\\x7f\t");
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
