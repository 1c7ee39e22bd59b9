// The save button: the save dialog's request, the ".csv" rule, the bytes of
// the written file, and failing writes that must leave an earlier file whole.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/text_file.h"
#include "support/emulator_app.h"
#include "viewer/graph_data.h"

namespace {

std::string ReadAll(const QString& path) {
  std::ifstream in(path.toStdString(), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const QString& path, const std::string& bytes) {
  std::ofstream out(path.toStdString(), std::ios::binary);
  out << bytes;
}

// The bytes "保存" writes for the data area of the fixture.
const std::string kSaved =
    "Start Year=2010 @1G=10\r\ndate time,x(G),y(G),z(G),temperature(C)\r\n"
    "2010/01/01 00:00:00.000,  1,  2,  3, 25.0\r\n";

QStringList Entries(const QString& dir) {
  return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// A program without a logger, its reply area filled by the test.
class DataFile : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    Start();
    Form1->Memo1->Clear();
    Form1->Memo1->Add("Start Year=2010 @1G=10");
    Form1->Memo1->Add("date time,x(G),y(G),z(G),temperature(C)");
    Form1->Memo1->Add("2010/01/01 00:00:00.000,  1,  2,  3, 25.0");
    ASSERT_TRUE(dir.isValid());
  }

  // Presses "保存" with the operator answering `answer` (nullopt: cancel).
  void Save(std::optional<QString> answer) {
    ui.saveAnswers.push_back(std::move(answer));
    Form1->Button6->click();
  }

  QTemporaryDir dir;
};

}  // namespace

TEST_F(DataFile, AsksWithThePresetNameAndAppendsCsvOnlyToANameWithoutAPoint) {
  Form1->Session->SetValue(kova::Shown::DeviceId, QStringLiteral("042"));
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("run.2")));
  struct Case {
    QString chosen;
    QString written;
  } cases[] = {
      {QStringLiteral("/data"), QStringLiteral("/data.csv")},
      {QStringLiteral("/data.txt"), QStringLiteral("/data.txt")},
      {QStringLiteral("/data."), QStringLiteral("/data.")},
      {QStringLiteral("/run.2/data"), QStringLiteral("/run.2/data")},  // the point of the folder counts
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen.toStdString());
    ui.saveRequests.clear();
    Save(dir.path() + c.chosen);
    ASSERT_EQ(ui.saveRequests.size(), 1u);
    const FileDialogRequest& r = ui.saveRequests[0];
    EXPECT_EQ(r.fileName, QStringLiteral("KOVA042"));
    // The data file first (the type the dialog starts with), then the analysis CSV and the report.
    EXPECT_EQ(r.filter, QStringLiteral("CSV files (*.csv)|*.CSV|Analysis CSV, UTF-8 (*.csv)|*.csv|PDF report (*.pdf)|*.pdf"));
    EXPECT_EQ(Form1->SaveDialog1.Filter, QStringLiteral("CSV files (*.csv)|*.CSV"));
    EXPECT_TRUE(r.overwritePrompt);
    EXPECT_FALSE(r.fileMustExist);
    EXPECT_TRUE(QFile::exists(dir.path() + c.written));
    EXPECT_EQ(Form1->SaveDialog1.FileName, dir.path() + c.written);
  }
  EXPECT_FALSE(QFile::exists(dir.path() + QStringLiteral("/run.2/data.csv")));
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_TRUE(ui.questions.empty());  // no file of the names was there
}

