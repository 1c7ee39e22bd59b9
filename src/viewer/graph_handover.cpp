// The main window's data area: opening a data file and handing it to the graph.
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include "analysis/download_info.h"
#include "app/application.h"
#include "base/errors.h"
#include "app/form1.h"
#include "base/globals.h"
#include "base/text_file.h"
#include "app/ui_seam.h"
#include "viewer/form2.h"
#include "viewer/graph_data.h"

namespace {

QString Megabytes(long long bytes) { return QString::number(static_cast<double>(bytes) / (1 << 20), 'f', 1); }

// The lines that hold no whole record, by their numbers in the file: "時刻の
// ない記録 2 件（12、40 行目）、読めない行 1 行（7 行目）"; empty when there are none.
QString ProblemsText(const kova::Recording& r) {
  auto numbers = [&](bool kept, int count) {
    QStringList lines;
    for (const kova::RecordProblem& p : r.problems) {
      if (p.kept == kept && lines.size() < 10) lines << QString::number(p.line);
    }
    QString text = lines.join(QStringLiteral("、")) + QStringLiteral(" 行目");
    if (count > lines.size()) text += QStringLiteral("ほか %1 件").arg(count - lines.size());
    return text;
  };
  QStringList parts;
  if (r.untimedRecords > 0) {
    parts << QStringLiteral("時刻のない記録 %1 件（%2）").arg(r.untimedRecords).arg(numbers(true, r.untimedRecords));
  }
  if (r.linesLeftOut > 0) {
    parts << QStringLiteral("読めない行 %1 行（%2）").arg(r.linesLeftOut).arg(numbers(false, r.linesLeftOut));
  }
  return parts.join(QStringLiteral("、"));
}

}  // namespace

void TForm1::Button11Click() {
  // 1.
  OpenDialog1.DefaultExt = QStringLiteral("csv");
  OpenDialog1.Filter = QStringLiteral("text|*.csv");
  OpenDialog1.FileMustExist = true;
  FileDialogRequest request;
  request.fileName = OpenDialog1.FileName;
  request.filter = OpenDialog1.Filter;
  request.defaultExt = OpenDialog1.DefaultExt;
  request.fileMustExist = OpenDialog1.FileMustExist;
  // The folder of the recordings kept automatically is offered, and after a
  // recording was kept the dialog starts in its folder.
  request.places = {kova::KeptRoot()};
  if (OpenDialog1.FileName.isEmpty() && !Session->LastKeptPath.isEmpty()) {
    request.startFolder = QFileInfo(Session->LastKeptPath).absolutePath();
  }
  // 2. The file's bytes stay as they are: the lines are code page 932.
  if (std::optional<QString> chosen = Ui().OpenFile(request)) LoadDataFile(*chosen);
  // 3. Also after a cancel: the name chosen last.
  Form1->Session->DataTitle = OpenDialog1.FileName;
}

