/*
 * Converts text between QString, UTF-8 and Windows-31J bytes. Pure ASCII input is copied byte for
 * byte, since it reads the same in every one of these encodings.
 */
#include "app/codec.h"

#include <QStringDecoder>
#include <QStringEncoder>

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
  if (IsAscii(bytes)) return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
  // Each thread gets its own decoder. It is reset before each use so that state left by an earlier
  // call, such as a cut multibyte sequence, does not carry over.
  thread_local QStringDecoder decoder("windows-31j");
  decoder.resetState();
  return decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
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
    // Every character is below 0x80 here, so its Latin-1 byte is its ASCII byte.
    QByteArray l = text.toLatin1();
    return std::string(l.constData(), static_cast<size_t>(l.size()));
  }
  thread_local QStringEncoder encoder("windows-31j");
  encoder.resetState();
  QByteArray b = encoder.encode(text);
  return std::string(b.constData(), static_cast<size_t>(b.size()));
}

// Non-ASCII UTF-8 is decoded to a QString first and then encoded through ToCp932.
std::string Cp932(std::string_view utf8) {
  if (IsAscii(utf8)) return std::string(utf8);
  return ToCp932(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

}  // namespace kova
