// The data file: the reply area saved as a CSV file.
#include <QDir>
#include <QFileInfo>

#include "app/application.h"
#include "app/errors.h"
#include "app/form1.h"
#include "app/text_file.h"
#include "app/ui_seam.h"

void TForm1::Button6Click() {
  SaveDialog1.OverwritePrompt = true;
  SaveDialog1.FileName = QStringLiteral("KOVA") + Label18->Caption();
  SaveDialog1.Filter = QStringLiteral("CSV files (*.csv)|*.CSV");
  const std::optional<QString> chosen = Ui().SaveFile(
      {QString(), SaveDialog1.FileName, SaveDialog1.Filter, SaveDialog1.DefaultExt, SaveDialog1.OverwritePrompt, false});
  if (!chosen) return;
  // A name with a point anywhere (also in a folder name) is used unchanged.
  QString name = *chosen;
  if (!name.contains(QLatin1Char('.'))) name += QStringLiteral(".csv");
  SaveDialog1.FileName = name;
  // The beginning of a file that was read only in part never replaces that
  // file, and is never saved as if it were the whole.
  if (const QString& source = Memo1->CutFrom(); !source.isEmpty()) {
    if (QFileInfo(name) == QFileInfo(source)) {
      throw KovaError(QStringLiteral("データはファイル「%1」の先頭部分だけなので、そのファイルには上書きしません")
                          .arg(QDir::toNativeSeparators(source)));
    }
    Ui().Message(QStringLiteral("データはファイル「%1」の先頭部分だけです。読み込んだ %2 行を保存します。")
                     .arg(QDir::toNativeSeparators(source))
                     .arg(Memo1->Count()),
                 MsgIcon::Information);
  }
  RunAction(QStringLiteral("ファイルを保存できませんでした"), [&] { kova::SaveLines(name, Memo1->Lines()); });
}
