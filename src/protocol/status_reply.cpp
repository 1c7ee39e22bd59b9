// Status lines and the model line of the logger's reply, applied to the
// session's values (and so shown by its front end).
#include <algorithm>
#include <climits>

#include "base/codec.h"
#include "base/globals.h"
#include "protocol/status_parser.h"
#include "session/logger_session.h"

void LoggerSession::ParseStatusLine() {
  const kova::StatusEffects fx = kova::ParseStatusLine(ReplyLine, IntervalCodes);
  if (fx.optionText1) OptionText1 = *fx.optionText1;
  if (fx.optionText2) OptionText2 = *fx.optionText2;
  if (fx.optionText3) OptionText3 = *fx.optionText3;
  if (fx.millisecondMode) MillisecondMode = *fx.millisecondMode;
  if (fx.intervalIndex) IntervalIndex = *fx.intervalIndex;
  if (fx.intervalText) IntervalText = QString::fromUtf8(*fx.intervalText);
  if (fx.scaleDivisor) ScaleDivisor = *fx.scaleDivisor;
  for (const auto& t : fx.texts) {
    SetValue(t.target, t.utf8 ? QString::fromUtf8(t.value.data(), static_cast<qsizetype>(t.value.size()))
                              : kova::FromCp932(t.value));
  }
  if (fx.negativeCount) events_.Message(QStringLiteral("データ数不具合"), MsgIcon::None);
  if (fx.recordCount) {
    // The count is kept for the end of the next download, exactly as
    // announced. Inside a download it does not move where the next record
    // goes: RecordCount stays the number of records stored.
    AnnouncedRecordCount = *fx.recordCount;
    const int held = static_cast<int>(std::min<uint64_t>(*fx.recordCount, INT_MAX));
    if (!DownloadActive()) RecordCount = held;
    if (fx.resetProgress) {
      events_.ProgressTotal(held);  // the bar holds no more
      events_.ProgressAt(0);
    }
  }
  if (fx.waitFlag) {
    // The box shows the logger's wait flag. A change of its state runs the
    // box's click handler, which reads the old WaitFlag and writes the
    // matching command back with a status request, as a click would: not
    // into a transfer or the loader, where a click is refused.
    const bool checked = *fx.waitFlag == 1;
    if (checked != WaitBoxChecked) {
      WaitBoxChecked = checked;
      events_.ShowWaitBox(checked);
      // Once per exchange: a logger whose next status reply reports the
      // other state again is not answered again and again.
      if (!TransferRunning() && !LoaderHeld() && !(step_ && step_->WaitEchoed())) {
        if (step_) step_->NoteWaitEcho();
        ToggleWaitFlag();
        if (step_) step_->NoteWaitEcho();
      }
    }
    WaitFlag = *fx.waitFlag;
    SetValue(kova::Shown::UploadLine, QString::number(WaitFlag));
  }
}

void LoggerSession::CheckModelLine() {
  ModelLine = kova::FromCp932(ReplyLine).trimmed();
  if (kova::IsExpectedModel(ReplyLine)) {
    events_.ShowSwitch(kova::Switch::StartButton, true);
  } else {
    events_.Message(QStringLiteral("This is not a TKS-300"), MsgIcon::None);
  }
}
