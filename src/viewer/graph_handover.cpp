// The main window's data area: opening a data file and handing it to the graph.
#include <QFile>

#include "app/errors.h"
#include "app/form1.h"
#include "app/globals.h"
#include "app/ui_seam.h"
#include "viewer/form2.h"
#include "viewer/graph_data.h"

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
  // 2. The file's bytes stay as they are: the lines are code page 932.
  if (std::optional<QString> chosen = Ui().OpenFile(request)) LoadDataFile(*chosen);
  // 3. Also after a cancel: the name chosen last.
  DataTitle = OpenDialog1.FileName;
}

void TForm1::LoadDataFile(const QString& path) {
  OpenDialog1.FileName = path;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw KovaError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()));
  }
  const QByteArray bytes = file.readAll();
  Memo1->SetTextBytes(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

void TForm1::Button12Click() {
  // 1.
  if (Memo1->Count() == 0 || !kova::IsDataSetStart(Memo1->Line(0))) return;
  // 2.
  if (std::optional<int> perG = kova::OneGCount(Memo1->Line(0))) ScaleDivisor = *perG;
  // 3.-4.
  const int n = std::min(Memo1->Count(), kova::kHandOverLimit);
  DataLineCount = n;
  for (int i = 0; i < n; ++i) RecordLines[static_cast<size_t>(i)] = kova::HandOverLine(Memo1->Line(i));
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
}
