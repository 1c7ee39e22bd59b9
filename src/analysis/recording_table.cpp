/*
 * Builds one row per recording from its summary, verdict and UTC offset, then writes the rows as
 * CSV text or as a JSON array. TableRowOf leaves a field empty or unset when the recording cannot
 * supply it: the times need at least one timed sample, the peak also needs a positive 1 G count,
 * and the temperatures need readings. TableCsv and TableJson render the same rows; an unset value
 * becomes an empty CSV field or JSON null, and so does empty text other than the file name. The
 * peak is given to four decimals and the mean kinetic temperature to two.
 */
#include "analysis/recording_table.h"

#include <QJsonObject>
#include <QString>
#include <cmath>
#include <cstdio>

#include "analysis/utc_offset.h"

namespace kova {

namespace {

constexpr int kPeakDecimals = 4;
constexpr int kMktDecimals = 2;

// printf rounding to a fixed count of decimals, e.g. Fixed(1.23456, 4) gives "1.2346".
std::string Fixed(double v, int decimals) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// The JSON counterpart of Fixed, kept as a number: Rounded(1.23456, 4) is round(12345.6) / 10000,
// so 1.2346.
double Rounded(double v, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return std::round(v * scale) / scale;
}

// Quotes only a field holding a comma, quote, CR or LF, doubling inner quotes: a"b,c is written as
// "a""b,c".
void AppendField(std::string& out, const std::string& field) {
  if (field.find_first_of(",\"\r\n") == std::string::npos) {
    out += field;
    return;
  }
  out += '"';
  for (const char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace

TableRow TableRowOf(const std::string& file, const Recording& r, const Summary& s, const Verdict& v,
                    int offsetSeconds) {
  TableRow row;
  row.file = file;
  row.id = InfoValue(r.info, "id");
  // Without a timed sample firstMs and lastMs carry no time, so first and last stay empty.
  if (s.samples > s.untimed) {
    row.first = IsoTime(s.firstMs, offsetSeconds);
    row.last = IsoTime(s.lastMs, offsetSeconds);
  }
  row.samples = s.samples;
  if (s.oneG > 0 && s.samples > s.untimed) {
    // Counts to G on the signal events are found on, e.g. a maximum of 2048 counts with a 1 G
    // count of 1024 gives 2.0.
    row.peakG = (s.options.on == EventSignal::Dynamic ? s.d.max : s.r.max) / s.oneG;
  }
  if (s.haveTemp) {
    row.tempMinCenti = s.tempMinCenti;
    row.tempMaxCenti = s.tempMaxCenti;
    row.mktC = s.mktC;
  }
  row.events = s.eventCount;
  row.alarms = v.alarmCount;
  row.verdict = VerdictName(v.state);
  return row;
}

std::string TableCsv(const std::vector<TableRow>& rows) {
  std::string out = kTableHeader;
  out += '\n';
  for (const TableRow& r : rows) {
    AppendField(out, r.file);
    out += ',';
    AppendField(out, r.id);
    // first and last go in unquoted, as IsoTime text holds no comma or quote.
    out += ',' + r.first + ',' + r.last + ',' + std::to_string(r.samples) + ',';
    if (r.peakG) out += Fixed(*r.peakG, kPeakDecimals);
    out += ',';
    // Hundredths as CentiText writes them, e.g. -1230 is "-12.3".
    if (r.tempMinCenti) out += CentiText(*r.tempMinCenti);
    out += ',';
    if (r.tempMaxCenti) out += CentiText(*r.tempMaxCenti);
    out += ',';
    if (r.mktC) out += Fixed(*r.mktC, kMktDecimals);
    out += ',' + std::to_string(r.events) + ',' + std::to_string(r.alarms) + ',' + r.verdict + '\n';
  }
  return out;
}

QJsonArray TableJson(const std::vector<TableRow>& rows) {
  QJsonArray list;
  auto text = [](const std::string& s) {
    return s.empty() ? QJsonValue(QJsonValue::Null) : QJsonValue(QString::fromStdString(s));
  };
  for (const TableRow& r : rows) {
    QJsonObject o;
    o[QStringLiteral("file")] = QString::fromStdString(r.file);
    o[QStringLiteral("id")] = text(r.id);
    o[QStringLiteral("first")] = text(r.first);
    o[QStringLiteral("last")] = text(r.last);
    o[QStringLiteral("samples")] = r.samples;
    o[QStringLiteral("peak_g")] = r.peakG ? QJsonValue(Rounded(*r.peakG, kPeakDecimals)) : QJsonValue(QJsonValue::Null);
    o[QStringLiteral("temperature_min_c")] =
        r.tempMinCenti ? QJsonValue(*r.tempMinCenti / 100.0) : QJsonValue(QJsonValue::Null);
    o[QStringLiteral("temperature_max_c")] =
        r.tempMaxCenti ? QJsonValue(*r.tempMaxCenti / 100.0) : QJsonValue(QJsonValue::Null);
    o[QStringLiteral("mkt_c")] = r.mktC ? QJsonValue(Rounded(*r.mktC, kMktDecimals)) : QJsonValue(QJsonValue::Null);
    o[QStringLiteral("events")] = r.events;
    o[QStringLiteral("alarms")] = r.alarms;
    o[QStringLiteral("verdict")] = text(r.verdict);
    list.append(o);
  }
  return list;
}

}  // namespace kova
