/*
 * Builds the analysis CSV in two parts: the "# key: value" items from the recording's info and
 * from values worked out here, then the header and one row per sample. AnalysisCsvRows makes the
 * rows through a Texts cache, so a G text per count, a magnitude per sum of squares and the date
 * per day are each formatted once. AppendTo resumes at next_, so the table can be taken in chunks.
 * AnalysisCsvTable takes all rows at once, and AnalysisCsvParts gives the items and then about a
 * megabyte of rows per call. AnalysisCsv joins items and table, with one rest level shared by
 * both.
 */
#include "analysis/analysis_csv.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <limits>
#include <utility>

#include "analysis/summary.h"

namespace kova {

namespace {

// 24 characters hold any int64_t with its sign, so the conversion always fits the buffer.
void AppendInt(std::string& out, int64_t v) {
  char buf[24];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, end);
}

// Pads with zeros on the left up to `width`, so 7 at width 3 gives "007"; a number already that
// wide is written as it is.
void AppendPadded(std::string& out, int v, int width) {
  char buf[16];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  for (int k = static_cast<int>(end - buf); k < width; ++k) out += '0';
  out.append(buf, end);
}

// Milliseconds as seconds with three decimals.
void AppendSeconds(std::string& out, int64_t ms) {
  // The sign comes first and the magnitude is split after it, so -1500 gives "-1.500" rather than
  // a negative remainder.
  if (ms < 0) {
    out += '-';
    ms = -ms;
  }
  AppendInt(out, ms / 1000);
  out += '.';
  AppendPadded(out, static_cast<int>(ms % 1000), 3);
}

// The items this file writes itself (from the samples and the offset).
constexpr std::string_view kOwnItems[] = {
    "format",        "one_g_count",       "g_values",         "time_zone",        "ambiguous_times",
    "skipped_times", "irregular_samples", "kind",             "samples",          "utc_offset",
    "utc_offset_source", "rest_x_g",      "rest_y_g",         "rest_z_g",         "dynamic_g",
    "records_without_time", "lines_left_out", "fifth_value", "capture_times"};

}  // namespace

std::string AnalysisCsvItems(const Recording& r, const UtcOffset& offset, const RestLevel& rest) {
  std::string out;
  // A byte order mark, so that a spreadsheet takes the file as UTF-8.
  out += "\xEF\xBB\xBF";
  auto item = [&](std::string_view key, std::string_view value) {
    out += "# ";
    out += key;
    out += ": ";
    out += value;
    out += '\n';
  };
  item("format", kAnalysisFormat);
  for (const auto& [key, value] : r.info) {
    // Keys this file writes itself are skipped in r.info, so each of them appears once, with the
    // value made here.
    if (std::find(std::begin(kOwnItems), std::end(kOwnItems), key) != std::end(kOwnItems)) continue;
    // The capture's start and end are instants like the rows' times.
    int64_t local = 0;
    // When the value does not read as a local ISO time, it falls through and is written unchanged.
    if ((key == "capture_start" || key == "capture_end") && ReadIsoLocal(value, local)) {
      item(key, IsoTime(local, offset.seconds));
      continue;
    }
    item(key, value);
  }
  item("kind", r.kind == RecordingKind::Capture ? "capture" : "download");
  item("samples", std::to_string(r.samples.size()));
  item("one_g_count", std::to_string(r.oneG));
  bool exact = true;
  // GDecimals reports through `exact` whether the decimals are exact, and the g_values text says
  // which case holds.
  const int decimals = GDecimals(r.oneG, &exact);
  item("g_values", exact ? "counts / one_g_count, exact decimals; resultant_g and dynamic_g rounded to " +
                               std::to_string(kResultantDecimals) + " decimals"
                         : "counts / one_g_count rounded to " + std::to_string(decimals) +
                               " decimals; resultant_g and dynamic_g to " + std::to_string(kResultantDecimals));
  item("utc_offset", OffsetText(offset.seconds));
  item("utc_offset_source", offset.source);
  if (r.kind == RecordingKind::Capture) {
    item("capture_times", "the start time plus the seconds since the start");
  }
  // A one_g_count of 0 or less is taken as 1 for the rest texts, the same guard Texts uses.
  const int oneG = r.oneG > 0 ? r.oneG : 1;
  item("rest_x_g", GText(rest.x, oneG, kResultantDecimals));
  item("rest_y_g", GText(rest.y, oneG, kResultantDecimals));
  item("rest_z_g", GText(rest.z, oneG, kResultantDecimals));
  item("dynamic_g", "the magnitude of (x, y, z) less the rest level of each axis (the median of its values over the "
                    "samples with a time): gravity removed");
  const int irregular = IrregularCount(r);
  item("irregular_samples", std::to_string(irregular) +
                                " (irregular = 1: the sample's time does not run forward, or it has no time)");
  // ProblemItem gives an empty text when there is nothing to report, and the item is then left
  // out.
  if (const std::string kept = ProblemItem(r, true); !kept.empty()) {
    item("records_without_time", kept + ": their time cannot be a time; kept with an empty time, irregular 1");
  }
  if (const std::string left = ProblemItem(r, false); !left.empty()) {
    item("lines_left_out", left + " of the source: no record could be read from them");
  }
  if (r.hasFifth) item("fifth_value", "the record's fifth value as the logger gives it (0 where the line has none)");
  return out;
}

