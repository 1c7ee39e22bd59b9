// The size of the screen the main window opens on.
#pragma once

#include <QSize>

namespace kova {
QSize ScreenSize();
// Tests pretend a screen size; an invalid size restores the real screen.
void SetScreenSizeForTests(QSize size);
}  // namespace kova
