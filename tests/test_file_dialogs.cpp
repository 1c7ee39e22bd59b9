// The file dialogs start in the folder used last, kept between runs in the
// program's settings; a preset name without a folder goes there.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPixmap>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <cstdlib>

#include "app/last_folder.h"
#include "app/ui_seam.h"

namespace {

// Settings of this test only, in a temporary folder.
class FileDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root.isValid());
    QCoreApplication::setOrganizationName(QStringLiteral("KOVA-VIEW"));
    QCoreApplication::setApplicationName(QStringLiteral("KOVA-VIEW"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, root.filePath(QStringLiteral("settings")));
    for (const char* name : {"a", "b", "c"}) ASSERT_TRUE(QDir(root.path()).mkpath(QString::fromLatin1(name)));
  }
  QString Folder(const char* name) const { return root.filePath(QString::fromLatin1(name)); }

  // Runs a real dialog: `look` sees it open, then the person picks `pick`
  // (or cancels when it is empty).
  std::optional<QString> Run(std::function<std::optional<QString>()> open, std::function<void(QFileDialog&)> look,
                             const QString& pick) {
    QTimer::singleShot(0, [&] {
      auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(d, nullptr);
      look(*d);
      if (pick.isEmpty()) {
        d->reject();
      } else {
        d->selectFile(pick);
        static_cast<QDialog*>(d)->accept();  // as the button does
      }
    });
    return open();
  }

  QTemporaryDir root;
};

}  // namespace

TEST(DialogStartPath, BarePresetGoesIntoTheFolder) {
  struct Case {
    const char* preset;
    const char* start;
  } cases[] = {
      {"KOVA12", "/data/kova/KOVA12"},
      {"Config-kova12.txt", "/data/kova/Config-kova12.txt"},
      {"/home/u/old/KOVA12.csv", "/home/u/old/KOVA12.csv"},  // carries a folder: as it is
      {"", "/data/kova"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kova::DialogStartPath(QString::fromUtf8(c.preset), QStringLiteral("/data/kova")),
              QString::fromUtf8(c.start))
        << c.preset;
  }
}

TEST_F(FileDialogs, FolderIsKeptBetweenRunsWhileItExists) {
  {
    QSettings settings;
    EXPECT_TRUE(kova::LastFolder(settings).isEmpty());
    kova::RememberFolderOf(settings, Folder("a") + QStringLiteral("/KOVA12.csv"));
  }
  QSettings nextRun;
  EXPECT_EQ(kova::LastFolder(nextRun), Folder("a"));
  ASSERT_TRUE(QDir(Folder("a")).removeRecursively());
  EXPECT_TRUE(kova::LastFolder(nextRun).isEmpty());  // gone: the dialogs start in the default folder
}

// Through the real dialogs: the save dialog starts where the last file was
// opened, with its preset name there; the open dialog starts where the last
// file was saved; a cancel keeps the folder.
TEST_F(FileDialogs, SaveAndOpenStartInTheFolderUsedLast) {
  {
    QSettings settings;
    kova::RememberFolderOf(settings, Folder("a") + QStringLiteral("/old.csv"));
  }
  FileDialogRequest save;
  save.fileName = QStringLiteral("KOVA12");
  save.filter = QStringLiteral("CSV files (*.csv)|*.CSV");
  save.overwritePrompt = true;
  const std::optional<QString> saved = Run(
      [&] { return QtDialogs().SaveFile(save); },
      [&](QFileDialog& d) {
        EXPECT_EQ(d.directory().absolutePath(), Folder("a"));
        EXPECT_EQ(d.selectedFiles().value(0), Folder("a") + QStringLiteral("/KOVA12"));
      },
      Folder("b") + QStringLiteral("/KOVA12.csv"));
  EXPECT_EQ(saved, Folder("b") + QStringLiteral("/KOVA12.csv"));

  FileDialogRequest open;
  open.filter = QStringLiteral("text|*.csv");
  open.defaultExt = QStringLiteral("csv");
  Run([&] { return QtDialogs().OpenFile(open); },
      [&](QFileDialog& d) { EXPECT_EQ(d.directory().absolutePath(), Folder("b")); }, QString());
  EXPECT_EQ(kova::LastFolder(QSettings()), Folder("b"));

  // A preset with a folder of its own (the file chosen last) starts there.
  open.fileName = Folder("c") + QStringLiteral("/x.csv");
  Run([&] { return QtDialogs().OpenFile(open); },
      [&](QFileDialog& d) { EXPECT_EQ(d.directory().absolutePath(), Folder("c")); }, QString());

  // A start folder asked for wins over the folder used last; the places
  // asked for (those that exist) are in the side bar.
  open.fileName.clear();
  open.startFolder = Folder("a");
  open.places = {Folder("c"), Folder("c") + QStringLiteral("/missing")};
  Run([&] { return QtDialogs().OpenFile(open); },
      [&](QFileDialog& d) {
        EXPECT_EQ(d.directory().absolutePath(), Folder("a"));
        EXPECT_TRUE(d.sidebarUrls().contains(QUrl::fromLocalFile(Folder("c"))));
        EXPECT_FALSE(d.sidebarUrls().contains(QUrl::fromLocalFile(Folder("c") + QStringLiteral("/missing"))));
      },
      QString());
}

// The save dialog's types: the first is selected when it opens, and the type
// the person leaves selected comes back with the name.
TEST_F(FileDialogs, TheSaveDialogTellsTheTypeChosen) {
  FileDialogRequest save;
  save.fileName = QStringLiteral("KOVA12");
  save.filter = QStringLiteral("CSV files (*.csv)|*.CSV|Analysis CSV, UTF-8 (*.csv)|*.csv|PDF report (*.pdf)|*.pdf");
  save.startFolder = Folder("a");
  for (const int type : {0, 1, 2}) {
    std::optional<UiSeam::SavedFile> saved;
    QTimer::singleShot(0, [&] {
      auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(d, nullptr);
      ASSERT_EQ(d->nameFilters().size(), 3);
      EXPECT_EQ(d->selectedNameFilter(), d->nameFilters()[0]);
      if (const char* shot = std::getenv("KOVA_DIALOG_SHOT"); shot && type == 0) d->grab().save(QString::fromUtf8(shot));
      d->selectNameFilter(d->nameFilters()[type]);
      d->selectFile(Folder("a") + QStringLiteral("/trip"));
      static_cast<QDialog*>(d)->accept();
    });
    saved = QtDialogs().SaveFileOfType(save);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->type, type);
    EXPECT_EQ(QFileInfo(saved->path).fileName(), QStringLiteral("trip"));
  }
}