// The texts that repeat from row to row are made once: a G value per
// count, a magnitude per sum of squares, the date per day.
struct AnalysisCsvRows::Texts {
  // rest2 holds each rest level doubled and rounded, so a half-count level stays an integer. Every
  // magnitude is therefore computed on doubled counts and halved only when printed.
  Texts(const Recording& r, int offsetSeconds, const RestLevel& rest)
      : oneG(r.oneG > 0 ? r.oneG : 1),
        rest2{std::llround(2 * rest.x), std::llround(2 * rest.y), std::llround(2 * rest.z)},
        offsetText(OffsetText(offsetSeconds)) {
    // Doubled counts in -128..127 together with a doubled rest level keep each difference within
    // 512, so three squared axes stay below 3*512*512. The table is sized to the largest square
    // present, capped at that bound.
    constexpr int64_t kMostCached = 3LL * 512 * 512;
    int64_t largest = 0;
    for (const Sample& s : r.samples) largest = std::max({largest, ResultantOf(s), DynamicOf(s)});
    rootAt.resize(static_cast<size_t>(std::min(largest, kMostCached)) + 1);
    const auto firstTimed = std::find_if(r.samples.begin(), r.samples.end(), [](const Sample& s) { return s.timed; });
    // elapsed_s counts from the first timed sample, or from 0 when no sample has a time.
    origin = firstTimed == r.samples.end() ? 0 : firstTimed->localMs;
  }

  // Magnitudes of doubled counts (the rest level may be a half count).
  static int64_t ResultantOf(const Sample& s) {
    // 4*(x²+y²+z²) is (2x)²+(2y)²+(2z)². For x=3, y=4, z=0 this gives q=100, and sqrt(100)/2 = 5
    // counts.
    return 4 * (static_cast<int64_t>(s.x) * s.x + static_cast<int64_t>(s.y) * s.y + static_cast<int64_t>(s.z) * s.z);
  }
  int64_t DynamicOf(const Sample& s) const {
    const int64_t dx = 2LL * s.x - rest2[0], dy = 2LL * s.y - rest2[1], dz = 2LL * s.z - rest2[2];
    return dx * dx + dy * dy + dz * dz;
  }

  // Counts in the logger's range are cached at counts+128; counts outside it are formatted on
  // every call.
  void PutG(std::string& out, int counts) {
    if (counts < -128 || counts > 127) {
      out += GText(counts, oneG);
      return;
    }
    std::string& t = gTexts[static_cast<size_t>(counts + 128)];
    if (t.empty()) t = GText(counts, oneG);
    out += t;
  }

  // The text of sqrt(q) / 2 per q, kept in one string, for the squares the
  // recording has (within the logger's range).
  void PutRoot(std::string& out, int64_t q) {
    // Squares beyond the table are formatted each time and not cached.
    if (q >= static_cast<int64_t>(rootAt.size())) {
      out += GText(std::sqrt(static_cast<double>(q)) / 2, oneG, kResultantDecimals);
      return;
    }
    // rootPool stores a length byte followed by the text. rootAt[q] is the text's offset plus one,
    // so 0 means not made yet. For example, the first text "1.0000" gets at=1, its length 6 sits
    // at offset 0, and the text follows at 1. The length is read back as an unsigned char.
    uint32_t& at = rootAt[static_cast<size_t>(q)];
    if (at == 0) {
      const std::string t = GText(std::sqrt(static_cast<double>(q)) / 2, oneG, kResultantDecimals);
      at = static_cast<uint32_t>(rootPool.size()) + 1;
      rootPool += static_cast<char>(t.size());
      rootPool += t;
    }
    out.append(rootPool, at, static_cast<unsigned char>(rootPool[at - 1]));
  }

