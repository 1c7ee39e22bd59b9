/*
 * Implements the error helpers: integer parsing behind StrToInt and StrToIntDef, replacement of
 * control characters in error texts, the exception box's full stop and the handler depth counter.
 */
#include "base/errors.h"

#include <optional>

namespace {

std::optional<int> ParseInt(const QString& text) {
  qsizetype i = 0;
  const qsizetype n = text.size();
  while (i < n && text[i] == QLatin1Char(' ')) ++i;
  bool negative = false;
  if (i < n && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
    negative = text[i] == QLatin1Char('-');
    ++i;
  }
  if (i == n) return std::nullopt;
  long long v = 0;
  for (; i < n; ++i) {
    QChar c = text[i];
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    v = v * 10 + (c.unicode() - '0');
    // Stopping at 2147483648 keeps v from overflowing while still admitting -2147483648.
    if (v > 2147483648LL) return std::nullopt;
  }
  if (negative) v = -v;
  // A positive 2147483648 is rejected here; with a minus sign it is the lowest int.
  if (v > 2147483647LL) return std::nullopt;
  return static_cast<int>(v);
}

}  // namespace

QString VisibleText(const QString& text) {
  QString out = text;
  for (QChar& c : out) {
    const char16_t u = c.unicode();
    // A tab (9) becomes U+2409, while line feed is kept as it is.
    if (u < 0x20 && u != '\n') c = QChar(static_cast<char16_t>(0x2400 + u));
    if (u == 0x7f) c = QChar(static_cast<char16_t>(0x2421));
  }
  return out;
}

KovaError::KovaError(const std::string& utf8)
    : std::runtime_error(VisibleText(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()))).toStdString()) {}

KovaError::KovaError(const QString& text) : std::runtime_error(VisibleText(text).toStdString()) {}

QString ExceptionBoxText(const QString& message) {
  if (message.isEmpty()) return message;
  // "Port closed" gains a full stop; "Done!" does not, because '!' is below '.'.
  if (message.back().unicode() > '.') return message + QLatin1Char('.');
  return message;
}

void RaiseConvertError(const QString& text) {
  throw EConvertError(QStringLiteral("'%1' は整数ではありません").arg(text));
}

int StrToInt(const QString& text) {
  auto v = ParseInt(text);
  if (!v) RaiseConvertError(text);
  return *v;
}

int StrToIntDef(const QString& text, int fallback) { return ParseInt(text).value_or(fallback); }

int& HandlerDepth() {
  static int depth = 0;
  return depth;
}
