#include "app/application.h"

#include "app/ui_seam.h"

namespace {
TApplication g_application{QStringLiteral("KOVA-VIEW")};
}

TApplication* Application = &g_application;

QString ExceptionBoxText(const QString& message) {
  if (message.isEmpty()) return message;
  if (message.back().unicode() > '.') return message + QLatin1Char('.');
  return message;
}

void ShowException(const QString& message) { Ui().Message(ExceptionBoxText(message), MsgIcon::Stop); }

int& HandlerDepth() {
  static int depth = 0;
  return depth;
}
