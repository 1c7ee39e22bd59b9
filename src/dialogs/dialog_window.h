// What the three setting dialogs share as windows: their face, their frame
// and where they appear.
#pragma once

#include <QFont>
#include <QPoint>
#include <QRect>
#include <QSize>

class TForm;

namespace kova {

// The dialogs' face: the layout's Japanese font at 12 pixels.
QFont DialogFont();

// Frame with a title and a close box; makes the window a top-level window.
void SetDialogFrame(TForm& dialog);

// Top-left corner that centres `size` on `area` (integer halves).
constexpr QPoint CentredIn(const QRect& area, const QSize& size) {
  return {area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2};
}

// Cuts the dialog's controls from its handlers. Called first in a dialog's
// destructor: the controls die after the dialog has ceased to be one, and a
// control losing the focus may still report a change.
void DetachHandlers(TForm& dialog);

// Centres the dialog on the main window, or on the screen when `onScreen`,
// and keeps it in front of the main window while both are shown.
void PlaceDialog(TForm& dialog, bool onScreen);

}  // namespace kova
