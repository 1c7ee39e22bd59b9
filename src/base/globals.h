// Program-wide values that exist before any window, and the values that the
// windows share. They live for the whole run.
#pragma once

#include <QString>
#include <memory>
#include <string>
#include <vector>

class RegistryReader;

inline constexpr int kRecordLinesCapacity = 72020;

extern std::string ClockText;     // "yyyy/mm/dd hh:mm:ss", renewed at each tick
extern double InfoRequestTime;    // date-time, days
extern double ClockNow;           // date-time, days
extern std::string LoggerPortName;
extern std::string ClockShort;    // "mm/dd hh:mm"
extern const std::string VersionText;
// Fixed table of 72,020 lines: downloaded record lines or the data set handed
// to the graph. Never resized.
extern std::vector<std::string> RecordLines;
extern int RecordCount;
extern int DataLineCount;
extern QString DataTitle;
extern int ScaleDivisor;
extern int PacedCommandIndex;
extern RegistryReader* Registry;  // the registry access object of the run

// Characters 6 to 16 (counting from 1) of a clock text: "mm/dd hh:mm".
std::string ClockShortOf(const std::string& clockText);

// Back to the values at program start (tests run several programs in one process).
void ResetProgramValues();
