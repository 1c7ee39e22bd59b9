// The files of the reply area: the data file (a CSV file), its analysis CSV
// and its report, and the configuration file (normally the status reply,
// named after the device ID).
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QTimeZone>

#include "analysis/analysis_csv.h"
#include "analysis/download_info.h"
#include "analysis/summary.h"
#include "analysis/utc_offset.h"
#include "app/application.h"
#include "app/form1.h"
#include "app/ui_seam.h"
#include "base/errors.h"
#include "base/kept_recordings.h"
#include "base/text_file.h"
#include "report/report_writer.h"
#include "viewer/graph_data.h"

namespace {

// The save dialog's further types beside the data file (the first, the default).
enum SaveType { kDataFile = 0, kAnalysisCsv = 1, kReport = 2 };
const QString kFurtherTypes = QStringLiteral("|Analysis CSV, UTF-8 (*.csv)|*.csv|PDF report (*.pdf)|*.pdf");

// The recording's one UTC offset, as the person confirms or gives it (an
// offset or a time zone); nothing when the question is cancelled.
std::optional<kova::UtcOffset> AskUtcOffset(const kova::Recording& recording) {
  const kova::UtcOffset proposed = kova::ChooseOffset(recording, {});
  const QString shown = QString::fromStdString(kova::OffsetText(proposed.seconds));
  QString value = shown;
  if (!Ui().InputQuery(QStringLiteral("解析用 CSV の時刻"),
                       QStringLiteral("ロガーの時計の UTC オフセット（+09:00 など）またはタイムゾーン（Asia/Tokyo など）。"
                                      "ロガーの時計は夏時間に従わないため、記録全体に一つのオフセットを使います。"),
                       value)) {
    return std::nullopt;
  }
  value = value.trimmed();
  if (value == shown) return proposed;
  kova::OffsetChoice choice;
  choice.seconds = kova::ParseUtcOffset(value.toStdString());
  if (!choice.seconds) choice.zone = QTimeZone(value.toUtf8());
  if (!choice.seconds && !choice.zone.isValid()) {
    throw KovaError(QStringLiteral("「%1」は UTC オフセット（+09:00 など）でもタイムゾーン（Asia/Tokyo など）でもありません").arg(value));
  }
  return kova::ChooseOffset(recording, choice);
}

}  // namespace

void TForm1::Button6Click() {
  SaveDialog1.OverwritePrompt = true;
  SaveDialog1.FileName = QStringLiteral("KOVA") + Session->Value(kova::Shown::DeviceId);
  SaveDialog1.Filter = QStringLiteral("CSV files (*.csv)|*.CSV");
  const std::optional<UiSeam::SavedFile> chosen = Ui().SaveFileOfType(
      {QString(), SaveDialog1.FileName, SaveDialog1.Filter + kFurtherTypes, SaveDialog1.DefaultExt,
       SaveDialog1.OverwritePrompt, false, QString(), QStringList()});
  if (!chosen) return;
  const int type = chosen->type;
  // A name with a point anywhere (also in a folder name) is used unchanged.
  QString name = chosen->path;
  const bool extended = !name.contains(QLatin1Char('.'));
  if (extended) name += type == kReport ? QStringLiteral(".pdf") : QStringLiteral(".csv");
  SaveDialog1.FileName = name;
  // The beginning of a file that was read only in part never replaces that
  // file, and is never saved as if it were the whole.
  const QString source = Memo1->CutFrom();
  if (!source.isEmpty() && QFileInfo(name) == QFileInfo(source)) {
    throw KovaError(QStringLiteral("データはファイル「%1」の先頭部分だけなので、そのファイルには上書きしません")
                        .arg(QDir::toNativeSeparators(source)));
  }
  // The dialog asked about the name without its extension; a file of the
  // name written is replaced only after a yes.
  if (const QFileInfo target(name); extended && (target.exists() || target.isSymLink())) {
    if (!Ui().Question(
            QStringLiteral("ファイル「%1」は既にあります。\n置き換えますか？").arg(QDir::toNativeSeparators(name)))) {
      return;
    }
  }
  if (!source.isEmpty()) {
    Ui().Message(QStringLiteral("データはファイル「%1」の先頭部分だけです。読み込んだ %2 行を保存します。")
                     .arg(QDir::toNativeSeparators(source))
                     .arg(Memo1->Count()),
                 MsgIcon::Information);
  }
  if (type == kDataFile) {
    const std::string bytes = kova::LinesBytes(Memo1->Lines());
    RunAction(QStringLiteral("ファイルを保存できませんでした"), [&] { kova::SaveBytes(name, bytes); });
    // The analysis CSV and the report of these data name this file.
    if (source.isEmpty() && kova::IsDataSetStart(Memo1->Count() > 0 ? Memo1->Line(0) : std::string_view())) {
      kova::AddSource(Session->DataSetInfo, QFileInfo(name).fileName().toStdString(), bytes);
    }
    return;
  }
  RunAction(QStringLiteral("ファイルを保存できませんでした"), [&] {
    kova::Recording recording = DataSetRecording();
    if (type != kAnalysisCsv) {
      kova::SaveBytes(name, ReportOf(recording));
      return;
    }
    if (const std::optional<kova::UtcOffset> offset = AskUtcOffset(recording)) {
      kova::SaveBytes(name, kova::AnalysisCsv(recording, *offset));
    }
  });
}

