// Periodic timer: an interval of 0 stops it; setting another interval restarts it.
#pragma once

#include <QObject>
#include <QTimer>

class TTimer : public QObject {
  Q_OBJECT
 public:
  explicit TTimer(QObject* parent = nullptr);
  int Interval() const { return interval_; }
  void SetInterval(int ms);
 signals:
  void Timer();

 private:
  QTimer timer_;
  int interval_ = 0;
};
