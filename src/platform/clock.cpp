/*
 * Converts between local calendar time and the toolkit's day-count double. EncodeDateTime counts
 * whole days from the 1899-12-30 epoch with QDate and adds the time of day as a fraction of
 * kMillisecondsPerDay; DecodeDateTime splits that back into parts, and both formatters print the
 * decoded parts. Now reads the system's local time unless a test has installed a function through
 * SetClockForTests, which is kept in a function-local static.
 */
#include "platform/clock.h"

#include <QDateTime>
#include <cmath>
#include <cstdio>

namespace kova {
namespace {

std::function<double()>& ClockOverride() {
  static std::function<double()> f;
  return f;
}

const QDate kEpoch(1899, 12, 30);

}  // namespace

double Now() {
  if (ClockOverride()) return ClockOverride()();
  QDateTime now = QDateTime::currentDateTime();
  QDate d = now.date();
  QTime t = now.time();
  return EncodeDateTime(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec());
}

void SetClockForTests(std::function<double()> now) { ClockOverride() = std::move(now); }

double EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec) {
  double days = static_cast<double>(kEpoch.daysTo(QDate(year, month, day)));
  double ms = ((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + msec;
  return days + ms / kMillisecondsPerDay;
}

DateTimeParts DecodeDateTime(double dt) {
  // floor keeps dates before the epoch right: -0.25 floors to -1, leaving a fraction of 0.75,
  // which is 18:00 on 1899-12-29.
  double whole = std::floor(dt);
  long long ms = std::llround((dt - whole) * kMillisecondsPerDay);
  // Rounding to whole milliseconds can reach a full day: a fraction within half a millisecond of 1
  // rounds to 86400000, which is carried into the day so the hour stays below 24.
  if (ms >= 86400000LL) {
    whole += 1;
    ms -= 86400000LL;
  }
  QDate d = kEpoch.addDays(static_cast<qint64>(whole));
  DateTimeParts p{};
  p.year = d.year();
  p.month = d.month();
  p.day = d.day();
  p.hour = static_cast<int>(ms / 3600000);
  p.minute = static_cast<int>(ms / 60000 % 60);
  p.second = static_cast<int>(ms / 1000 % 60);
  p.msec = static_cast<int>(ms % 1000);
  return p;
}

std::string FormatClockText(double dt) {
  DateTimeParts p = DecodeDateTime(dt);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute,
                p.second);
  return buf;
}

std::string FormatStandardDateTime(double dt) {
  DateTimeParts p = DecodeDateTime(dt);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute,
                p.second);
  return buf;
}

}  // namespace kova
