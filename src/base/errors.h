// The program's error family. Every failure the operator must see is raised as
// a KovaError with its fixed text and ends up in the exception box.
#pragma once

#include <QString>
#include <stdexcept>
#include <string>
#include <utility>

// The text with every control character (a NUL above all, which would end
// the message there) replaced by its visible picture (U+2400 ...); line
// breaks stay.
QString VisibleText(const QString& text);

class KovaError : public std::runtime_error {
 public:
  explicit KovaError(const std::string& utf8);
  explicit KovaError(const QString& text);
};

// The conversion error of a text that should hold an integer.
class EConvertError : public KovaError {
 public:
  using KovaError::KovaError;
};

// A serial port that exists but may not be opened by this user. `Device()`
// names the port, so that a repeated automatic connect can tell the same
// fault from a new one.
class EPortAccessDenied : public KovaError {
 public:
  EPortAccessDenied(const QString& text, std::string device) : KovaError(text), device_(std::move(device)) {}
  const std::string& Device() const { return device_; }

 private:
  std::string device_;
};

// A serial port that another program holds. When the system tells who (not
// on Windows), `HolderPid()` and `HolderName()` name the process and the
// text says so after the layer's own text; otherwise both are empty and the
// text is the layer's alone.
class EPortBusy : public KovaError {
 public:
  EPortBusy(const QString& text, std::string device, long holderPid, std::string holderName)
      : KovaError(text), device_(std::move(device)), holderPid_(holderPid), holderName_(std::move(holderName)) {}
  const std::string& Device() const { return device_; }
  long HolderPid() const { return holderPid_; }
  const std::string& HolderName() const { return holderName_; }

 private:
  std::string device_;
  long holderPid_ = 0;
  std::string holderName_;
};

// The text the exception box shows: a full stop is appended when the message
// is not empty and its last character's code is greater than that of '.'.
QString ExceptionBoxText(const QString& message);

[[noreturn]] void RaiseConvertError(const QString& text);

// Integer conversion as the toolkit does it: optional leading blanks, an
// optional sign, decimal digits, nothing after them; anything else (or a
// value outside 32 bits) raises "'<text>' は整数ではありません".
int StrToInt(const QString& text);
// The same, answering `fallback` instead of raising.
int StrToIntDef(const QString& text, int fallback);

// Event handlers running now: more than one when a handler runs an event
// loop of its own (a message box, a question), none between events.
int& HandlerDepth();
inline bool InsideHandler() { return HandlerDepth() > 0; }
