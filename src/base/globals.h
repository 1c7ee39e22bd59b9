// Program-wide values that exist before any window: the program's version
// text and the registry (or its stand-in) that the port search reads.
#pragma once

#include <QString>
#include <memory>
#include <string>
#include <vector>

class RegistryReader;

inline constexpr int kRecordLinesCapacity = 72020;

extern const std::string VersionText;
extern RegistryReader* Registry;  // the registry access object of the run

// Characters 6 to 16 (counting from 1) of a clock text: "mm/dd hh:mm".
std::string ClockShortOf(const std::string& clockText);
