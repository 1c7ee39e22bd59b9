// Online capture (samples streamed every 5 ms, listed at the end), the axis
// monitor's reply lines and the "Rec" command.
#include <QStringList>

#include "base/codec.h"
#include "base/errors.h"
#include "base/globals.h"
#include "control/command_args.h"
#include "platform/clock.h"
#include "protocol/online_format.h"
#include "session/logger_session.h"

kova::StepId LoggerSession::StartOnlineCapture() {
  ReplyArea.Clear();
  NoteDataSetOrigin();
  ApdComPort1->SetOpen(true);
  ApdComPort1->PutChar('n');
  // A reply that was still coming in is the capture's to read before the
  // values: its answers are owed first.
  const int owed = step_ && step_->Kind() != kova::StepKind::Download ? step_->Owed() : 0;
  kova::CaptureStep& step = BeginStep<kova::CaptureStep>();
  step.OweMore(owed);
  const kova::StepId id = step.Id();
  // The step goes on receiving the reply to 'n' while the box is open.
  QString text = QStringLiteral("30");
  const bool given =
      events_.InputQuery(QStringLiteral("5msec"), QStringLiteral("オンラインデータ取得します。秒数を指定してください"), text);
  // The line may have been lost meanwhile, or the capture stopped.
  if (InFlightId() != id) return id;
  step.Answer(given ? std::optional<int>(kova::CaptureSeconds(text)) : std::nullopt);
  return id;
}

// The listing of a capture that ends: the lines 1 to `listed` of the slots
// with their times and the temperature of the values line, then the end
// line; kept before it is shown. A note for the closing message.
QString LoggerSession::ListCapture(int total, int listed) {
  events_.ShowProgress(false);
  OnlineEndText = kova::FormatStandardDateTime(kova::Now());
  const std::string temperature = kova::OnlineTemperatureText(ReplyArea.Count() > 1 ? ReplyArea.Line(1) : std::string());
  const std::string prefix = OnlineStartText.substr(0, 17);
  events_.ListingBusy(true, kova::ListingLayout::Small);
  events_.ProgressTotal(total);
  events_.ShowProgress(true);
  ReplyArea.Reserve(static_cast<size_t>(ReplyArea.Count() + listed + 1));
  std::string line;
  int malformed = 0;
  for (int t = 1; t <= listed; ++t) {
    const auto& slot = OnlineLines[static_cast<size_t>(t)];
    const std::string_view received(slot.data(), strnlen(slot.data(), slot.size()));
    if (!kova::IsSampleLine(received)) ++malformed;
    line.clear();
    kova::AppendOnlineLine(line, prefix, t, received, temperature);
    ReplyArea.Add(line);
    events_.ProgressAt(t);
  }
  ReplyArea.Add("End=>" + OnlineEndText);
  // Kept before it is shown.
  const QString keptNote = KeepShownRecording(kova::KeptKind::Capture);
  ShowStop(false);
  events_.ListingBusy(false, kova::ListingLayout::Small);
  events_.ShowProgress(false);
  Timer1->SetInterval(SavedTimerInterval);
  events_.DataSetReady();
  QStringList notes;
  if (malformed > 0) {
    notes << QStringLiteral("形の正しくないサンプル行が %1 行ありました。取得は最後まで続け、その行も受信したまま一覧に含めました。")
                 .arg(malformed);
  }
  if (!keptNote.isEmpty()) notes << keptNote;
  return notes.join(QStringLiteral("\n"));
}

const kova::CaptureStep* LoggerSession::Capture() const {
  return step_ && step_->Kind() == kova::StepKind::Capture ? static_cast<const kova::CaptureStep*>(step_.get())
                                                             : nullptr;
}

int LoggerSession::OnlineLineIndex() const {
  const kova::CaptureStep* c = Capture();
  return c != nullptr && c->Streaming() ? c->LineIndex() : 0;
}

