// A list of text lines held as code-page-932 byte strings: the reply area
// that the exchange fills and a window shows, the firmware image's lines.
// Whoever shows the lines is told of each change.
#pragma once

#include <QString>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kova {

class TextLines {
 public:
  int Count() const { return static_cast<int>(lines_.size()); }
  const std::string& Line(int i) const { return lines_.at(static_cast<size_t>(i)); }
  const std::vector<std::string>& Lines() const { return lines_; }
  void Add(std::string_view cp932Line);
  void AddText(const QString& text);  // encodes to code page 932
  void Clear();
  void Reserve(size_t n) { lines_.reserve(n); }
  void Delete(int i);
  // Replaces the lines with the text split at line ends (CR LF, LF or CR).
  void SetTextBytes(std::string_view cp932Text);
  QString LineText(int i) const;
  // The file whose beginning the lines are, when a file was read only in
  // part; empty otherwise. Any change of the lines clears it.
  const QString& CutFrom() const { return cutFrom_; }
  void SetCutFrom(const QString& path) { cutFrom_ = path; }

  // Runs after each change.
  std::function<void()> OnChanged;

 private:
  void Changed() {
    cutFrom_.clear();
    if (OnChanged) OnChanged();
  }
  std::vector<std::string> lines_;
  QString cutFrom_;
};

}  // namespace kova
