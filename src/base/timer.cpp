/*
 * Wraps a QTimer whose timeout emits Timer; SetInterval restarts the timer, or stops it at 0 or
 * less.
 */
#include "base/timer.h"

TTimer::TTimer(QObject* parent) : QObject(parent) {
  connect(&timer_, &QTimer::timeout, this, &TTimer::Timer);
}

void TTimer::SetInterval(int ms) {
  if (ms == interval_) return;
  interval_ = ms;
  if (ms > 0) {
    timer_.start(ms);
  } else {
    timer_.stop();
  }
}
