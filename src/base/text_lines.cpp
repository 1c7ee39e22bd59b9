/*
 * Implements the changing members of TextLines. Each one that changes the lines ends in Changed,
 * which clears the cut-from path and runs OnChanged once per call.
 */
#include "base/text_lines.h"

#include "base/codec.h"

namespace kova {

void TextLines::Add(std::string_view cp932Line) {
  lines_.emplace_back(cp932Line);
  Changed();
}

void TextLines::AddText(const QString& text) { Add(ToCp932(text)); }

void TextLines::Clear() {
  lines_.clear();
  Changed();
}

// An index out of range changes nothing and notifies no one.
void TextLines::Delete(int i) {
  if (i < 0 || i >= Count()) return;
  lines_.erase(lines_.begin() + i);
  Changed();
}

// "a\r\nb\rc" gives "a", "b", "c". A final line end adds no empty line, while "a\n\n" gives "a"
// and "".
void TextLines::SetTextBytes(std::string_view text) {
  lines_.clear();
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines_.emplace_back(text.substr(start, i - start));
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  if (start < text.size()) lines_.emplace_back(text.substr(start));
  Changed();
}

QString TextLines::LineText(int i) const { return FromCp932(Line(i)); }

}  // namespace kova
