// kova-logger-sim: serves the emulated KOVA logger on a pseudo-terminal.
// The first line of stdout is the device path to open as the serial port.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "sim/form_options.h"
#include "sim/pty_logger.h"

namespace {

// A self-pipe that starts at -1 until pipe() below fills it: the signal handler writes to end 1
// and the main loop polls end 0, so a signal is seen as readable input rather than handled inside
// the handler.
int g_signal_pipe[2] = {-1, -1};

// Writes a single byte, because write is async-signal-safe; the result is discarded, and the main
// loop stops on any byte, so repeated signals do no harm.
void OnSignal(int) {
  const char b = 1;
  [[maybe_unused]] ssize_t n = write(g_signal_pipe[1], &b, 1);
}

// Printed alone to stdout for --help, and to stderr by Usage after an error message; in both cases
// kFormOptionsHelp follows it.
const char kHelp[] =
    "usage: kova-logger-sim [options]\n"
    "Serves the KOVA logger emulator on a pseudo-terminal and prints its path\n"
    "on the first line of stdout. Runs until SIGINT, SIGTERM or end of stdin.\n"
    "A line \"stats\" on stdin prints one line of counters on stdout; \"unplug\"\n"
    "hangs the line up as a pulled cable does, and \"replug\" serves again on a\n"
    "new path, printed as a new stdout line.\n"
    "\n"
    "  --records N          number of recorded records (default 1000)\n"
    "  --year Y             year of the first record, reported by @Y\n"
    "  --step-ms N          time between records in milliseconds (default 1000)\n"
    "  --hundredths         records carry the hundredths field\n"
    "  --fifth              records carry the fifth value (implies --hundredths)\n"
    "  --sampling C         sampling code (A-F: millisecond modes with thousandths)\n"
    "  --model NAME         model line (default TKS-300)\n"
    "  --id N               device ID 0..255\n"
    "  --fast-stream        stream online samples as fast as the line takes\n"
    "  --baud N             pace the line at N bit/s, 8N1, both ways (115200: 11,520\n"
    "                       bytes/s); default: as fast as the pseudo-terminal goes\n"
    "  --latency-ms N       model the USB converter: bytes reach the program in\n"
    "                       packets of up to 62, sent when full or when its latency\n"
    "                       timer of N ms (1-255) expires; default: no converter\n"
    "  --enq                send ENQ before every prompt and wait for ACK\n"
    "  --fault FAULT        inject a fault; FAULT is name[=arg][@at][:CMDS]:\n"
    "                         no-prompt, garbage[=N], impostor[=N], enq-in-line[=N], long-line[=N],\n"
    "                         stall[=MS|forever][@BYTES], hang-up[=BYTES]\n"
    "                       CMDS limits it to replies of those command letters\n"
    "                       (stall and hang-up default to the downloads GDC)\n"
    "  --suffix TEXT        characters after every record line's fields, e.g. \" \"\n"
    "                       or \"32  \" (no CR, LF or '#')\n"
    "  --dump-header LINE   a line sent before the records of a dump (repeatable)\n"
    "  --dump-trailer LINE  a line sent after the records of a dump (repeatable)\n"
    "  --stray-every N      every N-th online sample line carries one extra byte\n"
    "  --year-text TEXT     report TEXT in \"@Y\" instead of the year\n"
    "  --reconnect-after MS after a hang-up, serve again on a new path (printed\n"
    "                       as a new stdout line) after MS milliseconds\n"
    "  --no-stdin           ignore stdin (run until a signal)\n"
    "  --verbose            print every command received on stderr\n"
    "  --help               this text\n";

// True only when the whole text is a number that fits in a long: "12" gives 12, while "12x" stops
// at 'x', and "" or an overflowing number sets an error, so all three fail.
bool ParseLong(std::string_view s, long& v) {
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && ptr == s.data() + s.size();
}

// Converts the current wall-clock time to local calendar fields: tm_year counts from 1900 and
// tm_mon from 0, hence the +1900 and +1. The last field is left 0.
kova::sim::CivilTime LocalNow() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, 0};
}