kova::Recording TForm1::DataSetRecording() {
  const std::vector<std::string> lines = Memo1->Lines();
  kova::RecordingRead read = kova::RecordingFromLines(lines);
  if (!read.recording) {
    throw KovaError(QStringLiteral("データ欄に記録のデータがありません（%1）").arg(QString::fromStdString(read.error)));
  }
  kova::Recording r = std::move(*read.recording);
  // Where the data came from first (the data file as "保存" writes it, when
  // it has not been saved under a name), then what the data tell.
  kova::InfoItems info;
  if (kova::InfoValue(Session->DataSetInfo, "source_sha256").empty()) {
    kova::AddSource(info, (QStringLiteral("KOVA") + Session->Value(kova::Shown::DeviceId) + QStringLiteral(".csv")).toStdString(),
                    kova::LinesBytes(lines));
  }
  kova::SetInfoItems(info, Session->DataSetInfo);
  kova::SetInfoItems(info, std::move(r.info));
  r.info = std::move(info);
  // A data set whose first line does not tell its 1 G count is read with the
  // window's, as the graph reads it.
  if (r.oneG <= 0) {
    r.oneG = Session->ScaleDivisor;
    kova::SetInfo(r.info, "one_g_count", std::to_string(r.oneG));
  }
  return r;
}

std::string TForm1::ReportOf(const kova::Recording& recording) {
  kova::SummaryOptions options;
  // The lab's limits, where the documentation says the window looks for
  // them: <Documents>/KOVA-VIEW/limits.json. A file there that cannot be
  // used stops the report rather than leaving the verdict out unseen.
  const QString limitsFile = QDir(kova::KeptRoot()).filePath(QStringLiteral("limits.json"));
  const bool limited = QFileInfo::exists(limitsFile);
  if (limited) {
    kova::LimitArgs args;
    args.file = limitsFile.toStdString();
    const kova::ChosenLimits chosen = kova::ChooseLimits(args, options.on);
    if (!chosen.error.empty()) {
      throw KovaError(QStringLiteral("制限値のファイルを使えません: %1").arg(QString::fromStdString(chosen.error)));
    }
    options.limits = chosen.limits;
    options.mktActivationK = chosen.mktActivationK;
  }
  const kova::Summary summary = kova::Summarize(recording, options);
  kova::ReportInput in;
  if (limited) in.limitsFile = QDir::toNativeSeparators(limitsFile).toStdString();
  in.recording = &recording;
  in.summary = &summary;
  in.sourceName = kova::InfoValue(recording.info, "source_file");
  in.sourceSha256 = kova::InfoValue(recording.info, "source_sha256");
  in.program = kova::ProgramName("KOVA-VIEW");
  in.utcOffset = kova::OffsetText(kova::ChooseOffset(recording, {}).seconds);
  // Letter where the system measures in inches, A4 elsewhere.
  in.paper = QLocale::system().measurementSystem() == QLocale::ImperialUSSystem ? kova::Paper::Letter : kova::Paper::A4;
  const QByteArray pdf = kova::ReportPdf(in);
  return std::string(pdf.constData(), static_cast<size_t>(pdf.size()));
}

void TForm1::Button27Click() {
  // The filter stays whatever the dialog last held; no extension is added.
  SaveDialog1.OverwritePrompt = true;
  SaveDialog1.FileName = QStringLiteral("Config-kova") + Session->Value(kova::Shown::DeviceId) + QStringLiteral(".txt");
  const std::optional<QString> chosen = Ui().SaveFile(
      {QString(), SaveDialog1.FileName, SaveDialog1.Filter, SaveDialog1.DefaultExt, SaveDialog1.OverwritePrompt, false,
       QString(), QStringList()});
  if (!chosen) return;
  SaveDialog1.FileName = *chosen;
  kova::SaveLines(*chosen, Memo1->Lines());
}
