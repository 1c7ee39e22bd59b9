#include "app/screen.h"

#include <QGuiApplication>
#include <QScreen>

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

}  // namespace kova
