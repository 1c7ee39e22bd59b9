// Runs the event loop freely (no 10 ms naps between checks) until `done`
// holds or `ms` have passed; false on the timeout. For programs without
// windows that drive a session through thousands of events.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

template <class F>
bool RunUntil(F done, int ms = 20000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}
