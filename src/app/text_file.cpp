#include "app/text_file.h"

#include <QDir>
#include <QSaveFile>

#include "app/errors.h"

namespace kova {

void SaveLines(const QString& path, const std::vector<std::string>& lines) {
  QSaveFile file(path);
  const QString shown = QDir::toNativeSeparators(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
    throw KovaError(QStringLiteral("Cannot create file \"%1\". %2").arg(shown, file.errorString()));
  }
  // One buffer, written unbuffered: the lines are small and the file is written whole.
  size_t total = 0;
  for (const auto& l : lines) total += l.size() + 2;
  std::string bytes;
  bytes.reserve(total);
  for (const auto& l : lines) {
    bytes += l;
    bytes += "\r\n";
  }
  // A short write (a disk filling up) reports no error of its own; writing
  // the rest brings out the system's reason.
  const char* next = bytes.data();
  qint64 left = static_cast<qint64>(bytes.size());
  while (left > 0) {
    const qint64 n = file.write(next, left);
    if (n <= 0) break;
    next += n;
    left -= n;
  }
  if (left > 0 || !file.commit()) {
    const QString reason = file.errorString();
    file.cancelWriting();
    throw KovaError(QStringLiteral("Cannot write file \"%1\". %2").arg(shown, reason));
  }
}

}  // namespace kova
