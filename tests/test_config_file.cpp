// The configuration file "SAV": the proposed name, the shared save dialog's
// settings, the bytes written, and a target that cannot be written.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>

#include "support/app_fixture.h"

namespace {

std::string FileBytes(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return "<missing>";
  const QByteArray b = f.readAll();
  return std::string(b.constData(), static_cast<size_t>(b.size()));
}

void WriteBytes(const QString& path, const std::string& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

class ConfigFile : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    ASSERT_TRUE(dir.isValid());
    Start();
  }
  QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
  void SetMemo(const std::vector<std::string>& lines) {
    Form1->Memo1->Clear();
    for (const auto& l : lines) Form1->Memo1->Add(l);
  }

  QTemporaryDir dir;
};

// "記録開始 23.4℃" in code page 932.
const std::string kJapanese = "\x8b\x4c\x98\x5e\x8a\x4a\x8e\x6e 23.4\x81\x8e";

}  // namespace

TEST_F(ConfigFile, ProposedNameOverwritePromptAndTheFilterTheDialogLastHeld) {
  // Before any status reply; the operator cancels: nothing is written.
  SetMemo({"@B=bzr 0"});
  Form1->Button27->click();
  ASSERT_EQ(ui.saveRequests.size(), 1u);
  EXPECT_EQ(ui.saveRequests[0].fileName, QStringLiteral("Config-kova00.txt"));
  EXPECT_TRUE(ui.saveRequests[0].overwritePrompt);
  EXPECT_EQ(ui.saveRequests[0].filter, QString());
  EXPECT_EQ(ui.saveRequests[0].defaultExt, QString());
  EXPECT_TRUE(QDir(dir.path()).isEmpty());

  // After a CSV save the dialog still offers the CSV filter.
  Form1->Session->SetValue(kova::Shown::DeviceId, QStringLiteral("07"));
  ui.saveAnswers = {Path("data.csv"), Path("Config-kova07.txt")};
  Form1->Button6->click();  // "保存"
  Form1->Button27->click();
  ASSERT_EQ(ui.saveRequests.size(), 3u);
  EXPECT_EQ(ui.saveRequests[2].fileName, QStringLiteral("Config-kova07.txt"));
  // The data file's own type, without the further types its dialog offers beside it.
  EXPECT_TRUE(ui.saveRequests[1].filter.startsWith(ui.saveRequests[2].filter + QLatin1Char('|')));
  EXPECT_EQ(ui.saveRequests[2].filter, QStringLiteral("CSV files (*.csv)|*.CSV"));
  EXPECT_TRUE(ui.saveRequests[2].overwritePrompt);
  EXPECT_EQ(FileBytes(Path("Config-kova07.txt")), "@B=bzr 0\r\n");
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(ConfigFile, EveryLineWithCrLfAsHeldAndAnEmptyMemoGivesAnEmptyFile) {
  const QString path = Path("Config-kova00.txt");
  WriteBytes(path, std::string(200, 'x'));  // a longer earlier file is replaced whole
  SetMemo({"TKS-300 Ver 1.23", "@K KOVA0001", kJapanese, "", "@Y=2010"});
  ui.saveAnswers = {path};
  Form1->Button27->click();
  EXPECT_EQ(FileBytes(path), "TKS-300 Ver 1.23\r\n@K KOVA0001\r\n" + kJapanese + "\r\n\r\n@Y=2010\r\n");

  SetMemo({});
  ui.saveAnswers = {path};
  Form1->Button27->click();
  EXPECT_EQ(FileBytes(path), "");
  EXPECT_TRUE(QFile::exists(path));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Config-kova00.txt")});
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(ConfigFile, ReadOnlyTargetKeepsTheEarlierFileAndShowsTheFileError) {
  const QString path = Path("Config-kova00.txt");
  WriteBytes(path, "earlier\r\n");
  const std::string folder = dir.path().toStdString();
  bool mounted = false;
  if (::geteuid() == 0) {
    // Root writes through permission bits: make the folder a read-only mount
    // in a mount namespace of this process.
    ASSERT_EQ(::unshare(CLONE_NEWNS), 0) << std::strerror(errno);
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << std::strerror(errno);
    ASSERT_EQ(::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
    mounted = true;
    ASSERT_EQ(::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);
  } else {
    ASSERT_EQ(::chmod(path.toLocal8Bit().constData(), 0444), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  }

  SetMemo({"@B=bzr 0"});
  ui.saveAnswers = {path};
  Form1->Button27->click();  // through the handler runner, as a click does
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].icon, MsgIcon::Stop);
  EXPECT_TRUE(ui.messages[0].text.startsWith(QStringLiteral("ファイル「%1」を作成できません。").arg(path)))
      << ui.messages[0].text.toStdString();
  EXPECT_EQ(FileBytes(path), "earlier\r\n");
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Config-kova00.txt")});

  if (mounted) {
    ::umount2(folder.c_str(), MNT_DETACH);
  } else {
    ::chmod(folder.c_str(), 0755);
  }
}
