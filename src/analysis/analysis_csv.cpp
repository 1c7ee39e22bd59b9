#include "analysis/analysis_csv.h"

#include <QDateTime>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>

#include "analysis/summary.h"

namespace kova {

namespace {

constexpr int64_t kDayMs = 86'400'000;
constexpr int64_t kBlockMs = 15 * 60'000;  // zone changes fall on quarter hours

int OffsetAtUtc(const QTimeZone& zone, int64_t utcMs) {
  return zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(utcMs, Qt::UTC));
}

// What the zone says of one local time: the offsets that give it (none: a
// skipped time; two: a repeated one).
struct LocalOffsets {
  int count = 0;
  int earlier = 0;  // the first occurrence's (the larger) offset
  int later = 0;
  int before = 0;   // for a skipped time: the offset before the change
};

LocalOffsets OffsetsOfLocal(const QTimeZone& zone, int64_t localMs) {
  LocalOffsets r;
  // A local time L is the instant L - o for an offset o that the zone has
  // then; the candidates are the offsets a day around it.
  const int candidates[3] = {OffsetAtUtc(zone, localMs - kDayMs), OffsetAtUtc(zone, localMs),
                             OffsetAtUtc(zone, localMs + kDayMs)};
  int valid[3];
  int n = 0;
  for (int o : candidates) {
    if (std::find(valid, valid + n, o) != valid + n) continue;
    if (OffsetAtUtc(zone, localMs - o * 1000LL) == o) valid[n++] = o;
  }
  r.count = n;
  r.before = candidates[0];
  if (n >= 1) {
    r.earlier = *std::max_element(valid, valid + n);
    r.later = *std::min_element(valid, valid + n);
  }
  return r;
}

void AppendInt(std::string& out, int64_t v) {
  char buf[24];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, end);
}

void AppendPadded(std::string& out, int v, int width) {
  char buf[16];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  for (int k = static_cast<int>(end - buf); k < width; ++k) out += '0';
  out.append(buf, end);
}

void AppendIso(std::string& out, int64_t localMs, int offsetSeconds) {
  const CivilFields c = CivilOf(localMs);
  AppendPadded(out, c.year, 4);
  out += '-';
  AppendPadded(out, c.month, 2);
  out += '-';
  AppendPadded(out, c.day, 2);
  out += 'T';
  AppendPadded(out, c.hour, 2);
  out += ':';
  AppendPadded(out, c.minute, 2);
  out += ':';
  AppendPadded(out, c.second, 2);
  out += '.';
  AppendPadded(out, c.millisecond, 3);
  const int minutes = offsetSeconds / 60;
  out += minutes < 0 ? '-' : '+';
  const int m = std::abs(minutes);
  AppendPadded(out, m / 60, 2);
  out += ':';
  AppendPadded(out, m % 60, 2);
}

// Milliseconds as seconds with three decimals.
void AppendSeconds(std::string& out, int64_t ms) {
  if (ms < 0) {
    out += '-';
    ms = -ms;
  }
  AppendInt(out, ms / 1000);
  out += '.';
  AppendPadded(out, static_cast<int>(ms % 1000), 3);
}

std::string IsoMinute(int64_t localMs) {
  std::string s = LocalText(localMs);
  s[10] = 'T';
  return s;
}

}  // namespace

std::string IsoTime(int64_t localMs, int offsetSeconds) {
  std::string out;
  AppendIso(out, localMs, offsetSeconds);
  return out;
}

ZoneOffsets OffsetsIn(const Recording& r, const QTimeZone& zone) {
  ZoneOffsets z;
  z.zoneName = zone.id().toStdString();
  z.offsetSeconds.resize(r.samples.size());
  std::map<int64_t, LocalOffsets> blocks;  // per quarter hour of local time
  std::map<int64_t, int64_t> latest;       // per repeated day: the latest ambiguous local time so far
  for (size_t i = 0; i < r.samples.size(); ++i) {
    const int64_t local = r.samples[i].localMs;
    const int64_t block = local >= 0 ? local / kBlockMs : (local - kBlockMs + 1) / kBlockMs;
    auto it = blocks.find(block);
    if (it == blocks.end()) it = blocks.emplace(block, OffsetsOfLocal(zone, block * kBlockMs)).first;
    const LocalOffsets& o = it->second;
    int offset = o.earlier;
    if (o.count == 0) {
      offset = o.before;
      if (z.skipped++ == 0) z.skippedFrom = IsoMinute(local);
      z.skippedTo = IsoMinute(local);
    } else if (o.count > 1 && o.earlier != o.later) {
      // The clock went back within this repeated hour: the later offset from here.
      int64_t& last = latest.try_emplace(local / kDayMs, local).first->second;
      offset = local < last ? o.later : o.earlier;
      if (offset == o.later) last = std::numeric_limits<int64_t>::max();
      else last = std::max(last, local);
      if (z.ambiguous++ == 0) z.ambiguousFrom = IsoMinute(local);
      z.ambiguousTo = IsoMinute(local);
    }
    z.offsetSeconds[i] = offset;
  }
  return z;
}