// The dialog asks about the name chosen; when ".csv" is added to it, an
// earlier file of the name written is replaced only after a yes (No is the
// default button). A name that already has its point was the dialog's to ask about.
TEST_F(DataFile, AnEarlierFileOfTheNameWithCsvAddedIsReplacedOnlyAfterAYes) {
  const QString path = dir.path() + QStringLiteral("/KOVA001.csv");
  const std::string earlier = "Start Year=2009\r\nearlier KOVA001\r\n";
  struct Case {
    const char* what;
    QString chosen;
    std::optional<bool> answer;  // nullopt: no question
    bool replaced;
  } cases[] = {
      {"no", dir.path() + QStringLiteral("/KOVA001"), false, false},
      {"yes", dir.path() + QStringLiteral("/KOVA001"), true, true},
      {"the name the dialog asked about", path, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteAll(path, earlier);
    ui.questions.clear();
    ui.questionAnswers.clear();
    if (c.answer) ui.questionAnswers.push_back(*c.answer);
    Save(c.chosen);
    if (c.answer) {
      EXPECT_EQ(ui.questions,
                std::vector<QString>{QStringLiteral("ファイル「%1」は既にあります。\n置き換えますか？").arg(path)});
    } else {
      EXPECT_TRUE(ui.questions.empty());
    }
    EXPECT_EQ(ReadAll(path), c.replaced ? kSaved : earlier);
    EXPECT_EQ(Entries(dir.path()), QStringList{QStringLiteral("KOVA001.csv")});
    EXPECT_TRUE(ui.messages.empty());
  }
}

// A symbolic link at the chosen name is replaced by the file, never written
// through. In a shared folder such as /tmp another user may have put one
// there: it is refused and nothing is written anywhere.
class LinkAtTheName : public DataFile {
 protected:
  // Saves over a link to an earlier file, owned by `owner`, in a folder shared as /tmp is.
  void SaveOverLink(uid_t owner) {
    ASSERT_EQ(::chmod(dir.path().toLocal8Bit().constData(), 01777), 0);
    WriteAll(target, "precious\r\n");
    ASSERT_EQ(::symlink(target.toLocal8Bit().constData(), link.toLocal8Bit().constData()), 0);
    ASSERT_EQ(::lchown(link.toLocal8Bit().constData(), owner, owner), 0);
    Save(link);
    EXPECT_EQ(ReadAll(target), "precious\r\n");
    EXPECT_EQ(Entries(dir.path()), (QStringList{QStringLiteral("KOVA001.csv"), QStringLiteral("victim.csv")}));
  }
  const QString target = dir.path() + QStringLiteral("/victim.csv");
  const QString link = dir.path() + QStringLiteral("/KOVA001.csv");
};

TEST_F(LinkAtTheName, OfThisUserIsReplacedByTheFile) {
  SaveOverLink(::geteuid());
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_FALSE(QFileInfo(link).isSymLink());
  EXPECT_EQ(ReadAll(link), kSaved);
}

TEST_F(LinkAtTheName, OfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "a link of another user needs root to make";
  SaveOverLink(65534);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, QStringLiteral("「%1」はほかのユーザーのシンボリックリンクなので、保存しませんでした。"
                                                "別の名前か別のフォルダーに保存してください.")
                                     .arg(link));
  EXPECT_EQ(ui.messages[0].icon, MsgIcon::Stop);
  EXPECT_TRUE(QFileInfo(link).isSymLink());
}

