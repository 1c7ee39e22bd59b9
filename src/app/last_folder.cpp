/*
 * Keeps the folder of the last chosen file in the settings under one key, and builds a dialog's
 * start path from it and a preset name. LastFolder returns empty for a kept folder that no longer
 * exists, so callers fall back to DefaultFolder.
 */
#include "app/last_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace kova {
namespace {
const QString kKey = QStringLiteral("FileDialogs/LastFolder");
}

QString LastFolder(const QSettings& settings) {
  const QString folder = settings.value(kKey).toString();
  return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

void RememberFolderOf(QSettings& settings, const QString& chosenFile) {
  settings.setValue(kKey, QFileInfo(chosenFile).absolutePath());
}

QString DefaultFolder() {
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

QString DialogStartPath(const QString& preset, const QString& folder) {
  if (preset.isEmpty()) return folder;
  // A preset containing any separator, once native separators become '/', is taken to carry its
  // own folder and is used unchanged.
  if (QDir::fromNativeSeparators(preset).contains(QLatin1Char('/'))) return preset;
  return QDir(folder).filePath(preset);
}

}  // namespace kova
