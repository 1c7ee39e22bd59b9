#include "base/terminal_text.h"

namespace kova {

// C0 is below 0x20, DEL is 0x7f, and C1 runs from 0x80 to 0x9f.
bool IsControlCharacter(char16_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

QString TerminalText(const QString& text, LineLayout layout) {
  bool plain = true;
  // The first pass only tests, so the common case returns `text` without building a copy.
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

QByteArray TerminalUtf8(const QByteArray& utf8, LineLayout layout) {
  // The control character to escape at byte `i`, or -1: a byte below 0x20
  // (but the layout's own), DEL, or C1 (U+0080 to U+009F: 0xC2, then 0x80
  // to 0x9F).
  auto escapedAt = [&](qsizetype i) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    // LF and tab are escaped as values unless the layout keeps them.
    if (b == '\n' || b == '\t') return layout == LineLayout::Kept ? -1 : int{b};
    if (b < 0x20 || b == 0x7f) return int{b};
    if (b == 0xc2 && i + 1 < utf8.size()) {
      const auto next = static_cast<unsigned char>(utf8[i + 1]);
      if (next >= 0x80 && next <= 0x9f) return int{next};
    }
    return -1;
  };
  qsizetype i = 0;
  while (i < utf8.size() && escapedAt(i) < 0) ++i;
  if (i == utf8.size()) return utf8;
  static constexpr char kHex[] = "0123456789abcdef";
  QByteArray shown;
  shown.reserve(utf8.size() + 64);
  // The prefix with nothing to escape is copied in one step.
  shown.append(utf8.constData(), i);
  for (; i < utf8.size(); ++i) {
    const int c = escapedAt(i);
    if (c < 0) {
      shown += utf8[i];
      continue;
    }
    shown += "\\u00";
    shown += kHex[c >> 4];
    shown += kHex[c & 15];
    // Skips the C1 character's second byte, which has just been written as part of the escape.
    if (c >= 0x80) ++i;  // the C1 character's second byte
  }
  return shown;
}

std::string TerminalBytes(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string shown;
  shown.reserve(bytes.size());
  for (const char b : bytes) {
    const auto u = static_cast<unsigned char>(b);
    // Bytes from 0x80 up are kept as they are; only C0 without CR, LF and tab, and DEL (0x7f), are
    // written as \xXX.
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
