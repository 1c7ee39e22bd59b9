// What the operator is told at the end of a download: counts that differ
// from the logger's announcement, records beyond the table, lines that were
// no records, and why a download ended without the logger's prompt.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace kova {

// How a download ended: at the logger's prompt, given up by the watchdog, or
// stopped by the person.
enum class DownloadEnd { Prompt, Silence, LineLost, Stopped };

struct DownloadTally {
  std::optional<uint64_t> announced;  // the count of the logger's last "@C" line
  uint64_t received = 0;              // record lines received
  uint64_t listed = 0;                // records listed (the table holds the first 72,020)
  uint64_t otherLines = 0;            // lines that were no records, shown before the data
  bool noYear = false;                // the year was no number: nothing was listed
};

struct DownloadMessage {
  QString text;  // empty: nothing to say
  // A warning (stop icon): the logger went silent or away before its
  // prompt, or nothing could be listed. Otherwise information.
  bool warning = false;
};

// The one message at the end of a download. A download that ended at its
// prompt is complete: counts that differ from "@C" are information.
DownloadMessage DownloadReport(DownloadEnd end, const DownloadTally& t);

}  // namespace kova
