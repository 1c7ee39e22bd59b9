// The configuration file: the reply area (normally the status reply) saved
// as a text file named after the device ID.
#include "app/form1.h"
#include "base/text_file.h"
#include "app/ui_seam.h"

void TForm1::Button27Click() {
  // The filter stays whatever the dialog last held; no extension is added.
  SaveDialog1.OverwritePrompt = true;
  SaveDialog1.FileName = QStringLiteral("Config-kova") + Label18->Caption() + QStringLiteral(".txt");
  const std::optional<QString> chosen = Ui().SaveFile(
      {QString(), SaveDialog1.FileName, SaveDialog1.Filter, SaveDialog1.DefaultExt, SaveDialog1.OverwritePrompt, false,
       QString(), QStringList()});
  if (!chosen) return;
  SaveDialog1.FileName = *chosen;
  kova::SaveLines(*chosen, Memo1->Lines());
}
