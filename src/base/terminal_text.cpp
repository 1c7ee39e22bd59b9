#include "base/terminal_text.h"

namespace kova {

bool IsControlCharacter(char16_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

QString TerminalText(const QString& text, LineLayout layout) {
  bool plain = true;
  for (const QChar ch : text) plain = plain && !IsControlCharacter(ch.unicode());
  if (plain) return text;
  QString shown;
  shown.reserve(text.size());
  for (const QChar ch : text) {
    const char16_t c = ch.unicode();
    const bool kept = layout == LineLayout::Kept && (c == u'\n' || c == u'\t');
    if (IsControlCharacter(c) && !kept) {
      shown += QStringLiteral("\\u%1").arg(static_cast<unsigned>(c), 4, 16, QLatin1Char('0'));
    } else {
      shown += ch;
    }
  }
  return shown;
}

std::string TerminalBytes(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string shown;
  shown.reserve(bytes.size());
  for (const char b : bytes) {
    const auto u = static_cast<unsigned char>(b);
    if ((u < 0x20 && b != '\r' && b != '\n' && b != '\t') || u == 0x7f) {
      shown += "\\x";
      shown += kHex[u >> 4];
      shown += kHex[u & 15];
    } else {
      shown += b;
    }
  }
  return shown;
}

}  // namespace kova