namespace kova {

CaptureStep::CaptureStep(LoggerSession& s) : ReplyingStep(s, StepKind::Capture) { Wrote("n"); }

std::string CaptureStep::Awaited() const {
  if (phase_ == Phase::Streaming) return {};
  return SessionStep::Awaited();
}

void CaptureStep::Answer(std::optional<int> seconds) {
  asking_ = false;
  seconds_ = seconds;
  if (!valuesDone_) return;  // the values come first
  if (seconds_) {
    BeginStream();
  } else {
    Complete();
  }
}

void CaptureStep::AllAnswered() {
  if (phase_ != Phase::Values) {
    Complete();
    return;
  }
  // The stream begins once this delivery has been read to its end (what
  // came with the prompt is reply, not samples); while the person is asked,
  // the port stays open.
  valuesDone_ = true;
}

void CaptureStep::BeginStream() {
  LoggerSession& s = s_;
  lineTotal_ = *seconds_ * 200;
  const std::string kept = s.ReplyArea.Count() > 0 ? s.ReplyArea.Line(0) : std::string();
  s.ReplyArea.Clear();
  s.SavedTimerInterval = s.Timer1->Interval();
  s.Timer1->SetInterval(0);
  s.ApdComPort1->SetOpen(true);
  s.Events().ProgressTotal(lineTotal_);
  s.Events().ProgressAt(0);
  s.Events().ShowProgress(true);
  s.OnlineStartText = s.ClockText;
  s.ReplyArea.Add("Start Time=" + s.OnlineStartText + " @1G=" + std::to_string(s.ScaleDivisor));
  s.ReplyArea.Add(kept);
  s.ApdComPort1->PutChar('x');
  Wrote("x", false);  // the stream has no prompt; the blank that ends it has
  phase_ = Phase::Streaming;
  lineIndex_ = 1;
  charPos_ = 0;
  crEnded_ = false;
  s.ShowStatus(QStringLiteral("取得中: 0 / %1 行").arg(lineTotal_));
  s.ShowStop(true);
  s.NoteLineActivity();
}

void CaptureStep::Deliver(uint16_t count) {
  if (phase_ == Phase::Streaming) {
    ReadSamples();
    return;
  }
  const bool values = phase_ == Phase::Values && !valuesDone_;
  ReplyingStep::Deliver(count);
  if (values && valuesDone_ && !asking_ && !Ended()) {
    if (seconds_) {
      BeginStream();
    } else {
      Complete();
    }
  }
}

void CaptureStep::OnLine() {
  LoggerSession& s = s_;
  // After the blank, what is still on its way of the stream is no reply:
  // the listing counted the lines it asked for.
  if (phase_ == Phase::Closing && IsSampleLine(std::string_view(s.ReplyLine, std::strlen(s.ReplyLine)))) {
    s.ReplyLength = 0;
    s.ReplyLine[0] = '\0';
    return;
  }
  ReplyingStep::OnLine();
}

void CaptureStep::ReadSamples() {
  LoggerSession& s = s_;
  // Every line that has arrived is taken, whatever its length, so a line of
  // another length never leaves the capture behind the stream. Only the
  // bytes that arrived are read: a line cut between two events is continued
  // by the next one. A line ends at CR, LF or CR LF.
  const int before = lineIndex_;
  while (lineIndex_ <= lineTotal_) {
    auto& slot = s.OnlineLines[static_cast<size_t>(lineIndex_)];
    bool lineEnded = false;
    while (!lineEnded && s.ApdComPort1->CharReady()) {
      const char c = s.ApdComPort1->GetChar();
      const bool crEnded = crEnded_;
      crEnded_ = false;
      if (c == '\n' && crEnded) continue;
      if (c == '\r' || c == '\n') {
        // A line of another shape keeps its place in the count of lines: it
        // is stored as it came and listed; the end counts it.
        slot[static_cast<size_t>(charPos_)] = '\0';
        charPos_ = 0;
        ++lineIndex_;
        lineEnded = true;
        crEnded_ = c == '\r';
      } else if (charPos_ < LoggerSession::kOnlineSlotSize - 1) {
        slot[static_cast<size_t>(charPos_++)] = c;
      }
      // Characters past the slot's 19 are dropped; the line is malformed.
    }
    if (!lineEnded) break;
  }
  // A sample line stored is the stream alive; stray bytes are not.
  if (lineIndex_ != before) s.NoteLineActivity();
  s.Events().ProgressAt(lineIndex_);
  if (lineIndex_ <= lineTotal_) {
    if (s.ProgressTextDue()) s.ShowStatus(QStringLiteral("取得中: %1 / %2 行").arg(lineIndex_ - 1).arg(lineTotal_));
    return;
  }
  // Every line is stored; the one numbered lineTotal_ is not listed.
  const QString note = Finish(lineTotal_ - 1);
  if (!note.isEmpty()) {
    s.Events().Message(note, note.contains(QStringLiteral("自動保存できません")) ? MsgIcon::Stop : MsgIcon::Information);
  }
}

// "中止" or Escape: the stream is ended with its blank at once, and the lines
// that arrived are listed and kept; the blank's prompt is awaited. Stopped
// again, it is let go.
void CaptureStep::Stop() {
  if (phase_ != Phase::Streaming) {
    Abandon(StepEnd::Stopped);
    return;
  }
  LoggerSession& s = s_;
  const int received = lineIndex_ - 1;
  const QString note = Finish(received);
  s.Events().Message(QStringLiteral("オンラインデータ取得を中止しました。受信した %1 行を一覧にしました。").arg(received) +
                         (note.isEmpty() ? QString() : QStringLiteral("\n") + note),
                     note.contains(QStringLiteral("自動保存できません")) ? MsgIcon::Stop : MsgIcon::Information);
}

namespace {

// What a capture that ended without its lines tells: why, and what it listed.
QString ShortCaptureText(bool lost, int received, const QString& note) {
  return QStringLiteral("オンラインデータ取得") +
         (lost ? QStringLiteral("中にロガーとの回線が切れました。") : QStringLiteral("中にロガーが応答しなくなりました。")) +
         QStringLiteral("受信した %1 行を一覧にしました。").arg(received) +
         (note.isEmpty() ? QString() : QStringLiteral("\n") + note);
}

}  // namespace

void CaptureStep::Lost() {
  if (phase_ != Phase::Streaming) {
    Abandon(StepEnd::LineLost);
    return;
  }
  const int received = lineIndex_ - 1;
  const QString note = Finish(received);
  s_.Events().Message(ShortCaptureText(true, received, note), MsgIcon::Stop);
  Abandon(StepEnd::LineLost);
}

void CaptureStep::Silent() {
  if (phase_ != Phase::Streaming) {
    Abandon(StepEnd::Silent);
    return;
  }
  const int received = lineIndex_ - 1;
  const QString note = Finish(received);
  s_.Events().Message(ShortCaptureText(false, received, note), MsgIcon::Stop);
  Abandon(StepEnd::Silent);
}

void CaptureStep::Drop() {
  if (phase_ == Phase::Streaming) (void)Finish(lineIndex_ - 1);
  End(StepEnd::Stopped);
}

QString CaptureStep::Finish(int listed) {
  LoggerSession& s = s_;
  phase_ = Phase::Closing;
  try {
    s.ApdComPort1->PutString(" ");
    Wrote(" ");
  } catch (const std::exception&) {
    // A lost line cannot take the stop byte; the listing goes on.
  }
  return s.ListCapture(lineTotal_, listed);
}

}  // namespace kova

