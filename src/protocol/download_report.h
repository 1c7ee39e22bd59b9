// What the operator is told at the end of a download that did not bring
// every record the logger announced, or brought lines that are no records.
#pragma once

#include <QString>

namespace kova {

// How a download ended: at the logger's prompt, or given up by the watchdog.
enum class DownloadEnd { Prompt, Silence, LineLost };

struct DownloadTally {
  int announced = 0;  // the count of the logger's "@C" line; 0: unknown
  int kept = 0;       // records stored and listed
  int nonRecords = 0;  // lines that were no records, left out
};

// The one message at the end of a download; empty when a download that
// ended at its prompt brought every announced record and nothing else.
QString DownloadReport(DownloadEnd end, const DownloadTally& t);

}  // namespace kova
