// The command line's commands, each on the core's session.
#pragma once

#include <string>
#include <vector>

#include "analysis/limits.h"

namespace kova::cli {

struct Options {
  // For every command.
  std::string port;  // --port: COM5, 5, a device path; empty: the one logger found
  bool json = false;
  bool quiet = false;
  bool yes = false;
  bool force = false;
  bool generic = false;  // --ftdi: also the family's generic converter
  double timeout = 120;  // --timeout: seconds a step may hear nothing before it ends as silent; 0: for ever
  // Per command.
  std::string output;  // -o: a file, a folder, or "-"
  bool all = false;
  bool progressLines = false;  // download: "kova-progress" lines on standard error (for download --all)
  std::vector<std::string> settings;  // set NAME=VALUE ...
  std::string startMode;              // now | sleep | at
  std::string startTime;              // for "at"
  bool show = false;                  // clock --show
  std::string seconds;                // capture SECONDS
  int count = 0;                      // monitor --count
  std::string image;                  // update IMAGE.hex
  double loaderWait = 2;              // update --loader-wait: seconds the loader is given before 'e'
  // Recordings: download --format, convert, summary.
  std::string format;              // a list of kova, analysis, report; empty: the command's own (download kova, convert analysis)
  std::vector<std::string> files;  // convert / summary FILE...
  int oneG = 0;                    // --one-g: the 1 G count a file does not tell
  double level = 2.0;              // --level: an event's resultant, G
  double above = 40.0;             // --above: temperature level, °C
  double below = 0.0;              // --below
  int events = 20;                 // --events: how many a summary lists
  std::string paper = "a4";        // --paper: a4 | letter
  std::string utcOffset;           // --utc-offset: the recording's UTC offset, +09:00
  std::string timeZone;            // --tz: the zone whose offset at the first sample it is, Asia/Tokyo
  double merge = 0.0;              // --merge: events at most this many seconds apart are one
  std::string on = "resultant";    // --on: events on the resultant or the dynamic magnitude
  kova::LimitArgs limits;          // --shock-limit, --temp-limits, --temp-allow, --limits, --mkt-activation
  bool table = false;              // summary --table: one row per recording
  std::string tableFile;           // download --all --table FILE
};

int RunList(const Options& o);
int RunStatus(const Options& o);
int RunSet(const Options& o);
int RunClock(const Options& o);
int RunStart(const Options& o);
int RunStandby(const Options& o);
int RunDownload(const Options& o);
int RunCapture(const Options& o);
int RunMonitor(const Options& o);
int RunUpdate(const Options& o);
int RunConfig(const Options& o);

// Ctrl-C ended the command (exit code kExitInterrupted).
struct Interrupted {};

}  // namespace kova::cli
