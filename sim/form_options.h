// kova-logger-sim's command-line options for the forms and timing the logger
// may use: the loader's answers and delays, reply delays, idle noise, a
// half-duplex line, the clock line's form and a dump that falls silent. Each
// sets a field of Options (tests set the fields directly).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sim/logger.h"

namespace kova::sim {

// Text with C escapes: \r \n \t \\ \xNN (one or two hex digits). nullopt when
// an escape is unknown or unfinished.
std::optional<std::string> Unescape(std::string_view text);

// Applies the options one after the other. Some may be given more than once
// (--loader-finish adds a piece; the first replaces the default "M" after 200 ms).
class FormOptions {
 public:
  explicit FormOptions(Options& options) : o_(options) {}

  // True for the names (without "--") that this class handles; each takes a
  // value, which may be left out where ValueOptional (Apply gets it empty).
  static bool Handles(std::string_view name);
  static bool ValueOptional(std::string_view name);
  // Applies --name=value. Empty when done; otherwise what is wrong with the value.
  std::string Apply(std::string_view name, std::string_view value);

 private:
  Options& o_;
  bool finish_given_ = false;
};

// The --help lines for these options.
extern const char kFormOptionsHelp[];

}  // namespace kova::sim
