// The limits a trip is judged by: a shock limit in g, a temperature range in
// degrees Celsius with the time outside it that is still a pass, as the
// command lines take them (--shock-limit, --temp-limits, --temp-allow) or a
// limits file holds them (JSON, docs/analysis.md).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kova {

inline constexpr double kDefaultMktActivationK = 10'000;  // ΔH/R of the mean kinetic temperature, kelvin

// What an event or a shock is found on: the resultant, or the dynamic
// magnitude (the acceleration about each axis's rest level, gravity removed).
enum class EventSignal { Resultant, Dynamic };

struct Limits {
  std::optional<double> shockG;  // a shock: the signal `shockOn` above this many g
  EventSignal shockOn = EventSignal::Resultant;
  std::optional<double> lowC, highC;  // the temperature range; either side may be open
  double allowMs = 0;                 // time outside the range, in all, that is still a pass

  bool Any() const { return shockG || HasRange(); }
  bool HasRange() const { return lowC || highC; }
};

// A duration as a person writes it: "90s", "30m", "30min", "2h", "1d",
// "1h30m", "1.5h", a plain number of seconds ("45"); milliseconds. Nothing
// for anything else (a negative, a unit twice, an unknown unit).
std::optional<double> ParseDurationMs(std::string_view text);

// "2,8", "-25,-15", ",25" (an upper limit only), "-20," (a lower one only),
// in degrees Celsius, into `limits`; false with the reason in `error`.
bool ParseTempLimits(std::string_view text, Limits& limits, std::string& error);

// A limits file: what it sets, each item only where the file has it.
struct LimitsFile {
  std::optional<double> shockG;
  std::optional<EventSignal> shockOn;
  std::optional<double> lowC, highC;
  std::optional<double> allowMs;
  std::optional<double> mktActivationK;
  bool hasRange = false;  // "temp_limits_c" given (one side may still be open)
};
struct LimitsFileRead {
  std::optional<LimitsFile> file;
  std::string error;  // English: which item and why
};
// The JSON of a limits file (UTF-8):
//   {"shock_limit_g": 5, "shock_on": "resultant", "temp_limits_c": [2, 8],
//    "temp_allow": "30m", "mkt_activation_k": 10000}
// every item optional, a side of the range null for none, "temp_allow" a
// duration text or a number of seconds; an unknown item is an error (a
// misspelt limit must not pass unseen).
LimitsFileRead LimitsFromJson(std::string_view bytes);

// What a command line gives: each unset or empty where it is not given.
struct LimitArgs {
  std::optional<double> shockG;          // --shock-limit G
  std::string tempLimits;                // --temp-limits LOW,HIGH
  std::string tempAllow;                 // --temp-allow DURATION
  std::string file;                      // --limits FILE
  std::optional<double> mktActivationK;  // --mkt-activation K
};
struct ChosenLimits {
  Limits limits;
  double mktActivationK = kDefaultMktActivationK;
  std::string error;        // English, naming the option or the file; empty when all is well
  bool fileUnread = false;  // the error is that the file could not be read
};
// The limits file's items, each replaced by the command line's where that
// gives it; the shock limit on the file's "shock_on", else on `on`.
ChosenLimits ChooseLimits(const LimitArgs& args, EventSignal on);

}  // namespace kova
