/*
 * Builds the key/value items that describe a logger download and carries them to and from a JSON
 * identity file beside a data file. SessionInfo turns the session's model line and status values
 * into items, and AddOrigin and AddSource add when, by which program and from which source.
 * IdentityJson writes the items, without any source_* item, together with the data file's name and
 * SHA-256. ReadIdentityFile reads them back in kItemOrder, then any other string items, and
 * KeepIdentityOf drops them when the recorded SHA-256 is not the data's.
 */
#include "analysis/download_info.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

#include "analysis/utc_offset.h"
#include "session/logger_session.h"

#ifndef KOVA_PROGRAM_VERSION
// Without a version from the build, ProgramVersion gives "0", so ProgramName("kova") gives "kova
// 0".
#define KOVA_PROGRAM_VERSION "0"
#endif

namespace kova {

namespace {

// One status value: the item key it is written under and the Shown value SessionInfo reads for it.
// kInfoRows' order is the order SessionInfo adds the items.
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

// The order in which a download writes its items (SessionInfo, AddOrigin,
// the time's items): an identity file's are read back in it.
constexpr std::string_view kItemOrder[] = {
    "model",        "firmware",     "information",     "id",        "id_text",         "sampling_period",
    "record_interval", "detection", "start_mode",      "start_year", "records_held",    "record_quantity",
    "level",        "wait",         "buzzer",          "hazard",     "gravity",         "endless",
    "100hz",        "display",      "df",              "adjust_x",   "adjust_y",        "adjust_z",
    "scale",        "port",         "downloaded_at",   "program",    "computer_time_zone", "utc_offset",
    "utc_offset_source"};

// IdentityJson writes this "format" value, and ReadIdentityFile uses a file only when its "format"
// is exactly this text.
constexpr char kIdentityFormat[] = "KOVA logger identity 1";

}  // namespace

// Any other text, an empty one included, comes back unchanged.
QString StartModeInEnglish(const QString& shown) {
  if (shown == QLatin1String("Sleep")) return QStringLiteral("sleep");
  if (shown == QStringLiteral("開始")) return QStringLiteral("started");
  return shown;
}

InfoItems SessionInfo(const LoggerSession& session) {
  InfoItems info;
  // "TKS-300 Ver 1.23": the model, then the firmware.
  const QString model = session.ModelLine;
  // The test is ver > 0, not >= 0, so a line that begins with " Ver " keeps the whole line as the
  // model and gives no firmware.
  const qsizetype ver = model.indexOf(QStringLiteral(" Ver "));
  if (!model.isEmpty()) {
    SetInfo(info, "model", (ver > 0 ? model.left(ver) : model).trimmed().toStdString());
    // mid(ver + 5) skips the five characters of " Ver ": "ABC Ver 1.2" gives the model "ABC" and
    // the firmware "1.2".
    if (ver > 0) SetInfo(info, "firmware", model.mid(ver + 5).trimmed().toStdString());
  }
  for (const InfoRow& row : kInfoRows) {
    QString v = session.Value(row.shown).trimmed();
    if (row.shown == Shown::StartMode) v = StartModeInEnglish(v);
    // Empty values are skipped, so a session without status values yields only the model, scale
    // and port items.
    if (!v.isEmpty()) SetInfo(info, row.key, v.toStdString());
  }
  // The scale is always set: a ScaleDivisor of 64 gives "1G=64".
  SetInfo(info, "scale", "1G=" + std::to_string(session.ScaleDivisor));
  if (!session.LoggerPortName.empty()) SetInfo(info, "port", session.LoggerPortName);
  return info;
}

void AddOrigin(InfoItems& info, const std::string& program, const char* when) {
  // SetInfo replaces an item of the same key in place, so a second call updates the time and
  // program without duplicating them.
  SetInfo(info, when, IsoNow());
  SetInfo(info, "program", program);
}

void AddSource(InfoItems& info, const std::string& name, std::string_view bytes) {
  SetInfo(info, "source_file", name);
  SetInfo(info, "source_sha256", Sha256Hex(bytes));
}

std::string ProgramVersion() { return KOVA_PROGRAM_VERSION; }

std::string ProgramName(const char* program) { return std::string(program) + ' ' + ProgramVersion(); }

QString IdentityFileOf(const QString& dataFile) {
  const QFileInfo f(dataFile);
  // "KOVA001.csv" gives "KOVA001", "a.b.csv" gives "a.b", and a name without a suffix is kept
  // whole.
  const QString stem = f.suffix().isEmpty() ? f.fileName() : f.completeBaseName();
  const QString name = stem + QStringLiteral(".logger.json");
  // A bare name gives a bare identity file name; a name with a directory, "./" included, gets the
  // file joined to that directory.
  return f.path() == QLatin1String(".") && !dataFile.startsWith(QLatin1String("./")) ? name : f.dir().filePath(name);
}

std::string IdentityJson(const InfoItems& info, const std::string& dataName, const std::string& dataSha256) {
  QJsonObject items;
  for (const auto& [key, value] : info) {
    // The source_file and source_sha256 items from AddSource are not written.
    if (key.rfind("source_", 0) == 0) continue;
    // QJsonObject keeps its keys sorted, so the file lists the items by name; ReadIdentityFile
    // restores the download order.
    items[QString::fromStdString(key)] = QString::fromStdString(value);
  }
  QJsonObject o;
  o[QStringLiteral("format")] = QLatin1String(kIdentityFormat);
  o[QStringLiteral("data_file")] = QString::fromStdString(dataName);
  o[QStringLiteral("data_sha256")] = QString::fromStdString(dataSha256);
  o[QStringLiteral("items")] = items;
  return QJsonDocument(o).toJson(QJsonDocument::Indented).toStdString();
}

IdentityRead ReadIdentityFile(const QString& dataFile) {
  IdentityRead out;
  const QString path = IdentityFileOf(dataFile);
  QFile f(path);
  // When there is no such file, the result has no items, no fileName and no note.
  if (!QFileInfo(path).isFile()) return out;
  const std::string name = QFileInfo(path).fileName().toStdString();
  out.fileName = name;
  // An identity file is a few kilobytes; anything far larger is none.
  if (f.size() > (1 << 20) || !f.open(QIODevice::ReadOnly)) {
    out.note = name + " could not be read: the logger's identity is not in the output";
    return out;
  }
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &error);
  const QJsonObject o = doc.object();
  // After a parse error, doc.object() is empty, so this test rejects malformed JSON and a wrong
  // format alike.
  if (error.error != QJsonParseError::NoError || o.value(QStringLiteral("format")).toString() != QLatin1String(kIdentityFormat)) {
    out.note = name + " is no identity file of a download: not used";
    return out;
  }
  out.dataSha256 = o.value(QStringLiteral("data_sha256")).toString().toStdString();
  const QJsonObject items = o.value(QStringLiteral("items")).toObject();
  // Known keys come first, in the order a download writes them; values that are not strings are
  // skipped.
  for (std::string_view key : kItemOrder) {
    const QJsonValue v = items.value(QLatin1String(key.data(), static_cast<qsizetype>(key.size())));
    if (v.isString()) SetInfo(out.info, key, v.toString().toStdString());
  }
  // Other string items follow in QJsonObject's key order, except source_* ones.
  for (auto it = items.begin(); it != items.end(); ++it) {
    const std::string key = it.key().toStdString();
    if (std::find(std::begin(kItemOrder), std::end(kItemOrder), key) != std::end(kItemOrder)) continue;
    if (it.value().isString() && key.rfind("source_", 0) != 0) SetInfo(out.info, key, it.value().toString().toStdString());
  }
  return out;
}

void KeepIdentityOf(IdentityRead& identity, const std::string& dataSha256) {
  // An empty item list is left as it is, so a note from ReadIdentityFile survives; a matching
  // SHA-256 keeps the items.
  if (identity.info.empty() || identity.dataSha256 == dataSha256) return;
  identity.note = identity.fileName + " describes other data (another SHA-256): the logger's identity is not in the output";
  identity.info.clear();
}

IdentityRead ReadIdentityFile(const QString& dataFile, const std::string& dataSha256) {
  IdentityRead identity = ReadIdentityFile(dataFile);
  KeepIdentityOf(identity, dataSha256);
  return identity;
}

}  // namespace kova

void LoggerSession::NoteDataSetOrigin() {
  // DataSetInfo is replaced as a whole, then downloaded_at and program are added from FrontEnd's
  // name.
  DataSetInfo = kova::SessionInfo(*this);
  kova::AddOrigin(DataSetInfo, kova::ProgramName(FrontEnd.c_str()));
}