void LoggerSession::ParseMonitorLines() {
  const std::string_view buffer(ReplyLine, static_cast<size_t>(ReplyLength));
  for (size_t i = 0; i < buffer.size(); ++i) {
    const std::string_view rest = i + 2 <= buffer.size() ? buffer.substr(i + 2) : std::string_view();
    switch (buffer[i]) {
      case 'p':
        TemperatureText.assign(rest);
        SetValue(kova::Shown::Temperature, kova::FromCp932(TemperatureText) + QStringLiteral("C"));
        break;
      case 'X':
      case 'Y':
      case 'Z': {
        SetFixed(AxisValueText, rest.substr(0, 5));
        const kova::Shown shown =
            buffer[i] == 'X' ? kova::Shown::AxisX : buffer[i] == 'Y' ? kova::Shown::AxisY : kova::Shown::AxisZ;
        SetValue(shown, kova::FromCp932(AxisValueText));
        int v = 0;
        if (kova::ReadMonitorValue(rest, v)) events_.ShowAxisGauge(buffer[i], v + 20);  // the gauge clamps to 0..40
        break;
      }
      default:
        break;
    }
  }
}

kova::StepId LoggerSession::WriteRecordQuantity(const QString& quantity) {
  if (Connected == 0) return 0;
  ReplyArea.Clear();
  ApdComPort1->SetOpen(true);
  QString text = quantity;
  while (!text.isEmpty() && text.back() == QLatin1Char(' ')) text.chop(1);
  const int n = StrToInt(text);
  Send("r" + std::to_string(n / 1000) + std::to_string((n / 100) % 10));
  RequestStatusRefresh();
  return InFlightId();
}
