/*
 * Reads the head of a text file within byte and line bounds, writes lines or bytes through
 * ReplaceFileWith, and turns FileResult causes into Japanese or English texts. ReadTextHead looks
 * at the path with QFileInfo, opens the file through FileReader, and then reads blocks of at most
 * 1 MiB while counting line ends. The buffer therefore never holds more than the byte bound plus
 * one byte. SaveLines turns lines into bytes with LinesBytes, the same bytes KeepRecording keeps,
 * and SaveBytes turns a failed write into a KovaError chosen by its cause and step.
 */
#include "base/text_file.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <memory>

#include "base/errors.h"

namespace kova {

namespace {

// 1 MiB: the largest single read, so a big byte bound is still read block by block.
constexpr size_t kReadBlock = size_t{1} << 20;

// Where the text may end when the byte bound cut it: after the last line end
// within the bound, or at the bound itself when there is none.
size_t CutAtLineEnd(const std::string& bytes, size_t bound) {
  // Scans back from the bound to the byte after the last CR or LF. With "ab\ncd" and bound 4, it
  // returns 3, giving "ab\n"; with no line end it returns the bound.
  for (size_t k = std::min(bound, bytes.size()); k > 0; --k) {
    const char c = bytes[k - 1];
    if (c == '\n' || c == '\r') return k;
  }
  return std::min(bound, bytes.size());
}

}  // namespace

TextHead ReadTextHead(const QString& path, TextReadBound bound) {
  const QString shown = QDir::toNativeSeparators(path);
  const QString notRegular = QStringLiteral("「%1」は通常のファイルではないため開けません").arg(shown);
  // Looked at before opening: opening a FIFO, even without waiting, would let
  // a writer waiting on it go on into a broken pipe.
  const QFileInfo info(path);
  // A path that does not exist passes this check and fails at the open below, with the system's
  // cause.
  if (info.exists() && !info.isFile()) throw KovaError(notRegular);
  FileResult result;
  const std::unique_ptr<FileReader> file = FileReader::Open(SystemPath(path), result);
  if (!file) {
    // The opened handle is checked again, and the same message is given as for the check by path.
    if (result.fault == FileFault::NotRegular) throw KovaError(notRegular);
    throw KovaError(QStringLiteral("ファイル「%1」を開けません。%2").arg(shown, FileFaultText(result)));
  }

  TextHead head;
  std::string& buf = head.bytes;
  // Reserves min(file size, byte bound) plus the one byte that tells whether the file goes on; the
  // clamp keeps a negative size at 0.
  buf.reserve(static_cast<size_t>(std::clamp<long long>(file->Size(), 0, static_cast<long long>(bound.bytes))) + 1);
  size_t scanned = 0;  // line ends are counted up to here
  int ends = 0;
  bool eof = false;
  // Grows the buffer by `want`, reads into the new tail and shrinks it back to what arrived. It
  // returns false at end of file and raises on a read error.
  auto readMore = [&](size_t want) {
    const size_t old = buf.size();
    buf.resize(old + want);
    const long long n = file->Read(buf.data() + old, want, result);
    if (n < 0) {
      throw KovaError(QStringLiteral("ファイル「%1」を読み込めません。%2").arg(shown, FileFaultText(result)));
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
      // A CR as the last byte read may be half of a CR LF split across blocks; counting it now
      // would count the LF as a second line end later.
      if (c == '\r' && scanned + 1 == buf.size() && !eof) break;  // LF may follow in the next block
      ++scanned;
      if (c == '\n' || c == '\r') {
        // CR LF counts as a single line end.
        if (c == '\r' && scanned < buf.size() && buf[scanned] == '\n') ++scanned;
        ++ends;
      }
    }
    if (eof) break;
  }

  // At the line bound, the file counts as cut when bytes follow the last counted line or one more
  // byte can still be read. resize then drops that extra byte along with the rest.
  if (ends >= bound.lines) {
    head.cut = scanned < buf.size() || (!eof && readMore(1));
    buf.resize(scanned);
  } else if (buf.size() > bound.bytes) {
    head.cut = true;
    buf.resize(CutAtLineEnd(buf, bound.bytes));
  }
  // Taken after reading, so for a growing file it may differ from what the bytes show.
  head.fileSize = file->Size();
  return head;
}

std::string LinesBytes(const std::vector<std::string>& lines) {
  size_t total = 0;
  // Two more bytes per line for CR LF, so the reserve is exact.
  for (const auto& l : lines) total += l.size() + 2;
  std::string bytes;
  bytes.reserve(total);
  for (const auto& l : lines) {
    bytes += l;
    bytes += "\r\n";
  }
  return bytes;
}

void SaveLines(const QString& path, const std::vector<std::string>& lines, bool replace) {
  SaveBytes(path, LinesBytes(lines), replace);
}

void SaveBytes(const QString& path, std::string_view bytes, bool replace) {
  const FileResult result = ReplaceFileWith(SystemPath(path), bytes, replace);
  if (result.Ok()) return;
  const QString shown = QDir::toNativeSeparators(path);
  // Another user's link gets its own message, which asks for another name or folder.
  if (result.fault == FileFault::ForeignLink) {
    throw KovaError(QStringLiteral("「%1」はほかのユーザーのシンボリックリンクなので、保存しませんでした。"
                                   "別の名前か別のフォルダーに保存してください")
                        .arg(shown));
  }
  // A failure while creating the file and a failure while writing it get different messages.
  const QString text = result.step == FileStep::Create ? QStringLiteral("ファイル「%1」を作成できません。%2")
                                                       : QStringLiteral("ファイル「%1」に書き込めません。%2");
  throw KovaError(text.arg(shown, FileFaultText(result)));
}

QString FileFaultText(const FileResult& result) {
  struct Text {
    FileFault fault;
    const char* text;
  };
  // Without a full stop: the exception box adds one.
  static constexpr Text kTexts[] = {
      {FileFault::NotFound, "ファイルまたはフォルダーが見つかりません"},
      {FileFault::AccessDenied, "アクセスが許可されていません"},
      {FileFault::ReadOnly, "読み取り専用のドライブです"},
      {FileFault::NoSpace, "ディスクの空き容量が足りません"},
      {FileFault::QuotaExceeded, "ディスクの使用量が上限に達しています"},
      {FileFault::TooLarge, "ファイルが大きすぎます"},
      {FileFault::IsFolder, "その名前はフォルダーです"},
      {FileFault::NotFolder, "パスの途中にフォルダーではないものがあります"},
      {FileFault::NameTooLong, "ファイル名が長すぎます"},
      {FileFault::TooManyLinks, "シンボリックリンクが多すぎるか、ループしています"},
      {FileFault::InUse, "ファイルがほかのプログラムで使用中です"},
      {FileFault::TooManyOpen, "開いているファイルが多すぎます"},
      {FileFault::DeviceError, "ディスクの読み書きでエラーが起きました"},
      {FileFault::NotRegular, "通常のファイルではありません"},
      {FileFault::ForeignLink, "ほかのユーザーのシンボリックリンクです"},
      {FileFault::ForeignFolder, "ほかのユーザーのフォルダーです"},
      {FileFault::Exists, "同じ名前のファイルが既にあります"},
  };
  // A linear search of the table; a cause not listed falls back to the system's own text.
  for (const Text& t : kTexts) {
    if (t.fault == result.fault) return QString::fromUtf8(t.text);
  }
  return QString::fromUtf8(result.systemText.data(), static_cast<qsizetype>(result.systemText.size()));
}

// Built from UTF-16, so names outside ASCII reach the system unchanged.
std::filesystem::path SystemPath(const QString& path) { return std::filesystem::path(path.toStdU16String()); }

std::optional<QString> InputReplacedBy(const QString& output, const std::vector<std::string>& inputs) {
  // When `output` has no identity (it does not exist yet), nothing would be replaced.
  const std::optional<FileIdentity> out = IdentityOf(SystemPath(output));
  if (!out) return std::nullopt;
  for (const std::string& input : inputs) {
    const QString name = QString::fromStdString(input);
    // Returns the first input with the same identity, spelled as it was given; the inputs are read
    // as UTF-8.
    if (IdentityOf(SystemPath(name)) == out) return name;
  }
  return std::nullopt;
}

QString FileFaultTextEnglish(const FileResult& r) {
  // Causes not listed fall back to the system's text, as in FileFaultText.
  switch (r.fault) {
    case FileFault::NotFound:
      return QStringLiteral("no such file or folder");
    case FileFault::AccessDenied:
      return QStringLiteral("permission denied");
    case FileFault::ReadOnly:
      return QStringLiteral("read-only file system");
    case FileFault::NoSpace:
      return QStringLiteral("no space left on the disk");
    case FileFault::QuotaExceeded:
      return QStringLiteral("disk quota exceeded");
    case FileFault::TooLarge:
      return QStringLiteral("file too large");
    case FileFault::IsFolder:
      return QStringLiteral("the name is a folder");
    case FileFault::NotFolder:
      return QStringLiteral("a name on the way is no folder");
    case FileFault::NameTooLong:
      return QStringLiteral("name too long");
    case FileFault::TooManyLinks:
      return QStringLiteral("too many symbolic links");
    case FileFault::InUse:
      return QStringLiteral("in use by another program");
    case FileFault::TooManyOpen:
      return QStringLiteral("too many open files");
    case FileFault::DeviceError:
      return QStringLiteral("input/output error");
    case FileFault::NotRegular:
      return QStringLiteral("not a regular file");
    case FileFault::ForeignLink:
      return QStringLiteral("a symbolic link of another user");
    case FileFault::ForeignFolder:
      return QStringLiteral("a folder of another user");
    case FileFault::Exists:
      return QStringLiteral("exists already");
    default:
      return QString::fromStdString(r.systemText);
  }
}

}  // namespace kova
