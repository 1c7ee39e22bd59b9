// The files of the reply area: the data file (a CSV file) and the
// configuration file (normally the status reply, named after the device ID).
#include <QDir>
#include <QFileInfo>

#include "app/application.h"
#include "app/form1.h"
#include "app/ui_seam.h"
#include "base/errors.h"
#include "base/text_file.h"

void TForm1::Button6Click() {
  SaveDialog1.OverwritePrompt = true;
  SaveDialog1.FileName = QStringLiteral("KOVA") + Session->Value(kova::Shown::DeviceId);
  SaveDialog1.Filter = QStringLiteral("CSV files (*.csv)|*.CSV");
  const std::optional<QString> chosen = Ui().SaveFile(
      {QString(), SaveDialog1.FileName, SaveDialog1.Filter, SaveDialog1.DefaultExt, SaveDialog1.OverwritePrompt, false,
       QString(), QStringList()});
  if (!chosen) return;
  // A name with a point anywhere (also in a folder name) is used unchanged.
  QString name = *chosen;
  const bool extended = !name.contains(QLatin1Char('.'));
  if (extended) name += QStringLiteral(".csv");
  SaveDialog1.FileName = name;
  // The beginning of a file that was read only in part never replaces that
  // file, and is never saved as if it were the whole.
  const QString source = Memo1->CutFrom();
  if (!source.isEmpty() && QFileInfo(name) == QFileInfo(source)) {
    throw KovaError(QStringLiteral("データはファイル「%1」の先頭部分だけなので、そのファイルには上書きしません")
                        .arg(QDir::toNativeSeparators(source)));
  }
  // The dialog asked about the name without ".csv"; a file of the name
  // written is replaced only after a yes.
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
  RunAction(QStringLiteral("ファイルを保存できませんでした"), [&] { kova::SaveLines(name, Memo1->Lines()); });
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
