#include "app/screen.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace kova {
namespace {
QSize g_override;
}

QSize ScreenSize() {
  if (g_override.isValid()) return g_override;
  QScreen* s = QGuiApplication::primaryScreen();
  return s ? s->size() : QSize(1024, 768);
}

void SetScreenSizeForTests(QSize size) { g_override = size; }

QRect AvailableArea(const QWidget* near) {
  if (g_override.isValid()) return QRect(QPoint(0, 0), g_override);
  QScreen* s = near ? near->screen() : QGuiApplication::primaryScreen();
  if (s == nullptr) s = QGuiApplication::primaryScreen();
  return s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
}

QRect KeptInside(const QRect& window, const QRect& area) {
  // Right and bottom edges first, then left and top, so that the top left
  // corner wins when the window is larger than the area.
  const int left = std::max(area.left(), std::min(window.left(), area.left() + area.width() - window.width()));
  const int top = std::max(area.top(), std::min(window.top(), area.top() + area.height() - window.height()));
  return QRect(left, top, window.width(), window.height());
}

}  // namespace kova