// Counters for a benchmark that runs the emulator as its own process.
void PrintStats(kova::sim::PtyLogger& pty) {
  // The line counters come from the pty before WithLogger; the logger counters are read inside it.
  // The output is one JSON object per line, where "loader" is 0 in Mode::kNormal and 1 otherwise,
  // and "loader_bad" counts loader lines whose ok is false.
  const kova::sim::WireStats w = pty.LineStats();
  pty.WithLogger([&](kova::sim::Logger& l) {
    long bad = 0;
    for (const auto& line : l.LoaderLines()) bad += line.ok ? 0 : 1;
    std::printf(
        "{\"bytes_sent\": %llu, \"bytes_written\": %llu, \"loader_lines\": %zu, \"loader_bad\": %ld, "
        "\"loader\": %d, \"packets\": %llu, \"exchanges\": %llu, \"late_exchanges\": %llu, \"missed_ticks\": %llu}\n",
        static_cast<unsigned long long>(l.BytesSent()), static_cast<unsigned long long>(pty.BytesWritten()),
        l.LoaderLines().size(), bad, l.mode() == kova::sim::Logger::Mode::kNormal ? 0 : 1,
        static_cast<unsigned long long>(w.packets),
        static_cast<unsigned long long>(w.exchanges), static_cast<unsigned long long>(w.late_exchanges),
        static_cast<unsigned long long>(w.missed_ticks));
  });
  // Flushed at once, because stdout to a pipe is fully buffered and the reading process waits for
  // this line.
  std::fflush(stdout);
}

// "--name=VALUE" or "--name": the name without dashes, and VALUE when given.
struct NamedOption {
  std::string_view name;
  std::optional<std::string_view> value;
};
// An argument without a leading "--" gives an empty name. For example, "--x=5" gives name "x" and
// value "5", "--x=" gives a present but empty value, and "--x" gives no value.
NamedOption SplitOption(std::string_view arg) {
  if (arg.rfind("--", 0) != 0) return {};
  arg.remove_prefix(2);
  const size_t eq = arg.find('=');
  if (eq == std::string_view::npos) return {arg, std::nullopt};
  return {arg.substr(0, eq), arg.substr(eq + 1)};
}

