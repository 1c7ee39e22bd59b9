// The data file: the reply area saved as a CSV file.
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
  kova::SaveLines(name, Memo1->Lines());
}
