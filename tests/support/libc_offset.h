// The C library's zone rules as a second opinion on the program's offsets.
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

#include "sim/records.h"

// The C library's offset of `zone` at a local time that is neither skipped nor repeated.
inline int LibcOffset(const char* zone, const kova::sim::CivilTime& t) {
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  setenv("TZ", zone, 1);
  tzset();
  std::tm tm{};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_isdst = -1;
  std::mktime(&tm);
  const int offset = static_cast<int>(tm.tm_gmtoff);
  if (old) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
  return offset;
}
