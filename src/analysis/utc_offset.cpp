/*
 * Chooses the single UTC offset that labels a recording's logger-clock times, and writes those
 * times as ISO 8601 text. ChooseOffset tries, in order, an offset given outright, a given time
 * zone, an offset the file carries, the zone of the computer that downloaded the file, and this
 * computer's zone. Each zone is turned into an offset by InZone at the first timed sample's local
 * time through ZoneOffsetAtLocal. The result carries a source text saying how it was chosen.
 * ParseUtcOffset and OffsetText read and write offsets such as "+05:30".
 */
#include "analysis/utc_offset.h"

#include <QDateTime>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace kova {

namespace {

constexpr int64_t kDayMs = 86'400'000;

int OffsetAtUtc(const QTimeZone& zone, int64_t utcMs) {
  return zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(utcMs, Qt::UTC));
}

void AppendPadded(std::string& out, int v, int width) {
  char buf[16];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  for (int k = static_cast<int>(end - buf); k < width; ++k) out += '0';
  out.append(buf, end);
}

// Sets localMs only when a timed sample exists and returns an empty string otherwise; the substr
// drops the six characters of the "+00:00" suffix.
std::string FirstSampleText(const Recording& r, int64_t& localMs) {
  for (const Sample& s : r.samples) {
    if (s.timed) {
      localMs = s.localMs;
      std::string iso = IsoTime(s.localMs, 0);
      return iso.substr(0, iso.size() - 6);  // the logger's clock, no offset
    }
  }
  return {};
}

constexpr char kOneOffset[] = "; one offset for the whole recording, as the logger's clock does not follow summer time";

UtcOffset InZone(const Recording& r, const QTimeZone& zone, const std::string& whose) {
  int64_t first = 0;
  const std::string at = FirstSampleText(r, first);
  UtcOffset o;
  if (at.empty()) {
    // With no sample time there is no moment to look the zone up at, so the zone's current offset
    // is used.
    o.seconds = zone.offsetFromUtc(QDateTime::currentDateTimeUtc());
    o.source = zone.id().toStdString() + " (" + whose + ") now, as no sample has a time" + kOneOffset;
    return o;
  }
  o.seconds = ZoneOffsetAtLocal(zone, first);
  o.source = zone.id().toStdString() + " (" + whose + ") at the first sample, " + at + kOneOffset;
  return o;
}

}  // namespace

// Accepts surrounding spaces, a UTC or GMT prefix, and then nothing or "Z" for 0, or a sign
// followed by "5", "05", "0530" or "05:30". For example, "UTC-03:30" gives -(3*3600 + 30*60) =
// -12600.
std::optional<int> ParseUtcOffset(std::string_view t) {
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  for (std::string_view prefix : {"UTC", "GMT"}) {
    if (t.substr(0, 3) == prefix) t.remove_prefix(3);
  }
  if (t.empty() || t == "Z") return 0;
  if (t.front() != '+' && t.front() != '-') return std::nullopt;
  const int sign = t.front() == '-' ? -1 : 1;
  t.remove_prefix(1);
  std::string digits;
  size_t colon = std::string_view::npos;
  for (size_t k = 0; k < t.size(); ++k) {
    // Only the first colon after at least one digit is accepted; a second colon or any other
    // character fails.
    if (t[k] == ':' && colon == std::string_view::npos && k > 0) {
      colon = k;
    } else if (t[k] >= '0' && t[k] <= '9') {
      digits += t[k];
    } else {
      return std::nullopt;
    }
  }
  int hours = 0, minutes = 0;
  if (colon != std::string_view::npos) {
    // Every character before the colon is a digit, so colon also counts the hour digits: at most
    // two before it, exactly two after.
    if (colon > 2 || t.size() - colon - 1 != 2) return std::nullopt;
    hours = std::atoi(digits.substr(0, colon).c_str());
    minutes = std::atoi(digits.substr(colon).c_str());
  } else if (digits.size() <= 2 && !digits.empty()) {
    hours = std::atoi(digits.c_str());
  } else if (digits.size() == 4) {
    hours = std::atoi(digits.substr(0, 2).c_str());
    minutes = std::atoi(digits.substr(2).c_str());
  } else {
    return std::nullopt;
  }
  // "+18:00" passes and "+18:01" fails.
  if (minutes > 59 || hours * 60 + minutes > 18 * 60) return std::nullopt;
  return sign * (hours * 3600 + minutes * 60);
}

// Truncates to whole minutes; -12600 gives "-03:30" and 0 gives "+00:00".
std::string OffsetText(int seconds) {
  std::string out(1, seconds < 0 ? '-' : '+');
  const int m = std::abs(seconds) / 60;
  AppendPadded(out, m / 60, 2);
  out += ':';
  AppendPadded(out, m % 60, 2);
  return out;
}

int ZoneOffsetAtLocal(const QTimeZone& zone, int64_t localMs) {
  // A local time L is the instant L - o for an offset o that the zone has
  // then; the candidates are the offsets a day around it.
  const int candidates[3] = {OffsetAtUtc(zone, localMs - kDayMs), OffsetAtUtc(zone, localMs),
                             OffsetAtUtc(zone, localMs + kDayMs)};
  int best = 0;
  bool found = false;
  for (int o : candidates) {
    // A candidate fits when the zone's offset at the instant L - o is o itself. In a repeated hour
    // two candidates fit; in a skipped hour none does.
    if (OffsetAtUtc(zone, localMs - o * 1000LL) != o) continue;
    best = found ? std::max(best, o) : o;  // the earlier instant: the larger offset
    found = true;
  }
  return found ? best : candidates[0];  // skipped: the offset before the change
}

UtcOffset ChooseOffset(const Recording& r, const OffsetChoice& given, const QTimeZone& computer) {
  // An offset given outright overrides every other source.
  if (given.seconds) return {*given.seconds, "given as " + OffsetText(*given.seconds) + kOneOffset};
  if (given.zone.isValid()) return InZone(r, given.zone, "given");
  // ParseUtcOffset returns 0 for empty text, so the non-empty check keeps a missing key from
  // reading as UTC.
  if (const std::optional<int> carried = ParseUtcOffset(InfoValue(r.info, "utc_offset"));
      carried && !InfoValue(r.info, "utc_offset").empty()) {
    const std::string source = InfoValue(r.info, "utc_offset_source");
    return {*carried, source.empty() ? std::string("as the file gives it") : source};
  }
  const std::string downloaded = InfoValue(r.info, "computer_time_zone");
  if (!downloaded.empty()) {
    const QTimeZone zone(QByteArray::fromStdString(downloaded));
    if (zone.isValid()) return InZone(r, zone, "the time zone of the computer that downloaded it");
  }
  return InZone(r, computer, "this computer's time zone");
}

// The time is not shifted: its local fields are written and the offset only labels them.
std::string IsoTime(int64_t localMs, int offsetSeconds) {
  const CivilFields c = CivilOf(localMs);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", c.year, c.month, c.day, c.hour, c.minute, c.second,
                c.millisecond);
  return buf + OffsetText(offsetSeconds);
}

std::string IsoNow() {
  const QDateTime now = QDateTime::currentDateTime();
  const int offset = now.offsetFromUtc();
  // IsoTime expects local milliseconds, so the offset is added to the epoch time first.
  return IsoTime(now.toMSecsSinceEpoch() + offset * 1000LL, offset);
}

}  // namespace kova
