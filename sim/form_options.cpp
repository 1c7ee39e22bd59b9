/*
 * Turns --name=VALUE options into fields of the Options that FormOptions holds by reference.
 * Handles and ValueOptional tell a caller which names belong here, and Apply parses one value and
 * writes it, returning an error text or an empty string. The small parsers below (Number,
 * NumberList, SplitAt, Unescape) accept only exact forms, so a stray character gives an error
 * rather than a partial value. Options are applied in the order given: most overwrite,
 * --loader-reject, --loader-slow-lines and --reply-delay add to sets or maps, and --loader-finish
 * appends pieces after dropping the defaults once.
 */
#include "sim/form_options.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <utility>
#include <vector>

namespace kova::sim {
namespace {

using std::chrono::milliseconds;

// Used when --loader-slow-lines has no @MS.
constexpr milliseconds kDefaultSlowDelay{1000};
// Delay of a --loader-finish piece given without @MS, counted from the end of the piece before it.
constexpr milliseconds kDefaultFinishDelay{200};
// Long enough that a program reacting to the first bytes of a reply is
// dropped also where the whole reply goes out at once.
constexpr milliseconds kDefaultTurnRound{20};

// The named forms of the clock line.
constexpr std::pair<std::string_view, std::string_view> kClockForms[] = {
    {"ymd", kClockPattern},
    {"iso", "%Y-%m-%dT%H:%M:%S"},
    {"dmy", "%d.%m.%Y %H:%M:%S"},
    {"text", "TIME %H:%M:%S DATE %d/%m/%y"},
};

// Value of one hex digit in either case, or -1; Unescape stops reading \x digits at the first -1.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decimal digits only: a count, an index or milliseconds.
std::optional<long> Number(std::string_view s) {
  // Signs and blanks are refused before from_chars runs, and from_chars refuses values beyond
  // long: "007" gives 7, while "" and "-1" give nullopt.
  long v = 0;
  if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

// Comma-separated numbers, all or nothing: "3,5" gives {3,5}, and an empty item as in "3,,5" or
// "3," makes the whole list nullopt.
std::optional<std::vector<long>> NumberList(std::string_view s) {
  std::vector<long> r;
  for (;;) {
    const size_t comma = s.find(',');
    const auto v = Number(s.substr(0, comma));
    if (!v) return std::nullopt;
    r.push_back(*v);
    if (comma == std::string_view::npos) return r;
    s.remove_prefix(comma + 1);
  }
}

// "TEXT@MS": TEXT, and in `ms` the part after the last '@' when that is a number.
std::string_view SplitAt(std::string_view s, std::optional<long>& ms) {
  // Example: "M@300" gives "M" with ms 300, while "a@b" gives all of "a@b" with ms empty, so a '@'
  // inside TEXT survives when no number follows it.
  ms.reset();
  const size_t at = s.rfind('@');
  if (at == std::string_view::npos) return s;
  ms = Number(s.substr(at + 1));
  return ms ? s.substr(0, at) : s;
}

// Handles looks names up here, so a name that Apply handles must also be listed here.
constexpr std::string_view kNames[] = {
    "loader-answer",
    "loader-bad",
    "loader-reject",
    "loader-split",
    "loader-prompt-delay",
    "loader-ready",
    "loader-prompt-tail",
    "loader-answer-delay",
    "loader-slow-lines",
    "loader-silent-from",
    "loader-finish",
    "trickle",
    "reply-delay",
    "half-duplex",
    "clock-form",
    "silent-after",
};

}  // namespace

const char kFormOptionsHelp[] =
    "Forms and timing of the answers (--name=VALUE or --name VALUE;\n"
    "TEXT takes the escapes \\r \\n \\t \\\\ \\xNN; MS is milliseconds; lines\n"
    "count from 0 in the order received):\n"
    "  --loader-answer=TEXT answer to a good line (default *)\n"
    "  --loader-bad=TEXT    answer to a bad line (default !)\n"
    "  --loader-reject=N[,N...]\n"
    "                       answer these lines as bad (repeatable)\n"
    "  --loader-split=N[,GAPMS]\n"
    "                       send the first N bytes of each answer, the rest\n"
    "                       GAPMS (default 20) later; each[,GAPMS]: every byte\n"
    "                       on its own, GAPMS apart\n"
    "  --loader-ready=MS    the loader starts up for MS after the entry bytes\n"
    "                       and hears nothing meanwhile\n"
    "  --loader-prompt-delay=MS\n"
    "                       time from 'e' to its '#' (a slow flash erase)\n"
    "  --loader-prompt-tail=TEXT\n"
    "                       bytes sent right after that '#'\n"
    "  --loader-answer-delay=MS\n"
    "                       time before each line's answer\n"
    "  --loader-slow-lines=N[,N...][@MS]\n"
    "                       answer these lines after MS (default 1000) instead\n"
    "  --loader-silent-from=N\n"
    "                       answer no line from line N on (they are still taken)\n"
    "  --loader-finish=TEXT[@MS]\n"
    "                       a piece of the answer to \"qs\", MS (default 200) after\n"
    "                       the piece before; repeat for more pieces (default:\n"
    "                       M after 200 ms)\n"
    "  --trickle=MS         send a single CR every MS while nothing else is due\n"
    "  --reply-delay=LETTERS:MS\n"
    "                       start the reply to a command whose first letter is\n"
    "                       one of LETTERS only after MS (repeatable; s:8000;\n"
    "                       LETTERS takes the escapes: \\x20:1500 for the blank)\n"
    "  --half-duplex[=MS]   drop every byte that arrives while a reply goes out\n"
    "                       and for MS (default 20) after its last byte\n"
    "  --clock-form=FORM    the clock line of \"t\": ymd (default, 2026/12/13\n"
    "                       22:31:24), iso (2026-12-13T22:31:24), dmy (13.12.2026\n"
    "                       22:31:24), text (TIME 22:31:24 DATE 13/12/26), or a\n"
    "                       pattern of %Y %y %m %d %H %M %S %%\n"
    "  --silent-after=K     a dump sends K records, then nothing more\n";

// Copies bytes and expands each escape. \x takes at most two hex digits, so "\x41B" gives "AB" and
// "\x4" gives byte 4. A backslash at the end, "\x" with no digit, or any other escape gives
// nullopt.
std::optional<std::string> Unescape(std::string_view text) {
  std::string r;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      r += text[i];
      continue;
    }
    if (++i >= text.size()) return std::nullopt;
    switch (text[i]) {
      case 'r':
        r += '\r';
        break;
      case 'n':
        r += '\n';
        break;
      case 't':
        r += '\t';
        break;
      case '\\':
        r += '\\';
        break;
      case 'x': {
        int v = 0, digits = 0;
        for (; digits < 2 && i + 1 < text.size() && HexDigit(text[i + 1]) >= 0; ++digits)
          v = v * 16 + HexDigit(text[++i]);
        if (digits == 0) return std::nullopt;
        r += static_cast<char>(v);
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return r;
}

bool FormOptions::Handles(std::string_view name) {
  return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

bool FormOptions::ValueOptional(std::string_view name) { return name == "half-duplex"; }

// Each branch parses the value into a local first and writes o_ only on success, so a rejected
// value leaves the earlier setting in place; what is the option as typed and appears in every
// error text.
std::string FormOptions::Apply(std::string_view name, std::string_view value) {
  const std::string what = "--" + std::string(name);
  auto ms_value = [&](milliseconds& target) -> std::string {
    const auto v = Number(value);
    if (!v) return what + " needs milliseconds";
    target = milliseconds(*v);
    return {};
  };
  auto text_value = [&](std::string& target) -> std::string {
    const auto t = Unescape(value);
    if (!t) return what + ": unknown escape in \"" + std::string(value) + "\"";
    target = *t;
    return {};
  };
  if (name == "loader-answer") return text_value(o_.loader_good);
  if (name == "loader-bad") return text_value(o_.loader_bad);
  if (name == "loader-prompt-tail") return text_value(o_.loader_prompt_tail);
  if (name == "loader-prompt-delay") return ms_value(o_.loader_prompt_delay);
  if (name == "loader-ready") return ms_value(o_.loader_ready);
  if (name == "loader-answer-delay") return ms_value(o_.loader_answer_delay);
  if (name == "trickle") return ms_value(o_.trickle_period);
  if (name == "loader-reject") {
    const auto lines = NumberList(value);
    if (!lines) return what + " needs line numbers";
    o_.loader_reject_lines.insert(lines->begin(), lines->end());
    return {};
  }
  if (name == "loader-split") {
    const size_t comma = value.find(',');
    const bool each = value.substr(0, comma) == "each";
    const auto n = each ? std::optional<long>(1) : Number(value.substr(0, comma));
    // Without a comma the gap keeps its current value: "--loader-split=4,30" followed by
    // "--loader-split=2" leaves the gap at 30 ms.
    const auto gap = comma == std::string_view::npos ? std::optional<long>(o_.loader_answer_split_gap.count())
                                                     : Number(value.substr(comma + 1));
    if (!n || !gap) return what + " needs N[,GAPMS] or each[,GAPMS]";
    o_.loader_answer_split = static_cast<size_t>(*n);
    o_.loader_answer_bytewise = each;
    o_.loader_answer_split_gap = milliseconds(*gap);
    return {};
  }
  if (name == "loader-slow-lines") {
    std::optional<long> ms;
    const auto lines = NumberList(SplitAt(value, ms));
    if (!lines || (value.find('@') != std::string_view::npos && !ms)) return what + " needs N[,N...][@MS]";
    o_.loader_slow_lines.insert(lines->begin(), lines->end());
    // One delay serves all slow lines: each use of the option sets it, falling back to 1000 ms
    // when @MS is left out, so the last use wins.
    o_.loader_slow_delay = ms ? milliseconds(*ms) : kDefaultSlowDelay;
    return {};
  }
  if (name == "loader-silent-from") {
    const auto n = Number(value);
    if (!n) return what + " needs a line number";
    o_.loader_silent_from = *n;
    return {};
  }
  if (name == "loader-finish") {
    std::optional<long> ms;
    const auto text = Unescape(SplitAt(value, ms));
    if (!text) return what + ": unknown escape in \"" + std::string(value) + "\"";
    // The first use empties the default pieces and later uses append. "--loader-finish=M@500
    // --loader-finish=\r\n" sends M after 500 ms, then CR LF 200 ms after that.
    if (!finish_given_) o_.loader_finish.clear();
    finish_given_ = true;
    o_.loader_finish.push_back({ms ? milliseconds(*ms) : kDefaultFinishDelay, *text});
    return {};
  }
  if (name == "reply-delay") {
    // rfind takes the last ':', so LETTERS may itself hold ':' ("::500" delays ':' by 500 ms).
    // Each letter after unescaping gets the delay, replacing any earlier one.
    const size_t colon = value.rfind(':');
    const auto ms = colon == std::string_view::npos ? std::nullopt : Number(value.substr(colon + 1));
    const auto letters = colon == std::string_view::npos ? std::nullopt : Unescape(value.substr(0, colon));
    if (!ms || !letters || letters->empty()) return what + " needs LETTERS:MS";
    for (char c : *letters) o_.reply_delay[c] = milliseconds(*ms);
    return {};
  }
  if (name == "half-duplex") {
    milliseconds turn_round = kDefaultTurnRound;
    // An empty value, as when the option comes bare, keeps the 20 ms default; any accepted value
    // switches half-duplex on.
    if (!value.empty()) {
      if (std::string error = ms_value(turn_round); !error.empty()) return error;
    }
    o_.half_duplex = turn_round;
    return {};
  }
  if (name == "clock-form") {
    for (const auto& [form, pattern] : kClockForms) {
      if (value == form) {
        o_.clock_form = pattern;
        return {};
      }
    }
    // A text that is not one of the named forms must contain a '%' and then passes through
    // Unescape: "%H:%M" is taken, "abc" is refused.
    if (value.find('%') == std::string_view::npos) return what + " needs ymd, iso, dmy, text or a pattern with %";
    return text_value(o_.clock_form);
  }
  if (name == "silent-after") {
    const auto n = Number(value);
    if (!n) return what + " needs a count of records";
    o_.dump_silent_after = *n;
    return {};
  }
  // Only reached for a name that has no branch above, which is also a name Handles answers false
  // for.
  return "unknown option " + what;
}

}  // namespace kova::sim
