// Recording settings: sampling period, record interval and detection value.
#include "base/codec.h"
#include "control/setting_tables.h"
#include "session/logger_session.h"

namespace {

QString Name(std::string_view utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

}  // namespace

kova::StepId LoggerSession::SelectSamplingPeriod(const QString& text) {
  if (Connected == 0) return 0;
  char code = '0';  // a text that names no period
  for (const auto& entry : kova::kSamplingCodes) {
    if (text == Name(entry.name)) {
      code = entry.code;
      break;
    }
  }
  Send(std::string{'i', code});
  RequestStatusRefresh();
  return InFlightId();
}

kova::StepId LoggerSession::SelectRecordInterval(const QString& text) {
  if (Connected == 0 || ApdComPort1->Open()) return 0;
  IntervalText = text;
  // A typed text that names no interval has no code: nothing is sent until
  // the text names one.
  for (const auto& entry : kova::kIntervalTable) {
    if (IntervalText == Name(entry.name)) {
      ApdComPort1->SetOpen(true);
      Send(std::string{'j', entry.code});
      RequestStatusRefresh();
      return InFlightId();
    }
  }
  return 0;
}

// "10min": steps through the minute entries and wraps from "30min" to
// "1min"; from a seconds entry to the next one, wrapping from "30sec" to "1sec".
kova::StepId LoggerSession::StepRecordInterval() {
  int next = IntervalIndex + 1;
  if (next == 9) next = 0;
  if (next == static_cast<int>(kova::kIntervalTable.size())) next = 9;
  if (next < 0 || next >= static_cast<int>(kova::kIntervalTable.size())) next = 0;
  IntervalIndex = next;
  ApdComPort1->SetOpen(true);
  Send(std::string{'j', IntervalCodes[static_cast<size_t>(IntervalIndex)]});
  IntervalText = Name(kova::IntervalName(IntervalIndex));
  SetValue(kova::Shown::RecordInterval, IntervalText);
  return InFlightId();
}

kova::StepId LoggerSession::WriteDetection(const QString& value, bool refresh) {
  if (refresh && Connected == 0) return 0;
  ApdComPort1->SetOpen(true);
  Send("d" + kova::ToCp932(value));
  if (!refresh) return InFlightId();
  ReplyArea.Clear();
  RequestStatusRefresh();
  return InFlightId();
}

void LoggerSession::FillIntervalCodes() {
  for (size_t i = 0; i < kova::kIntervalTable.size(); ++i) IntervalCodes[i] = kova::kIntervalTable[i].code;
}
