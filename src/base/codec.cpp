/*
 * Converts between code page 932 bytes and QString, taking a direct path when every character is
 * ASCII and otherwise going through the platform's UTF-16 converters.
 */
#include "base/codec.h"

#include "platform/cp932.h"

namespace kova {
namespace {

bool IsAscii(std::string_view s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

}  // namespace

QString FromCp932(std::string_view bytes) {
  // ASCII bytes mean the same in Latin-1, so the table lookup is skipped.
  if (IsAscii(bytes)) return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
  const std::u16string u = Cp932ToUtf16(bytes);
  return QString(reinterpret_cast<const QChar*>(u.data()), static_cast<qsizetype>(u.size()));
}

std::string ToCp932(const QString& text) {
  bool ascii = true;
  for (QChar c : text) {
    if (c.unicode() >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) {
    QByteArray l = text.toLatin1();
    return std::string(l.constData(), static_cast<size_t>(l.size()));
  }
  return Utf16ToCp932(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                           static_cast<size_t>(text.size())));
}

std::string Cp932(std::string_view utf8) {
  // Pure ASCII UTF-8 is already valid code page 932 and is returned unchanged.
  if (IsAscii(utf8)) return std::string(utf8);
  return ToCp932(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

}  // namespace kova