// Exit status 2 marks a bad command line; main returns it directly.
int Usage(const char* message) {
  std::fprintf(stderr, "kova-logger-sim: %s\n%s\n%s", message, kHelp, kova::sim::kFormOptionsHelp);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  kova::sim::Options options;
  options.clock = LocalNow();
  // Recent data by default: a day ago.
  options.records.start = kova::sim::FromMillis(kova::sim::ToMillis(options.clock) - 86'400'000);
  bool use_stdin = true;
  bool verbose = false;
  // -1 means never reconnect automatically; the hang-up check below acts only when this is >= 0.
  long reconnect_ms = -1;
  kova::sim::FormOptions forms(options);
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    // Takes the next argument only when it parses completely as a number. On failure i is
    // unchanged and the caller returns Usage.
    auto value = [&](long& v) {
      if (i + 1 >= argc || !ParseLong(argv[i + 1], v)) return false;
      ++i;
      return true;
    };
    long v = 0;
    if (a == "--help" || a == "-h") {
      std::fputs(kHelp, stdout);
      std::fputs("\n", stdout);
      std::fputs(kova::sim::kFormOptionsHelp, stdout);
      return 0;
    } else if (a == "--records") {
      if (!value(v) || v < 0) return Usage("--records needs a count");
      options.records.count = v;
    } else if (a == "--year") {
      if (!value(v) || v < 1 || v > 9999) return Usage("--year needs a year");
      // Only the year is replaced; month, day and time of day stay those of a day before now.
      options.records.start.year = static_cast<int>(v);
    } else if (a == "--step-ms") {
      if (!value(v) || v < 0) return Usage("--step-ms needs milliseconds");
      options.records.step = std::chrono::milliseconds(v);
    } else if (a == "--hundredths") {
      options.records.hundredths = true;
    } else if (a == "--fifth") {
      options.records.fifth = true;
    } else if (a == "--sampling") {
      // Exactly one character is accepted, so both "" and "AB" are rejected.
      if (i + 1 >= argc || std::strlen(argv[i + 1]) != 1) return Usage("--sampling needs one code character");
      options.settings.sampling = argv[++i][0];
    } else if (a == "--model") {
      if (i + 1 >= argc) return Usage("--model needs a name");
      options.model = argv[++i];
    } else if (a == "--id") {
      if (!value(v) || v < 0 || v > 255) return Usage("--id needs 0..255");
      options.settings.device_id = static_cast<int>(v);
    } else if (a == "--fast-stream") {
      options.fast_stream = true;
    } else if (a == "--baud") {
      if (!value(v) || v < 300 || v > 12'000'000) return Usage("--baud needs a rate of 300..12000000 bit/s");
      options.wire.baud = v;
    } else if (a == "--latency-ms") {
      if (!value(v) || v < 1 || v > 255) return Usage("--latency-ms needs 1..255");
      options.wire.latency = std::chrono::milliseconds(v);
    } else if (a == "--enq") {
      options.enq_before_prompt = true;
    } else if (a == "--fault") {
      if (i + 1 >= argc) return Usage("--fault needs a name");
      // An unknown fault text gives an empty optional. --fault can be repeated, and each one is
      // appended.
      auto f = kova::sim::ParseFault(argv[++i]);
      if (!f) return Usage("unknown fault");
      options.faults.push_back(*f);
    } else if (NamedOption form = SplitOption(a); kova::sim::FormOptions::Handles(form.name)) {
      // The forms and timing of the answers: --name=VALUE or --name VALUE.
      if (!form.value && kova::sim::FormOptions::ValueOptional(form.name)) form.value = "";
      // Without "=VALUE" the value is the next argument. An option whose value is optional was
      // already given "" just above, so it never takes the next argument.
      if (!form.value && i + 1 < argc) form.value = argv[++i];
      if (!form.value) return Usage("option needs a value");
      // Apply returns an empty string when it accepts the value; any other text is shown through
      // Usage.
      if (const std::string error = forms.Apply(form.name, *form.value); !error.empty()) return Usage(error.c_str());
    } else if (a == "--suffix") {
      // strpbrk finds any CR, LF or '#' in the text, and such a suffix is refused.
      if (i + 1 >= argc || std::strpbrk(argv[i + 1], "\r\n#") != nullptr)
        return Usage("--suffix needs a text without CR, LF or '#'");
      options.records.suffix = argv[++i];
    } else if (a == "--dump-header" || a == "--dump-trailer") {
      if (i + 1 >= argc) return Usage("--dump-header and --dump-trailer need a line");
      (a == "--dump-header" ? options.dump_header : options.dump_trailer).push_back(argv[++i]);
    } else if (a == "--stray-every") {
      if (!value(v) || v < 0) return Usage("--stray-every needs a count (0: off)");
      options.stream_stray_every = v;
    } else if (a == "--year-text") {
      if (i + 1 >= argc) return Usage("--year-text needs a text");
      options.settings.reported_year_text = argv[++i];
    } else if (a == "--reconnect-after") {
      if (!value(reconnect_ms) || reconnect_ms < 0) return Usage("--reconnect-after needs milliseconds");
    } else if (a == "--no-stdin") {
      use_stdin = false;
    } else if (a == "--verbose") {
      verbose = true;
    } else {
      return Usage("unknown option");
    }
  }

  // The pipe is created only after parsing, because --help and Usage return before it is needed;
  // if it fails, the program exits with 1.
  if (pipe(g_signal_pipe) != 0) return 1;
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  // sa_flags is zero, so there is no SA_RESTART: a signal during poll makes it return -1 (EINTR),
  // and the next poll sees the byte in the pipe.
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);

  try {
    // Construction can throw; the catch below reports the error and exits with 1.
    kova::sim::PtyLogger pty(options);
    std::printf("%s\n", pty.SlavePath().c_str());
    std::fflush(stdout);
    // The number of logger commands already echoed to stderr, so --verbose prints each command
    // once.
    size_t shown = 0;
    std::string input;
    // When the loop first saw the line hung up; it is cleared by each restart, so the next hang-up
    // is reported again.
    std::optional<std::chrono::steady_clock::time_point> hung_since;
    for (;;) {
      pollfd fds[2] = {{g_signal_pipe[0], POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
      // The 200 ms timeout makes the verbose echo and hang-up checks run at least that often
      // without input. With --no-stdin only the signal pipe is polled. A negative r skips both
      // reads but still runs the checks.
      const int r = poll(fds, use_stdin ? 2 : 1, 200);
      // A signal wins over pending stdin. Leaving the loop destroys pty at the end of the try
      // block, and the program returns 0.
      if (r > 0 && (fds[0].revents & POLLIN)) break;
      // POLLHUP is included so that a closed stdin is still read; the read returns 0 and ends the
      // program.
      if (r > 0 && use_stdin && (fds[1].revents & (POLLIN | POLLHUP))) {
        char buf[256];
        const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
        // End of stdin or a read error stops the program, as the help text says for end of stdin.
        if (n <= 0) break;
        input.append(buf, static_cast<size_t>(n));
        // Each complete line is handled and erased with its '\n'; a partial line waits in input
        // for its rest. Unknown lines are ignored, and a line ending in CR matches nothing.
        for (size_t end; (end = input.find('\n')) != std::string::npos; input.erase(0, end + 1)) {
          const std::string_view line = std::string_view(input).substr(0, end);
          if (line == "stats") {
            PrintStats(pty);
          } else if (line == "unplug") {
            pty.HangUp();
          } else if (line == "replug") {
            // Replug restarts at once, whatever --reconnect-after says, and prints the new path as
            // a new stdout line.
            pty.Restart();
            hung_since.reset();
            std::printf("%s\n", pty.SlavePath().c_str());
            std::fflush(stdout);
          }
        }
      }
      if (verbose) {
        pty.WithLogger([&](kova::sim::Logger& l) {
          // Starting from shown prints only commands recorded since the last pass; this runs
          // inside WithLogger while the log is read.
          for (; shown < l.Commands().size(); ++shown) std::fprintf(stderr, "< %s\n", l.Commands()[shown].c_str());
        });
      }
      if (pty.HungUp()) {
        const auto now = std::chrono::steady_clock::now();
        // Reported once per hang-up, because hung_since stays set until a restart.
        if (!hung_since) {
          hung_since = now;
          std::fprintf(stderr, "kova-logger-sim: line hung up\n");
        }
        // For example, with --reconnect-after 500 the restart happens at the first check at least
        // 500 ms after the hang-up was seen; the check runs every 200 ms at most, so that is by
        // about 700 ms. With 0 it restarts on the same pass that sees the hang-up.
        if (reconnect_ms >= 0 && now - *hung_since >= std::chrono::milliseconds(reconnect_ms)) {
          pty.Restart();
          hung_since.reset();
          std::printf("%s\n", pty.SlavePath().c_str());
          std::fflush(stdout);
        }
      }
    }
  } catch (const std::exception& e) {
    // Any std::exception from construction or Restart ends the program with status 1.
    std::fprintf(stderr, "kova-logger-sim: %s\n", e.what());
    return 1;
  }
  return 0;
}
