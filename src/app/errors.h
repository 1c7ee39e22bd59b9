// The program's error family. Every failure the operator must see is raised as
// a KovaError with its fixed text and ends up in the exception box.
#pragma once

#include <QString>
#include <stdexcept>
#include <string>

class KovaError : public std::runtime_error {
 public:
  explicit KovaError(const std::string& utf8) : std::runtime_error(utf8) {}
  explicit KovaError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

// The conversion error of a text that should hold an integer.
class EConvertError : public KovaError {
 public:
  using KovaError::KovaError;
};

[[noreturn]] void RaiseConvertError(const QString& text);

// Integer conversion as the toolkit does it: optional leading blanks, an
// optional sign, decimal digits, nothing after them; anything else (or a
// value outside 32 bits) raises "'<text>' は整数ではありません".
int StrToInt(const QString& text);
// The same, answering `fallback` instead of raising.
int StrToIntDef(const QString& text, int fallback);
