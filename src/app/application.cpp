/*
 * Holds the single application object and turns errors into the text the operator sees. A
 * KovaError shows its own text; any other error shows what could not be done and why.
 */
#include "app/application.h"

#include <new>

#include "app/ui_seam.h"

namespace {
TApplication g_application{QStringLiteral("KOVA-VIEW")};
}

TApplication* Application = &g_application;


void ShowException(const QString& message) { Ui().Message(ExceptionBoxText(VisibleText(message)), MsgIcon::Stop); }

QString ErrorMessage(const std::exception& e, const QString& couldNot) {
  if (dynamic_cast<const KovaError*>(&e)) return QString::fromUtf8(e.what());
  const QString what = couldNot.isEmpty() ? QStringLiteral("操作を最後まで行えませんでした") : couldNot;
  // Only bad_alloc is told apart as a lack of memory; every other error reads as an internal
  // error.
  const QString why = dynamic_cast<const std::bad_alloc*>(&e) ? QStringLiteral("メモリが足りません")
                                                               : QStringLiteral("プログラム内部のエラーです");
  return QStringLiteral("%1（%2）。データは失われていません").arg(what, why);
}

void ShowException(const std::exception& e) { ShowException(ErrorMessage(e)); }