  void PutRow(std::string& out, const Sample& s, bool fifth) {
    constexpr int64_t kDayMs = 86'400'000;
    if (s.timed) {
      // Division rounds down for negative times, so localMs=-1 falls on day -1 with ms 86399999,
      // which prints as 23:59:59.999.
      const int64_t day = s.localMs >= 0 ? s.localMs / kDayMs : (s.localMs - kDayMs + 1) / kDayMs;
      // stampDay starts at the lowest int64_t, so the first timed row always builds the day text.
      if (day != stampDay) {
        // IsoTime is called at offset 0 only to get the date; the row's own offset text is added
        // after the clock.
        const std::string iso = IsoTime(day * kDayMs, 0);  // "....-12-13T00:00:00.000+00:00"
        dayText = iso.substr(0, iso.find('T') + 1);        // years past 9999 have more digits
        stampDay = day;
      }
      const int ms = static_cast<int>(s.localMs - day * kDayMs);
      out += dayText;
      AppendPadded(out, ms / 3'600'000, 2);
      out += ':';
      AppendPadded(out, ms / 60'000 % 60, 2);
      out += ':';
      AppendPadded(out, ms / 1000 % 60, 2);
      out += '.';
      AppendPadded(out, ms % 1000, 3);
      out += offsetText;
      out += ',';
      AppendSeconds(out, s.localMs - origin);
    } else {
      out += ',';
    }
    out += ',';
    PutG(out, s.x);
    out += ',';
    PutG(out, s.y);
    out += ',';
    PutG(out, s.z);
    out += ',';
    PutRoot(out, ResultantOf(s));
    out += ',';
    PutRoot(out, DynamicOf(s));
    out += ',';
    if (s.hasTemp) AppendCenti(out, s.tempCenti);
    out += ',';
    out += s.irregular ? '1' : '0';
    if (fifth) {
      out += ',';
      AppendInt(out, s.fifth);
    }
    out += '\n';
  }

  const int oneG;
  const int64_t rest2[3];
  const std::string offsetText;
  int64_t origin = 0;
  std::vector<std::string> gTexts = std::vector<std::string>(256);  // counts -128..127, the logger's range
  std::vector<uint32_t> rootAt;  // 1 + where the text is in rootPool; 0: not made
  std::string rootPool;
  int64_t stampDay = std::numeric_limits<int64_t>::min();
  std::string dayText;  // "2026-12-13T"
};

// `r` is kept by reference, not copied, so it must outlive the object.
AnalysisCsvRows::AnalysisCsvRows(const Recording& r, int offsetSeconds, const RestLevel& rest)
    : r_(r), texts_(std::make_unique<Texts>(r, offsetSeconds, rest)) {}

AnalysisCsvRows::~AnalysisCsvRows() = default;

// The header is written once, on the first call, and counts toward the budget. Rows are added only
// while `out` is below `until`, so the last row may run past it, and a call with no room still
// returns true while samples remain.
bool AnalysisCsvRows::AppendTo(std::string& out, size_t bytes) {
  const size_t until = out.size() + bytes;
  if (!headerDone_) {
    out += kAnalysisHeader;
    if (r_.hasFifth) out += kFifthColumn;
    out += '\n';
    headerDone_ = true;
  }
  for (; next_ < r_.samples.size() && out.size() < until; ++next_) texts_->PutRow(out, r_.samples[next_], r_.hasFifth);
  return next_ < r_.samples.size();
}

std::string AnalysisCsvTable(const Recording& r, int offsetSeconds, const RestLevel& rest) {
  std::string out;
  // The reservation assumes about 80 bytes per row.
  out.reserve(r.samples.size() * 80 + 256);
  // The budget is max minus the current size, so that `until` cannot overflow.
  AnalysisCsvRows(r, offsetSeconds, rest).AppendTo(out, std::numeric_limits<size_t>::max() - out.size());
  return out;
}

// The state lives in a shared_ptr, so the returned function can be copied. Each returned view
// points into that state and holds until the next call, and an empty view follows the last rows.
std::function<std::string_view()> AnalysisCsvParts(const Recording& r, const UtcOffset& offset, const RestLevel& rest) {
  struct Parts {
    Parts(const Recording& rec, const UtcOffset& o, const RestLevel& l) : items(AnalysisCsvItems(rec, o, l)), rows(rec, o.seconds, l) {}
    std::string items;
    AnalysisCsvRows rows;
    std::string buffer;
    bool itemsGiven = false, more = true;
  };
  auto parts = std::make_shared<Parts>(r, offset, rest);
  return [parts]() -> std::string_view {
    if (!std::exchange(parts->itemsGiven, true)) return parts->items;
    parts->buffer.clear();
    if (parts->more) parts->more = parts->rows.AppendTo(parts->buffer, size_t{1} << 20);
    return parts->buffer;
  };
}

std::string AnalysisCsv(const Recording& r, const UtcOffset& offset) {
  // One rest level serves both the rest_*_g items and the dynamic_g column, so the two always
  // agree.
  const RestLevel rest = RestLevelOf(r);
  return AnalysisCsvItems(r, offset, rest) + AnalysisCsvTable(r, offset.seconds, rest);
}

}  // namespace kova