TEST_F(DataFile, ReplacesAnExistingFileWhole) {
  const QString path = dir.path() + QStringLiteral("/data.csv");
  WriteAll(path, std::string(5000, 'x'));  // longer than the new contents
  ASSERT_EQ(::chmod(path.toLocal8Bit().constData(), 0640), 0);
  Save(path);
  EXPECT_EQ(ReadAll(path), kSaved);
  struct stat kept {};
  ASSERT_EQ(::stat(path.toLocal8Bit().constData(), &kept), 0);
  EXPECT_EQ(kept.st_mode & 0777, 0640u);  // an earlier file's permissions are kept
  EXPECT_EQ(Entries(dir.path()), QStringList{QStringLiteral("data.csv")});  // no temporary file left behind
  // A new file gets the usual permissions, not those of a private temporary file.
  const QString fresh = dir.path() + QStringLiteral("/fresh.csv");
  Save(fresh);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat(fresh.toLocal8Bit().constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

// A file that "FILE" read only in part (more lines than the program reads)
// never replaces itself, and saving its beginning elsewhere says what it is.
// Once the data area changes, it saves as any other.
TEST_F(DataFile, TheBeginningOfACutFileNeverReplacesIt) {
  const QString big = dir.path() + QStringLiteral("/big.csv");
  std::string text = "Start Year=2010 @1G=10\r\n";
  for (int i = 0; i < kova::kDataFileMaxLines; ++i) text += "2010/01/01 00:00:00.000,  1,  2,  3, 25.0\r\n";
  WriteAll(big, text);
  ui.openAnswers.push_back(big);
  Form1->Button11->click();
  ASSERT_EQ(Form1->Memo1->Count(), kova::kDataFileMaxLines);
  ui.messages.clear();

  Save(big);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text,
            QStringLiteral("データはファイル「%1」の先頭部分だけなので、そのファイルには上書きしません.").arg(big));
  EXPECT_TRUE(ReadAll(big) == text);

  const QString head = dir.path() + QStringLiteral("/head.csv");
  Save(head);
  ASSERT_EQ(ui.messages.size(), 2u);
  EXPECT_EQ(ui.messages[1].text,
            QStringLiteral("データはファイル「%1」の先頭部分だけです。読み込んだ 150000 行を保存します。").arg(big));
  EXPECT_TRUE(ReadAll(head) == text.substr(0, text.size() - 43));  // without the last line

  Form1->Memo1->Add("more");
  Save(big);
  EXPECT_EQ(ui.messages.size(), 2u);
  EXPECT_EQ(ReadAll(big).size(), text.size() - 43 + 6);
}

// A write that fails leaves the earlier file as it was and reports the file
// error in the exception box; the reply area stays as it is.
TEST_F(DataFile, AFailedWriteLeavesTheEarlierFileWhole) {
  const bool root = ::geteuid() == 0;
  // Root ignores permissions: a read-only mount stands in for a read-only
  // folder, and a 16 KiB file system for a full disk, both in a private
  // mount namespace of this thread.
  const bool canMount =
      root && ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  if (root && !canMount) GTEST_SKIP() << "no private mount namespace: " << std::strerror(errno);

  const std::string earlier = "Start Year=2009\r\nearlier contents\r\n";
  // Enough lines that the new contents cannot fit in 16 KiB.
  for (int i = 0; i < 2000; ++i) Form1->Memo1->Add("2010/01/01 00:00:00.000,  1,  2,  3, 25.0");
  const std::vector<std::string> memoBefore = Form1->Memo1->Lines();

  struct Case {
    const char* name;
    const char* expectedError;  // %1: the file; the cause follows
  };
  std::vector<Case> cases = {
      {"read-only folder", canMount ? "ファイル「%1」を作成できません。読み取り専用のドライブです."
                                    : "ファイル「%1」を作成できません。アクセスが許可されていません."}};
  if (canMount) cases.push_back({"full disk", "ファイル「%1」に書き込めません。ディスクの空き容量が足りません."});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString folder = dir.path() + QLatin1Char('/') + QString::fromLatin1(c.name).replace(' ', '_');
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray native = folder.toLocal8Bit();
    const QString path = folder + QStringLiteral("/data.csv");
    if (canMount) {
      const char* opts = std::string(c.name) == "full disk" ? "size=16k" : "size=1m";
      ASSERT_EQ(::mount("tmpfs", native.constData(), "tmpfs", 0, opts), 0) << std::strerror(errno);
    }
    WriteAll(path, earlier);
    if (std::string(c.name) == "read-only folder") {
      if (canMount) {
        ASSERT_EQ(::mount(nullptr, native.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
            << std::strerror(errno);
      } else {
        ASSERT_EQ(::chmod(native.constData(), 0555), 0);
      }
    }
    ui.messages.clear();
    Save(path);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].icon, MsgIcon::Stop);
    EXPECT_EQ(ui.messages[0].text, QString::fromUtf8(c.expectedError).arg(path));
    EXPECT_EQ(ReadAll(path), earlier);
    EXPECT_EQ(Entries(folder), QStringList{QStringLiteral("data.csv")});
    EXPECT_EQ(Form1->Memo1->Lines(), memoBefore);
    if (canMount) {
      ::umount2(native.constData(), MNT_DETACH);
    } else {
      ::chmod(native.constData(), 0755);
    }
  }
}

