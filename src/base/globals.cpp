#include "base/globals.h"

std::string ClockText;
double InfoRequestTime = 0;
double ClockNow = 0;
std::string LoggerPortName;
std::string ClockShort;
const std::string VersionText = " ZUdaror 20002.7 20th Sep";
std::vector<std::string> RecordLines(kRecordLinesCapacity);
int RecordCount = 0;
int DataLineCount = 0;
QString DataTitle;
int ScaleDivisor = 10;
int PacedCommandIndex = -1;
RegistryReader* Registry = nullptr;

void ResetProgramValues() {
  ClockText.clear();
  InfoRequestTime = 0;
  ClockNow = 0;
  LoggerPortName.clear();
  ClockShort.clear();
  for (auto& l : RecordLines) l.clear();
  RecordCount = 0;
  DataLineCount = 0;
  DataTitle.clear();
  ScaleDivisor = 10;
  PacedCommandIndex = -1;
}

std::string ClockShortOf(const std::string& clockText) {
  if (clockText.size() <= 5) return {};
  return clockText.substr(5, 11);
}
