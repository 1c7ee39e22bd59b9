#include "base/kept_recordings.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "base/errors.h"
#include "base/text_file.h"

namespace kova {
namespace {

QString& RootForTests() {
  static QString root;
  return root;
}

}  // namespace

QString FileNameId(const QString& deviceId) {
  QString id;
  for (const QChar c : deviceId.trimmed()) {
    const bool plain =
        (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
        (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || c == QLatin1Char('-') || c == QLatin1Char('_');
    id += plain ? c : QLatin1Char('_');
  }
  return id.isEmpty() ? QStringLiteral("unknown") : id;
}

QString KeptRoot() {
  if (!RootForTests().isEmpty()) return RootForTests();
  QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (documents.isEmpty()) documents = QDir::homePath();
  return QDir(documents).filePath(QStringLiteral("KOVA-VIEW"));
}

void SetKeptRootForTests(const QString& root) { RootForTests() = root; }

QString KeptFilePath(const QString& deviceId, KeptKind kind, const QDateTime& when) {
  const QString id = FileNameId(deviceId);
  const QDir folder(QDir(KeptRoot()).filePath(id));
  const QString stem = QStringLiteral("KOVA") + id +
                       (kind == KeptKind::Capture ? QStringLiteral("-online-") : QStringLiteral("-")) +
                       when.toString(QStringLiteral("yyyyMMdd-HHmmss"));
  const QString ext = kind == KeptKind::UndecodedRecords ? QStringLiteral("-records.txt") : QStringLiteral(".csv");
  QString path = folder.filePath(stem + ext);
  for (int n = 2; QFileInfo::exists(path) || QFileInfo(path).isSymLink(); ++n) {
    path = folder.filePath(stem + QStringLiteral("-%1").arg(n) + ext);
  }
  return path;
}

QString KeepRecording(const QString& deviceId, KeptKind kind, const std::vector<std::string>& lines,
                      const std::vector<std::string>& more) {
  const QString path = KeptFilePath(deviceId, kind, QDateTime::currentDateTime());
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
    throw KovaError(QStringLiteral("フォルダー「%1」を作成できません")
                        .arg(QDir::toNativeSeparators(QFileInfo(path).absolutePath())));
  }
  if (more.empty()) {
    SaveLines(path, lines);
  } else {
    std::vector<std::string> all;
    all.reserve(lines.size() + more.size());
    all.insert(all.end(), lines.begin(), lines.end());
    all.insert(all.end(), more.begin(), more.end());
    SaveLines(path, all);
  }
  return path;
}

}  // namespace kova
