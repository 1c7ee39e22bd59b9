// The folder the file dialogs used last, kept between runs in the program's
// settings, so that the save and open dialogs start there rather than in the
// process's working folder. It is the only thing the program keeps between
// runs.
#pragma once

#include <QString>

class QSettings;

namespace kova {

// The folder kept in `settings`; empty when none was kept or it is gone.
QString LastFolder(const QSettings& settings);
// Keeps the folder of `chosenFile`.
void RememberFolderOf(QSettings& settings, const QString& chosenFile);

// The folder a dialog starts in when none was kept: the documents folder,
// else the home folder.
QString DefaultFolder();

// Where a dialog starts: a preset name without a folder ("KOVA12",
// "Config-kova12.txt") in `folder`; a preset that carries a folder as it is;
// without a preset, `folder` itself.
QString DialogStartPath(const QString& preset, const QString& folder);

}  // namespace kova
