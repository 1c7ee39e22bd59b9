// The UTC offset of a recording's times. The logger's clock runs evenly and
// does not follow summer time, so a recording has one offset, chosen once:
// the one the person gives, the one its files carry, or the one in force at
// its first sample in the computer's time zone.
#pragma once

#include <QTimeZone>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "analysis/recording.h"

namespace kova {

struct UtcOffset {
  int seconds = 0;     // east of UTC
  std::string source;  // why this offset, in English (the analysis CSV's utc_offset_source)
};

// What a person gives: an offset (--utc-offset +09:00) or a zone (--tz Asia/Tokyo), or neither.
struct OffsetChoice {
  std::optional<int> seconds;
  QTimeZone zone;  // valid when given
};

// "+09:00", "-05:30", "+0930", "+9", "Z", "UTC", "UTC+01:00": seconds east of
// UTC, whole minutes within 18 hours; nothing for anything else.
std::optional<int> ParseUtcOffset(std::string_view text);
// "+09:00", "-03:30", "+00:00".
std::string OffsetText(int seconds);

// The zone's offset at a local time of the logger's clock: the one in force
// then. A local time that the change to standard time repeats takes the
// earlier (summer) offset; one that the change to summer time skips takes
// the offset before the change.
int ZoneOffsetAtLocal(const QTimeZone& zone, int64_t localMs);

// The offset of the recording: the one given; else the one the recording
// carries (items utc_offset and utc_offset_source of an analysis CSV or of a
// data file's identity file); else the offset in force at its first sample
// with a time in the zone of the computer that downloaded it (item
// computer_time_zone) or in `computer`.
UtcOffset ChooseOffset(const Recording& r, const OffsetChoice& given,
                       const QTimeZone& computer = QTimeZone::systemTimeZone());

// "2026-12-13T08:00:00.000+09:00" of a time of the logger's clock.
std::string IsoTime(int64_t localMs, int offsetSeconds);
// The computer's clock now, "2026-12-13T08:00:00.123+09:00".
std::string IsoNow();

}  // namespace kova
