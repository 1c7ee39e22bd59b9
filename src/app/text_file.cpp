#include "app/text_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>

#include "app/errors.h"

namespace kova {

namespace {

constexpr size_t kReadBlock = size_t{1} << 20;

// Where the text may end when the byte bound cut it: after the last line end
// within the bound, or at the bound itself when there is none.
size_t CutAtLineEnd(const std::string& bytes, size_t bound) {
  for (size_t k = std::min(bound, bytes.size()); k > 0; --k) {
    const char c = bytes[k - 1];
    if (c == '\n' || c == '\r') return k;
  }
  return std::min(bound, bytes.size());
}

}  // namespace

TextHead ReadTextHead(const QString& path, TextReadBound bound) {
  const QString shown = QDir::toNativeSeparators(path);
  // Checked before opening: opening a FIFO waits for a writer.
  const QFileInfo info(path);
  if (info.exists() && !info.isFile()) {
    throw KovaError(QStringLiteral("「%1」は通常のファイルではないため開けません").arg(shown));
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw KovaError(QStringLiteral("ファイル「%1」を開けません。%2").arg(shown, file.errorString()));
  }

  TextHead head;
  std::string& buf = head.bytes;
  buf.reserve(static_cast<size_t>(std::clamp<qint64>(file.size(), 0, static_cast<qint64>(bound.bytes))) + 1);
  size_t scanned = 0;  // line ends are counted up to here
  int ends = 0;
  bool eof = false;
  auto readMore = [&](size_t want) {
    const size_t old = buf.size();
    buf.resize(old + want);
    const qint64 n = file.read(buf.data() + old, static_cast<qint64>(want));
    if (n < 0) {
      throw KovaError(QStringLiteral("ファイル「%1」を読み込めません。%2").arg(shown, file.errorString()));
    }
    buf.resize(old + static_cast<size_t>(n));
    return n > 0;
  };

  // One byte past the byte bound tells whether the file goes on.
  while (buf.size() <= bound.bytes && ends < bound.lines) {
    if (!readMore(std::min(kReadBlock, bound.bytes + 1 - buf.size()))) {
      eof = true;
    }
    while (scanned < buf.size() && ends < bound.lines) {
      const char c = buf[scanned];
      if (c == '\r' && scanned + 1 == buf.size() && !eof) break;  // LF may follow in the next block
      ++scanned;
      if (c == '\n' || c == '\r') {
        if (c == '\r' && scanned < buf.size() && buf[scanned] == '\n') ++scanned;
        ++ends;
      }
    }
    if (eof) break;
  }

  if (ends >= bound.lines) {
    head.cut = scanned < buf.size() || (!eof && readMore(1));
    buf.resize(scanned);
  } else if (buf.size() > bound.bytes) {
    head.cut = true;
    buf.resize(CutAtLineEnd(buf, bound.bytes));
  }
  head.fileSize = file.size();
  return head;
}

void SaveLines(const QString& path, const std::vector<std::string>& lines) {
  QSaveFile file(path);
  const QString shown = QDir::toNativeSeparators(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
    throw KovaError(QStringLiteral("ファイル「%1」を作成できません。%2").arg(shown, file.errorString()));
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
    throw KovaError(QStringLiteral("ファイル「%1」に書き込めません。%2").arg(shown, reason));
  }
}

}  // namespace kova
