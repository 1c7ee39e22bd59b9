// Texts for a terminal, or for a stream that may end on one, carry no control
// codes that the program did not put there itself: a logger's texts, the
// names of files and of other accounts' programs are shown, never obeyed (an
// escape sequence in them could set the terminal's title or rewrite its
// screen). The window's messages show control characters as pictures
// instead (VisibleText in errors.h: a KovaError's text has them already).
#pragma once

#include <QByteArray>
#include <QString>
#include <string>
#include <string_view>

namespace kova {

// Whether line feed and tab stay as they are: they do where they are the
// program's own layout (a whole message), not within a value.
enum class LineLayout { Escaped, Kept };

// A control character: C0 (ESC among them), DEL, C1.
bool IsControlCharacter(char16_t c);

// `text` with each control character written as `\u001b`: readable text, and
// in a JSON document the escape JSON itself uses, so that a document stays
// valid and means the same (a JSON writer leaves DEL and C1 as they are).
QString TerminalText(const QString& text, LineLayout layout = LineLayout::Escaped);
// The same of UTF-8 text (a JSON document the program made), in UTF-8:
// TerminalText(QString::fromUtf8(utf8), layout).toUtf8() without the text
// in UTF-16 twice; `utf8` itself when nothing is to be escaped.
QByteArray TerminalUtf8(const QByteArray& utf8, LineLayout layout = LineLayout::Escaped);

// Bytes of a data file shown on a terminal: control bytes other than CR, LF
// and tab as `\x1b`. Bytes from 0x80 up stay: in code page 932 they are parts
// of Japanese characters.
std::string TerminalBytes(std::string_view bytes);

}  // namespace kova
