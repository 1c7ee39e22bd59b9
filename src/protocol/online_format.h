// Online capture: the pure pieces of the listing and of the monitor lines.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace kova {

// Seconds asked for: the text as a decimal integer (10 when it is none),
// raised to 5, lowered to 360.
int CaptureSeconds(const QString& text);

// The temperature text of the listing: characters 32 to 36 of the logger's
// reply to 'n'; a value that does not start with '-' is shifted right by one
// with a blank in front. A shorter line gives blanks where it has no characters.
std::string OnlineTemperatureText(std::string_view replyLine);

// One sample line of the listing: "%s%.2d.%.3d,%3d,%3d,%3d,%s" with the start
// prefix, the elapsed seconds and milliseconds of sample t (5 ms apart), the
// X, Y, Z counts of the slot (hex pairs at 1-2, 3-4, 5-6) and the temperature.
void AppendOnlineLine(std::string& out, std::string_view prefix, int t, std::string_view slot,
                      std::string_view temperature);

// Whether a received sample line has the logger's shape: one leading
// character and six hexadecimal digits.
bool IsSampleLine(std::string_view line);

// "X", "Y", "Z" monitor value: the decimal integer in a field of at most five
// characters (leading blanks, sign, digits); no value when there is no digit.
bool ReadMonitorValue(std::string_view field, int& value);

}  // namespace kova
