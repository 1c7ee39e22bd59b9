#include <QDesktopServices>
#include <QUrl>

#include "platform/shell.h"

void ShellOpen(const std::string& document) {
  // There is no device manager console here; the request goes to the
  // desktop's default handler and its answer is ignored.
  QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(document)));
}
