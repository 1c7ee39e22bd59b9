// The command line's exit codes: 0 only when everything asked for happened.
#pragma once

namespace kova::cli {

enum ExitCode : int {
  kExitOk = 0,
  kExitFailed = 1,       // anything else that kept the command from being done (a refusal, a port not allowed)
  kExitUsage = 2,        // the arguments: unknown, missing, out of range; several loggers and no --port
  kExitNoLogger = 3,     // no logger found, or the port named does not exist
  kExitPortBusy = 4,     // another program holds the port
  kExitNoAnswer = 5,     // the logger stopped answering, or the line to it was lost
  kExitTransfer = 6,     // a download, capture or update ended short or came corrupt; a file is no recording
  kExitFile = 7,         // a file could not be read or written, or exists already (without --force)
  kExitInterrupted = 130,  // Ctrl-C (or SIGTERM)
};

// The table for --help and the README.
inline constexpr const char* kExitCodeTable =
    "Exit codes:\n"
    "  0    done: everything asked for happened\n"
    "  1    failed otherwise (refused, no permission for the port, declined)\n"
    "  2    usage: bad arguments or values; several loggers found and no --port\n"
    "  3    no logger found, or the port named does not exist\n"
    "  4    the port is in use by another program\n"
    "  5    the logger stopped answering, or the line to it was lost\n"
    "  6    a transfer ended short or corrupt (the message counts what arrived), or a file is no recording\n"
    "  7    file error: cannot read or write, or the file exists (use --force)\n"
    "  130  interrupted (Ctrl-C): the logger is left at its prompt, no file written\n";

}  // namespace kova::cli
