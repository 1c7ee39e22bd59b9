// Code page 932 through Qt's codec, which has "windows-31j" where Qt is built
// with ICU (every Linux distribution's Qt is).
#include <QStringDecoder>
#include <QStringEncoder>

#include "platform/cp932.h"

namespace kova {

std::u16string Cp932ToUtf16(std::string_view bytes) {
  thread_local QStringDecoder decoder("windows-31j");
  decoder.resetState();
  const QString s = decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<size_t>(s.size()));
}

std::string Utf16ToCp932(std::u16string_view text) {
  thread_local QStringEncoder encoder("windows-31j");
  encoder.resetState();
  const QByteArray b = encoder.encode(QStringView(text.data(), static_cast<qsizetype>(text.size())));
  return std::string(b.constData(), static_cast<size_t>(b.size()));
}

}  // namespace kova
