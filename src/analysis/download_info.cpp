#include "analysis/download_info.h"

#include <QDateTime>
#include <QTimeZone>

#include "analysis/analysis_csv.h"
#include "base/globals.h"
#include "session/logger_session.h"

namespace kova {

namespace {

struct InfoRow {
  const char* key;
  Shown shown;
};

// The status reply's values, by the names the command line's settings use.
constexpr InfoRow kInfoRows[] = {
    {"information", Shown::Information},     {"id", Shown::DeviceId},
    {"id_text", Shown::IdText},               {"sampling_period", Shown::SamplingPeriod},
    {"record_interval", Shown::RecordInterval}, {"detection", Shown::Detection},
    {"start_mode", Shown::StartMode},         {"start_year", Shown::StartYear},
    {"records_held", Shown::RecordCountText}, {"record_quantity", Shown::RecQuantity},
    {"level", Shown::Level},                  {"wait", Shown::WaitValue},
    {"buzzer", Shown::Buzzer},                {"hazard", Shown::OptionOx},
    {"gravity", Shown::OptionOy},             {"endless", Shown::OptionOz},
    {"100hz", Shown::OptionOX},               {"display", Shown::OptionOY},
    {"df", Shown::OptionOZ},                  {"adjust_x", Shown::FilterX},
    {"adjust_y", Shown::FilterY},             {"adjust_z", Shown::FilterZ},
};

}  // namespace

InfoItems SessionInfo(const LoggerSession& session) {
  InfoItems info;
  // "TKS-300 Ver 1.23": the model, then the firmware.
  const QString model = session.ModelLine;
  const qsizetype ver = model.indexOf(QStringLiteral(" Ver "));
  if (!model.isEmpty()) {
    SetInfo(info, "model", (ver > 0 ? model.left(ver) : model).trimmed().toStdString());
    if (ver > 0) SetInfo(info, "firmware", model.mid(ver + 5).trimmed().toStdString());
  }
  for (const InfoRow& row : kInfoRows) {
    const QString v = session.Value(row.shown).trimmed();
    if (!v.isEmpty()) SetInfo(info, row.key, v.toStdString());
  }
  SetInfo(info, "scale", "1G=" + std::to_string(session.ScaleDivisor));
  if (!session.LoggerPortName.empty()) SetInfo(info, "port", session.LoggerPortName);
  return info;
}

void AddOrigin(InfoItems& info, const std::string& program, const char* when) {
  const QDateTime now = QDateTime::currentDateTime();
  const int64_t local = now.toMSecsSinceEpoch() + now.offsetFromUtc() * 1000LL;
  // To the second: "2026-12-13T19:30:00+01:00".
  const std::string iso = IsoTime(local, now.offsetFromUtc());
  SetInfo(info, when, iso.substr(0, 19) + iso.substr(23));
  SetInfo(info, "program", program);
}

void AddSource(InfoItems& info, const std::string& name, std::string_view bytes) {
  SetInfo(info, "source_file", name);
  SetInfo(info, "source_sha256", Sha256Hex(bytes));
}

std::string ProgramName(const char* program) { return std::string(program) + VersionText; }

}  // namespace kova

void LoggerSession::NoteDataSetOrigin() {
  DataSetInfo = kova::SessionInfo(*this);
  kova::AddOrigin(DataSetInfo, kova::ProgramName(FrontEnd.c_str()));
}
