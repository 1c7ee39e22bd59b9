#include "dialogs/dialog_window.h"

#include <QWindow>

#include "app/form1.h"
#include "app/screen.h"

namespace kova {

QFont DialogFont() {
  QFont f(QStringLiteral("ＭＳ Ｐゴシック"));
  f.setPixelSize(12);
  return f;
}

void SetDialogFrame(TForm& dialog) {
  dialog.setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  dialog.setFont(DialogFont());
}

void DetachHandlers(TForm& dialog) {
  for (QObject* child : dialog.findChildren<QObject*>()) QObject::disconnect(child, nullptr, &dialog, nullptr);
}

void PlaceDialog(TForm& dialog, bool onScreen) {
  const QSize size(dialog.Width(), dialog.Height());
  QPoint at;
  if (onScreen || Form1 == nullptr) {
    at = CentredIn(QRect(QPoint(0, 0), ScreenSize()), size);
  } else {
    at = CentredIn(QRect(Form1->Left(), Form1->Top(), Form1->Width(), Form1->Height()), size);
  }
  // Then inside the usable area of the main window's screen.
  dialog.move(KeptInside(QRect(at, size), AvailableArea(Form1)).topLeft());  // a window's position is that of its frame
  // A dialog owned by the main window stays in front of it without blocking it.
  if (Form1 != nullptr && Form1->windowHandle() != nullptr) {
    dialog.winId();
    if (QWindow* w = dialog.windowHandle()) w->setTransientParent(Form1->windowHandle());
  }
}

}  // namespace kova
