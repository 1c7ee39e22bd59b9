// Local date and time as the toolkit's date-time: days since 1899-12-30 with
// the time of day as the fraction.
#pragma once

#include <functional>
#include <string>

namespace kova {

double Now();
// Tests pin the clock; an empty function restores the real one.
void SetClockForTests(std::function<double()> now);

double EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec);
struct DateTimeParts {
  int year, month, day, hour, minute, second, msec;
};
DateTimeParts DecodeDateTime(double dt);

// "yyyy/mm/dd hh:mm:ss"
std::string FormatClockText(double dt);
// The system's standard date text and time text joined by one blank
// ("yyyy/mm/dd h:mm:ss", the Japanese defaults).
std::string FormatStandardDateTime(double dt);

inline constexpr double kMillisecondsPerDay = 86400000.0;

}  // namespace kova
