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

void LoggerSession::StartOnlineCapture() {
  ReplyArea.Clear();
  NoteDataSetOrigin();
  ApdComPort1->SetOpen(true);
  ApdComPort1->PutChar('n');
  // The dispatcher goes on receiving the reply to 'n' while the box is open.
  QString text = QStringLiteral("30");
  if (!events_.InputQuery(QStringLiteral("5msec"), QStringLiteral("オンラインデータ取得します。秒数を指定してください"), text)) {
    return;
  }
  const int seconds = kova::CaptureSeconds(text);
  OnlineLineTotal = seconds * 200;
  const std::string kept = ReplyArea.Count() > 0 ? ReplyArea.Line(0) : std::string();
  ReplyArea.Clear();
  SavedTimerInterval = Timer1->Interval();
  Timer1->SetInterval(0);
  ApdComPort1->SetOpen(true);
  events_.ProgressTotal(OnlineLineTotal);
  events_.ProgressAt(0);
  events_.ShowProgress(true);
  OnlineStartText = ClockText;
  ReplyArea.Add("Start Time=" + OnlineStartText + " @1G=" + std::to_string(ScaleDivisor));
  ReplyArea.Add(kept);
  ApdComPort1->PutChar('x');
  OnlineLineIndex = 1;
  OnlineCharPos = 0;
  ShowStatus(QStringLiteral("取得中: 0 / %1 行").arg(OnlineLineTotal));
  ShowStop(true);
}

// "中止" or Escape during a capture: the stream is ended with its blank at
// once, and the lines that arrived are listed and kept.
void LoggerSession::StopOnlineCapture() {
  if (OnlineLineIndex == 0) return;
  const int received = OnlineLineIndex - 1;
  const QString note = FinishOnlineCapture(received);
  events_.Message(QStringLiteral("オンラインデータ取得を中止しました。受信した %1 行を一覧にしました。").arg(received) +
                   (note.isEmpty() ? QString() : QStringLiteral("\n") + note),
               note.contains(QStringLiteral("自動保存できません")) ? MsgIcon::Stop : MsgIcon::Information);
}

void LoggerSession::OnlineSampleBranch(uint16_t /*Count*/) {
  // Every line that has arrived is taken, whatever its length, so a line of
  // another length never leaves the capture behind the stream. Only the
  // bytes that arrived are read: a line cut between two events is continued
  // by the next one.
  while (OnlineLineIndex <= OnlineLineTotal) {
    auto& slot = OnlineLines[static_cast<size_t>(OnlineLineIndex)];
    bool lineEnded = false;
    while (!lineEnded && ApdComPort1->CharReady()) {
      const char c = ApdComPort1->GetChar();
      if (c == '\r') {
        // A line of another shape keeps its place in the count of lines: it
        // is stored as it came and listed; the end counts it.
        slot[static_cast<size_t>(OnlineCharPos)] = '\0';
        OnlineCharPos = 0;
        ++OnlineLineIndex;
        lineEnded = true;
      } else if (OnlineCharPos < kOnlineSlotSize - 1) {
        slot[static_cast<size_t>(OnlineCharPos++)] = c;
      }
      // Characters past the slot's 19 are dropped; the line is malformed.
    }
    if (!lineEnded) break;
  }
  events_.ProgressAt(OnlineLineIndex);
  if (OnlineLineIndex <= OnlineLineTotal) {
    if (ProgressTextDue()) ShowStatus(QStringLiteral("取得中: %1 / %2 行").arg(OnlineLineIndex - 1).arg(OnlineLineTotal));
    return;
  }
  // Every line is stored; the one numbered OnlineLineTotal is not listed.
  const QString note = FinishOnlineCapture(OnlineLineTotal - 1);
  if (!note.isEmpty()) {
    events_.Message(note, note.contains(QStringLiteral("自動保存できません")) ? MsgIcon::Stop : MsgIcon::Information);
  }
}

QString LoggerSession::FinishOnlineCapture(int listed) {
  try {
    ApdComPort1->PutString(" ");
  } catch (const std::exception&) {
    // A lost line cannot take the stop byte; the listing goes on.
  }
  events_.ShowProgress(false);
  OnlineLineIndex = 0;
  OnlineEndText = kova::FormatStandardDateTime(kova::Now());
  const std::string temperature =
      kova::OnlineTemperatureText(ReplyArea.Count() > 1 ? ReplyArea.Line(1) : std::string());
  const std::string prefix = OnlineStartText.substr(0, 17);
  events_.ListingBusy(true, kova::ListingLayout::Small);
  events_.ProgressTotal(OnlineLineTotal);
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

void LoggerSession::WriteRecordQuantity(const QString& quantity) {
  if (Connected == 0) return;
  ReplyArea.Clear();
  ApdComPort1->SetOpen(true);
  QString text = quantity;
  while (!text.isEmpty() && text.back() == QLatin1Char(' ')) text.chop(1);
  const int n = StrToInt(text);
  ApdComPort1->PutString("r" + std::to_string(n / 1000) + std::to_string((n / 100) % 10));
  RequestStatusRefresh();
}
