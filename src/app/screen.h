// The screen the windows open on, and keeping the windows the program places
// inside the part of the screen that windows may use.
#pragma once

#include <QRect>
#include <QSize>

class QWidget;

namespace kova {
QSize ScreenSize();
// Tests pretend a screen size; an invalid size restores the real screen.
void SetScreenSizeForTests(QSize size);

// The area of the screen that `near` is on (the primary screen when null)
// that windows may use: without panels and task bars. With a pretended
// screen size, the whole pretended screen.
QRect AvailableArea(const QWidget* near = nullptr);

// `window` (a frame rectangle) moved as little as possible to lie inside
// `area`. A window larger than the area keeps its top left corner inside it,
// so that its title bar can be reached.
QRect KeptInside(const QRect& window, const QRect& area);
}  // namespace kova