// The system's causes in the messages' own words, for saving and loading; a
// cause the program has no words for keeps the system's text.
TEST(FileErrorTexts, KnownCausesAreSaidInJapanese) {
  struct Case {
    int error;
    const char* text;
  } cases[] = {
      {EROFS, "読み取り専用のドライブです"},
      {EACCES, "アクセスが許可されていません"},
      {EPERM, "アクセスが許可されていません"},
      {ENOSPC, "ディスクの空き容量が足りません"},
      {EDQUOT, "ディスクの使用量が上限に達しています"},
      {ENOENT, "ファイルまたはフォルダーが見つかりません"},
      {EISDIR, "その名前はフォルダーです"},
      {ENOTDIR, "パスの途中にフォルダーではないものがあります"},
      {EIO, "ディスクの読み書きでエラーが起きました"},
      {EXDEV, nullptr},  // the system's own text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const kova::FileResult r{kova::FileFaultOfSystemError(c.error), kova::FileStep::Write, std::strerror(c.error)};
    EXPECT_EQ(kova::FileFaultText(r),
              c.text ? QString::fromUtf8(c.text) : QString::fromLocal8Bit(std::strerror(c.error)));
  }
}

// Causes any user can bring about: a name on the way that is a file, and a
// name that is a folder. Nothing is left behind.
TEST_F(DataFile, TheCauseOfAFailedSaveIsToldInJapanese) {
  WriteAll(dir.path() + QStringLiteral("/plain.txt"), "x");
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.csv")));
  struct Case {
    const char* chosen;
    const char* message;  // %1: the chosen name
  } cases[] = {
      {"/plain.txt/KOVA001.csv", "ファイル「%1」を作成できません。パスの途中にフォルダーではないものがあります."},
      {"/folder.csv", "ファイル「%1」に書き込めません。その名前はフォルダーです."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    const QString chosen = dir.path() + QString::fromUtf8(c.chosen);
    ui.messages.clear();
    Save(chosen);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, QString::fromUtf8(c.message).arg(chosen));
    EXPECT_EQ(Entries(dir.path()), (QStringList{QStringLiteral("folder.csv"), QStringLiteral("plain.txt")}));
    EXPECT_EQ(ReadAll(dir.path() + QStringLiteral("/plain.txt")), "x");
  }
}

// The whole path: records downloaded from the emulated logger, one of them
// irregular, then saved; the file holds exactly the code-page-932 bytes.
class DataFileAfterDownload : public EmulatorApp {};

TEST_F(DataFileAfterDownload, HoldsTheHeadersTheMarkerAndTheMarkedLineByteForByte) {
  kova::sim::RecordPlan plan;
  plan.count = 4;
  plan.hundredths = true;
  plan.repeat_at = {2};
  plan.start = {2010, 1, 1, 12, 0, 0, 0};
  logger->WithLogger([&](kova::sim::Logger& l) { l.options().records = plan; });
  StartLinked();
  Form1->Button30->click();
  ASSERT_TRUE(WaitUntil([] { return !Form1->Session->DownloadActive() && !Form1->Session->ApdComPort1->Open(); }));

  Form1->Session->SetValue(kova::Shown::DeviceId, QStringLiteral("001"));
  QTemporaryDir dir;
  const QString chosen = dir.path() + QStringLiteral("/KOVA001");
  ui.saveAnswers.push_back(chosen);
  Form1->Button6->click();
  ASSERT_EQ(ui.saveRequests.size(), 1u);
  EXPECT_EQ(ui.saveRequests[0].fileName, QStringLiteral("KOVA001"));
  // The logger sent 102C00059CF6F6FD00, 102C00149EF8F8FD00, 102C0013A0FAFAFD00
  // (the time of the record before) and 102C0032A2FCFCFD00.
  const std::string marker = "//\x81\xABIrregular Record //";  // "//↓Irregular Record //"
  const std::string want =
      "Start Year=2010 @1G=10\r\n"
      "date time,x(G),y(G),z(G),temperature(C)\r\n"
      "2010/01/01 12:00:00.000,-100,-10,-10, -2.5\r\n"
      "2010/01/01 12:00:01.000,-98, -8, -8, -2.4\r\n" +
      marker + "\r\n" +
      "\x81"
      "010/01/01 12:00:01.000,-96, -6, -6, -2.3\r\n" +
      marker + "\r\n" + "2010/01/01 12:00:03.000,-94, -4, -4, -2.2\r\n";
  EXPECT_EQ(ReadAll(chosen + QStringLiteral(".csv")), want);
  EXPECT_EQ(ui.MessageTexts(), std::vector<QString>{QStringLiteral("時間不整合")});
}
