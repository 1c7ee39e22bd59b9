// kova: the logger from the command line, for scripts, labs and many loggers.
// A second front end of the core (Qt Core only, no windows), see docs/cli.md.
#include <CLI/CLI.hpp>
#include <QCoreApplication>
#include <QStringList>
#include <algorithm>
#include <string>
#include <vector>

#include "analysis/download_info.h"
#include "cli/analysis_commands.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/failure.h"
#include "cli/limit_options.h"
#include "cli/settings.h"
#include "cli/terminal.h"
#include "cli/texts.h"

#ifdef _WIN32
#include "platform/win32.h"
#endif

namespace {

using namespace kova::cli;

// The arguments as Qt has them (on Windows from the wide command line), as
// UTF-8 in the reverse order CLI11 takes them.
std::vector<std::string> Arguments() {
  // Index 0 holds the program name and is skipped. Filling from the last argument down gives the
  // reversed vector that CLI::App::parse takes by reference and consumes from the back.
  std::vector<std::string> args;
  const QStringList all = QCoreApplication::arguments();
  for (qsizetype i = all.size() - 1; i >= 1; --i) args.push_back(all[i].toStdString());
  return args;
}

// Builds the whole command line into one Options, parses it, refuses --table without --all,
// installs the interrupt handler, and hands the one subcommand to its Run function, whose result
// is the exit code.
int Run() {
  Options o;
  CLI::App app{"kova: the KOVA data logger from the command line (the core of KOVA-VIEW, without its windows)", "kova"};
  // --version prints what kova::ProgramName gives and leaves through the ParseError path below.
  app.set_version_flag("--version", kova::ProgramName("kova"));
  // Exactly one subcommand is required, so after a successful parse get_subcommands().front()
  // always has one to give.
  app.require_subcommand(1, 1);
  // With fallthrough, the global options such as --port, --json and --force are also accepted
  // after the subcommand's name.
  app.fallthrough();
  app.add_option("-p,--port", o.port, "the logger's port: COM5, 5 or a device path (default: the one logger found)");
  app.add_flag("--json", o.json, "output as JSON (list, status, set, clock, download and capture summaries, monitor lines)");
  app.add_flag("-q,--quiet", o.quiet, "no progress and no summary on standard error (errors still)");
  app.add_flag("-y,--yes", o.yes, "confirm what would be asked (update, clock)");
  app.add_flag("-f,--force", o.force, "replace an existing file");
  app.add_flag("--ftdi", o.generic, "also search the family's generic converter (0403:6001), as the window's FTDI tick");
  // Negative seconds are refused at parse time; 0 reaches the commands and means no limit.
  app.add_option("--timeout", o.timeout,
                 "seconds the logger may stay silent before a command gives up, saying which commands went out and "
                 "which did not (default 120; 0 waits for ever; never ends a firmware update)")
      ->check(CLI::NonNegativeNumber);

  app.add_subcommand("list", "every port where a logger is found: port, device, USB identity; model, firmware and ID of those that answer");
  auto* status = app.add_subcommand("status", "the logger's identity and every setting, by name, as a person reads them");
  // Many loggers at once, one kova each, side by side.
  const std::string allHelp = "every logger found, side by side (output under each port, or one JSON list)";
  status->add_flag("--all", o.all, allHelp);
  auto* set = app.add_subcommand("set", "write settings by name, checked as the window checks them before anything is sent, "
                                        "then show what the logger holds");
  // NAME=VALUE words are collected as given; at least one is required.
  set->add_option("settings", o.settings, "NAME=VALUE ...")->required();
  set->add_flag("--all", o.all, allHelp);
  // The settings' names make up set's footer, so the loop below leaves set with its own footer.
  set->footer(kova::cli::SettingsHelp().toStdString());
  auto* clock = app.add_subcommand("clock", "set the logger's clock to the computer's (with the logger's start command "
                                            "\"s\", as the window's 新規開始: recording starts anew)");
  clock->add_flag("--show", o.show, "only compare the clocks and print the difference");
  clock->add_flag("--all", o.all, allHelp + " (one question for all)");
  auto* start = app.add_subcommand("start", "start recording: now, sleep, or at 2026-12-24T08:00 (the window's chains)");
  start->add_flag("--all", o.all, allHelp);
  // The mode is checked against the three words at parse time; the time stays optional for the
  // parser, even for at.
  start->add_option("mode", o.startMode, "now | sleep | at")->required()->check(CLI::IsMember({"now", "sleep", "at"}));
  start->add_option("time", o.startTime, "for at: the date and time, 2026-12-24T08:00");
  app.add_subcommand("standby", "put the logger on standby (the window's S)");
  auto* download = app.add_subcommand("download", "the recorded samples, written as the window's 保存 writes them "
                                                  "(name: KOVA<ID>.csv) with the logger's identity beside them "
                                                  "(KOVA<ID>.logger.json), and the --format outputs; summary on standard error");
  download->add_option("-o,--output", o.output, "the data file, a folder, or - for standard output (the data file alone); "
                                               "NAME.pdf or NAME-analysis.csv name those outputs instead");
  download->add_flag("--all", o.all, "every logger found, in parallel, one file each in the folder -o names");
  // The empty group hides the flag from help, since it is meant for a kova that runs this one and
  // reads its progress lines.
  download->add_flag("--progress-lines", o.progressLines, "progress lines for a kova that runs this one")->group("");
  // What the analysis CSV, the summary and the report take.
  auto analysisOptions = [&](CLI::App* c, bool withFormat, bool withPaper) {
    if (withFormat) {
      c->add_option("--format", o.format, "a list of kova (the data file as 保存 writes it), analysis (UTF-8 analysis CSV) "
                                          "and report (PDF): kova,analysis,report");
    }
    c->add_option("--utc-offset", o.utcOffset, "the recording's UTC offset, +09:00 (default: the offset of the computer's "
                                               "time zone at its first sample)");
    c->add_option("--tz", o.timeZone, "the time zone whose offset at the first sample the recording takes, Asia/Tokyo");
    // Only counts from 1 to 1,000,000 are accepted.
    c->add_option("--one-g", o.oneG, "the counts that make 1 G, for a file that does not tell it")->check(CLI::Range(1, 1'000'000));
    c->add_option("--level", o.level, "events: the resultant (or --on dynamic) above this many G (default 2)");
    c->add_option("--on", o.on, "events on the resultant (default) or the dynamic magnitude (gravity removed)")
        ->check(CLI::IsMember({"resultant", "dynamic"}));
    // 0 is allowed and means no events are merged; negative seconds are refused.
    c->add_option("--merge", o.merge, "events at most SECONDS apart (no gap between) are one (default 0: none merged)")
        ->check(CLI::NonNegativeNumber);
    c->add_option("--above", o.above, "time spent above this temperature, °C (default 40)");
    c->add_option("--below", o.below, "time spent below this temperature, °C (default 0)");
    if (withPaper) c->add_option("--paper", o.paper, "the report's paper: a4 or letter")->check(CLI::IsMember({"a4", "letter"}));
    // The limit options also go into o.limits, shared by every subcommand that calls this.
    AddLimitOptions(c, o.limits);
  };
  analysisOptions(download, true, true);
  // Only download takes --table FILE into o.tableFile; summary's --table is a flag that goes to
  // o.table.
  download->add_option("--table", o.tableFile,
                       "with --all: the table of the recordings downloaded (as summary --table "
                       "prints it), FILE in the folder -o names unless it has a folder of its own");
  auto* capture = app.add_subcommand("capture", "online capture of SECONDS (5 to 360), written as the window's capture file");
  capture->add_option("seconds", o.seconds, "5 to 360")->required();
  capture->add_option("-o,--output", o.output, "FILE, a folder, or - for standard output");
  auto* monitor = app.add_subcommand("monitor", "live X, Y, Z and temperature lines with the computer's time, until Ctrl-C");
  monitor->add_option("-n,--count", o.count, "stop after N lines");
  monitor->add_flag("--all", o.all, "every logger found: the lines of all, as they come, each with its port and ID");
  auto* update = app.add_subcommand("update", "update the firmware: the image checked, then confirmed (or --yes)");
  update->add_option("image", o.image, "IMAGE.hex (default: the image embedded in kova, if any)");
  update->add_option("--loader-wait", o.loaderWait,
                     "seconds the logger's loader is given after it is entered, before it is asked to erase (default 2)")
      ->check(CLI::NonNegativeNumber);
  auto* config = app.add_subcommand("config", "the status reply as the window's SAV writes it (Config-kova<ID>.txt)");
  config->add_option("-o,--output", o.output, "FILE, a folder, or - for standard output");

  auto* convert = app.add_subcommand("convert", "saved data files (KOVA CSV or analysis CSV) to the analysis CSV or the "
                                                "PDF report (NAME-analysis.csv, NAME.pdf, beside the file); an analysis CSV "
                                                "is not converted again, and a recording given twice is converted once");
  convert->add_option("files", o.files, "FILE ...")->required();
  convert->add_option("-o,--output", o.output, "a folder (or a file for one FILE; - for standard output)");
  analysisOptions(convert, true, true);
  auto* summary = app.add_subcommand("summary", "the summary of saved data files: per axis, the resultant and the dynamic "
                                                "magnitude min, max, mean, RMS, peak; temperature; gaps; the events above "
                                                "--level; each recording counted once");
  summary->add_option("files", o.files, "FILE ...")->required();
  summary->add_option("--events", o.events, "list this many events (default 20)");
  summary->add_flag("--table", o.table,
                    "one row per recording, as CSV (with --json: a list): file, id, first, last, "
                    "samples, peak_g, temperature_min_c, temperature_max_c, mkt_c, events, alarms, verdict");
  analysisOptions(summary, false, false);

  // The main help alone carries the examples and the exit codes (a
  // subcommand's help would repeat them).
  app.footer(
      "Examples:\n"
      "  kova list                                     every logger found, with its model, firmware and ID\n"
      "  kova status                                   the one logger's identity and settings\n"
      "  kova set interval=1min buzzer=off             write settings, then read them back\n"
      "  kova start at 2026-12-24T08:00                a reserved start\n"
      "  kova download --format kova,analysis,report   the records, their analysis CSV and a report\n"
      "  kova status --all                             every logger found, side by side\n"
      "  kova download --all -o trip/                  every logger's records, one file each\n"
      "  kova summary trip/*.csv                       min, max, peaks, temperature, events\n\n" +
      std::string(kExitCodeTable) +
      "\nThe port: --port COM5, 5 or a device path; without it, the one logger found.\n"
      "Messages are Japanese when the locale is (LC_ALL, LC_MESSAGES or LANG beginning with \"ja\";\n"
      "on Windows the display language), English otherwise. docs/cli.md has an example session.");
  // An empty filter lists every subcommand, not only the parsed ones. Each one still without a
  // footer points to the main help, which alone holds the examples and the exit codes.
  for (CLI::App* sub : app.get_subcommands({})) {
    if (sub->get_footer().empty()) sub->footer("Examples and exit codes: kova --help");
  }

  try {
    std::vector<std::string> args = Arguments();
    // A parse error, --help and --version all arrive here as CLI::ParseError.
    app.parse(args);
  } catch (const CLI::ParseError& e) {
    // app.exit prints the help, the version or the error, and returns 0 for help and version; 0
    // becomes kExitOk and any other code becomes kExitUsage.
    const int code = app.exit(e);
    return code == 0 ? kExitOk : kExitUsage;
  }

  // After a successful parse, exactly one subcommand was given.
  const std::string name = app.get_subcommands().front()->get_name();
  // This is checked after parsing because download's --table FILE has meaning only with download
  // --all. Summary's own --table flag goes to o.table, so it is not caught here.
  if (!o.tableFile.empty() && !o.all) {
    // Thrown out of Run to main, which prints it with the "kova: " prefix and returns the usage
    // code.
    throw Failure{kExitUsage,
                  T("--table FILE goes with --all (for saved files: kova summary --table FILE...)",
                    "--table FILE は --all と一緒に使います (保存したファイルには kova summary --table FILE...)")};
  }
  // Installed after parsing and the checks, just before a command runs.
  InstallInterruptHandler();
  if (name == "list") return RunList(o);
  if (name == "status") return RunStatus(o);
  if (name == "set") return RunSet(o);
  if (name == "clock") return RunClock(o);
  if (name == "start") return RunStart(o);
  if (name == "standby") return RunStandby(o);
  if (name == "download") return RunDownload(o);
  if (name == "capture") return RunCapture(o);
  if (name == "monitor") return RunMonitor(o);
  if (name == "update") return RunUpdate(o);
  if (name == "config") return RunConfig(o);
  if (name == "convert") return RunConvert(o);
  if (name == "summary") return RunSummary(o);
  // Each of the thirteen subcommands added above has a branch; this return keeps the function
  // giving a code.
  return kExitUsage;
}

}  // namespace

// Each kind of failure is printed once on standard error with the "kova: " prefix and gets its own
// exit code: a Failure carries its code, Interrupted gives kExitInterrupted, and any other
// exception gives kExitFailed with its text localized.
int main(int argc, char** argv) {
#ifdef _WIN32
  // CLI11's help is UTF-8 on std::cout.
  kova::Utf8ConsoleOutput utf8;
#endif
  // The application object must exist before Run, because Arguments reads
  // QCoreApplication::arguments() and the links spin its event loop.
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("kova"));
  try {
    return Run();
  } catch (const Failure& f) {
    Err(QStringLiteral("kova: ") + f.text);
    return f.code;
  } catch (const Interrupted&) {
    Err(T("kova: interrupted", "kova: 中断しました"));
    return kExitInterrupted;
  } catch (const std::exception& e) {
    // The exception's text is taken as UTF-8 and passed through Localized before it is shown.
    Err(QStringLiteral("kova: ") + Localized(QString::fromUtf8(e.what())));
    return kExitFailed;
  }
}