std::string AnalysisCsv(const Recording& r, const QTimeZone& zone) {
  const ZoneOffsets zones = OffsetsIn(r, zone);
  std::string out;
  out.reserve(r.samples.size() * 72 + 4096);
  // A byte order mark, so that a spreadsheet takes the file as UTF-8.
  out += "\xEF\xBB\xBF";
  auto item = [&](std::string_view key, std::string_view value) {
    out += "# ";
    out += key;
    out += ": ";
    out += value;
    out += '\n';
  };
  item("format", "KOVA analysis CSV 1");
  for (const auto& [key, value] : r.info) {
    if (key == "format" || key == "one_g_count" || key == "g_values" || key == "time_zone" || key == "ambiguous_times" ||
        key == "skipped_times" || key == "irregular_samples" || key == "kind" || key == "samples") {
      continue;
    }
    item(key, value);
  }
  item("kind", r.kind == RecordingKind::Capture ? "capture" : "download");
  item("samples", std::to_string(r.samples.size()));
  item("one_g_count", std::to_string(r.oneG));
  bool exact = true;
  const int decimals = GDecimals(r.oneG, &exact);
  item("g_values", exact ? "counts / one_g_count, exact decimals; resultant_g rounded to " +
                               std::to_string(kResultantDecimals) + " decimals"
                         : "counts / one_g_count rounded to " + std::to_string(decimals) + " decimals; resultant_g to " +
                               std::to_string(kResultantDecimals));
  item("time_zone", zones.zoneName + " (the computer's; the offset of each local time)");
  if (r.kind == RecordingKind::Capture) {
    item("capture_times", "the start time plus the seconds since the start");
  }
  if (zones.ambiguous > 0) {
    item("ambiguous_times", std::to_string(zones.ambiguous) + " samples from " + zones.ambiguousFrom + " to " +
                                zones.ambiguousTo +
                                " lie in an hour the change to standard time repeats; their offset follows the order "
                                "of the samples (the earlier offset until the clock steps back)");
  }
  if (zones.skipped > 0) {
    item("skipped_times", std::to_string(zones.skipped) + " samples from " + zones.skippedFrom + " to " +
                              zones.skippedTo + " lie in an hour the change to summer time skips; given the offset "
                                                "before the change");
  }
  int irregular = 0;
  for (const Sample& s : r.samples) irregular += s.irregular ? 1 : 0;
  item("irregular_samples", std::to_string(irregular) + " (irregular = 1: the sample's time does not run forward)");
  out += kAnalysisHeader;
  out += '\n';

  // The texts that repeat from row to row are made once: a G value per
  // count, a resultant per sum of squares, the time stamp per second and
  // the offset while it stays.
  const int oneG = r.oneG > 0 ? r.oneG : 1;
  std::vector<std::string> gTexts(256);  // counts -128..127, the logger's range
  auto putG = [&](int counts) {
    if (counts < -128 || counts > 127) {
      out += GText(counts, oneG);
      return;
    }
    std::string& t = gTexts[static_cast<size_t>(counts + 128)];
    if (t.empty()) t = GText(counts, oneG);
    out += t;
  };
  std::vector<std::string> rootTexts;
  auto rootText = [&](int64_t squares) { return GText(std::sqrt(static_cast<double>(squares)), oneG, kResultantDecimals); };
  auto putRoot = [&](int64_t squares) {
    if (squares > 3 * 128 * 128) {
      out += rootText(squares);
      return;
    }
    if (rootTexts.empty()) rootTexts.resize(3 * 128 * 128 + 1);
    std::string& t = rootTexts[static_cast<size_t>(squares)];
    if (t.empty()) t = rootText(squares);
    out += t;
  };
  int64_t stampSecond = std::numeric_limits<int64_t>::min();
  std::string stamp;  // "2026-12-13T08:00:00."
  int stampOffset = std::numeric_limits<int>::min();
  std::string offsetText;  // "+09:00"
  const int64_t origin = r.samples.empty() ? 0 : r.samples.front().localMs;
  for (size_t i = 0; i < r.samples.size(); ++i) {
    const Sample& s = r.samples[i];
    const int64_t second = s.localMs >= 0 ? s.localMs / 1000 : (s.localMs - 999) / 1000;
    const int offset = zones.offsetSeconds[i];
    if (second != stampSecond || offset != stampOffset) {
      const std::string iso = IsoTime(second * 1000, offset);  // "....T08:00:00.000+09:00"
      const size_t point = iso.find('.', 10);  // years past 9999 have more digits
      stamp = iso.substr(0, point + 1);
      offsetText = iso.substr(point + 4);
      stampSecond = second;
      stampOffset = offset;
    }
    out += stamp;
    AppendPadded(out, static_cast<int>(s.localMs - second * 1000), 3);
    out += offsetText;
    out += ',';
    AppendSeconds(out, s.localMs - origin);
    out += ',';
    putG(s.x);
    out += ',';
    putG(s.y);
    out += ',';
    putG(s.z);
    out += ',';
    putRoot(static_cast<int64_t>(s.x) * s.x + static_cast<int64_t>(s.y) * s.y + static_cast<int64_t>(s.z) * s.z);
    out += ',';
    if (s.hasTemp) out += CentiText(s.tempCenti);
    out += ',';
    out += s.irregular ? '1' : '0';
    out += '\n';
  }
  return out;
}

}  // namespace kova