void TForm1::LoadDataFile(const QString& path) {
  // From "Start" to the end of the update the reply area holds the lines the
  // update sends: no file replaces them.
  if (Session->LoaderHeld()) {
    throw KovaError(QStringLiteral("ロガーはファームウェア更新用のローダーにいます。更新が終わるまで、ファイル「%1」は開きません。")
                        .arg(QDir::toNativeSeparators(path)));
  }
  OpenDialog1.FileName = path;
  // The data area keeps its lines until the file has been read.
  RunAction(QStringLiteral("ファイルを読み込めませんでした"), [&] {
    const kova::TextHead head =
        kova::ReadTextHead(path, {kova::kDataFileMaxBytes, kova::kDataFileMaxLines});
    const std::string name = QFileInfo(path).fileName().toStdString();
    if (kova::IsAnalysisCsv(head.bytes)) {
      // An analysis CSV becomes the data set it was made of (the graph and
      // "保存" take that); its own items say where it came from.
      kova::RecordingRead read = kova::RecordingFromBytes(head.bytes);
      if (!read.recording) {
        throw KovaError(QStringLiteral("ファイル「%1」は解析用 CSV として読めません（%2）")
                            .arg(QDir::toNativeSeparators(path), QString::fromStdString(read.error)));
      }
      Memo1->SetTextBytes(kova::LinesBytes(kova::DataSetLines(*read.recording)));
      Session->DataSetInfo = std::move(read.recording->info);
      // A row without a time has no line in a data set, and a row that
      // cannot be read none at all: each is named.
      if (const QString problems = ProblemsText(*read.recording); !problems.isEmpty()) {
        Ui().Message(QStringLiteral("ファイル「%1」の次の行はデータ欄に入れていません: %2。")
                         .arg(QDir::toNativeSeparators(path), problems),
                     MsgIcon::Information);
      }
    } else {
      Memo1->SetTextBytes(head.bytes);
      Session->DataSetInfo.clear();
      if (!head.cut) kova::AddSource(Session->DataSetInfo, name, head.bytes);
      // The data area keeps every line; the lines that hold no whole record
      // are named, as the analysis CSV and the report will name them.
      if (kova::IsDataSetStart(head.bytes)) {
        const kova::RecordingRead read = kova::RecordingFromBytes(head.bytes);
        if (const QString problems = read.recording ? ProblemsText(*read.recording) : QString(); !problems.isEmpty()) {
          Ui().Message(QStringLiteral("ファイル「%1」には記録として読めない行があります: %2。"
                                      "解析用 CSV とレポートでは、時刻のない記録は時刻なしで残し、読めない行は除きます。")
                           .arg(QDir::toNativeSeparators(path), problems),
                       MsgIcon::Information);
        }
      }
    }
    if (!head.cut) return;
    Memo1->SetCutFrom(path);
    Ui().Message(QStringLiteral("ファイル「%1」（%2 MB）は大きすぎるため、先頭の %3 行（%4 MB）だけを読み込みました。"
                                "保存すると、読み込んだ部分だけが書き込まれます。")
                     .arg(QDir::toNativeSeparators(path), Megabytes(head.fileSize))
                     .arg(Memo1->Count())
                     .arg(Megabytes(static_cast<long long>(head.bytes.size()))),
                 MsgIcon::Information);
  });
}

void TForm1::Button12Click() {
  RunAction(QStringLiteral("グラフを表示できませんでした"), [&] {
    // 1.
    if (Memo1->Count() == 0 || !kova::IsDataSetStart(Memo1->Line(0))) return;
    // 2.
    if (std::optional<int> perG = kova::OneGCount(Memo1->Line(0))) Form1->Session->ScaleDivisor = *perG;
    // 3.-4.
    const int n = std::min(Memo1->Count(), kova::kHandOverLimit);
    Form1->Session->DataLineCount = n;
    for (int i = 0; i < n; ++i) Form1->Session->RecordLines[static_cast<size_t>(i)] = kova::HandOverLine(Memo1->Line(i));
    // 5. Showing runs the graph's FormShow: copy and parse.
    if (!Form2) return;
    Form2->close();
    Form2->SetWidth(800);
    Form2->SetHeight(550);
    Form2->Show();
    if (Form2->Width() != 800 || Form2->Height() != 550) {
      // The frame of a window shown for the first time is known only now.
      Form2->SetWidth(800);
      Form2->SetHeight(550);
      Form2->OriginY = Form2->Height() / 2;
    }
    // What the graph does not show as it stands in the data, told once per hand-over.
    QStringList notes;
    if (Memo1->Count() > n) {
      notes << QStringLiteral("データは %1 行ありますが、グラフに渡せるのは先頭の %2 行までです。"
                              "表示するのは %3 から %4 までです。")
                   .arg(Memo1->Count())
                   .arg(n)
                   .arg(Form2->Label2->Caption(), Form2->Label3->Caption());
    } else if (!Memo1->CutFrom().isEmpty()) {
      notes << QStringLiteral("データはファイルの先頭部分だけです。グラフには読み込んだ部分を表示します。");
    }
    if (Form2->FlaggedRecords > 0 || Form2->MarkerLines > 0) {
      notes << QStringLiteral("時刻が前に進まないレコードが %1 件あります。"
                              "区切りの行 %2 行を飛ばして、すべてのサンプルを表示します。")
                   .arg(Form2->FlaggedRecords)
                   .arg(Form2->MarkerLines);
    }
    if (!notes.isEmpty()) Ui().Message(notes.join(QLatin1Char('\n')), MsgIcon::Information);
  });
}
