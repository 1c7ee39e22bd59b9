// Status lines and the model line of the logger's reply, applied to the main
// window's controls.
#include <algorithm>
#include <climits>

#include "base/codec.h"
#include "app/form1.h"
#include "app/globals.h"
#include "app/ui_seam.h"
#include "protocol/status_parser.h"

namespace {

QWidget* TargetControl(TForm1& f, kova::StatusTarget t) {
  using T = kova::StatusTarget;
  switch (t) {
    case T::Edit1: return f.Edit1;
    case T::Edit2: return f.Edit2;
    case T::Edit6: return f.Edit6;
    case T::Edit7: return f.Edit7;
    case T::Edit8: return f.Edit8;
    case T::Edit11: return f.Edit11;
    case T::Edit12: return f.Edit12;
    case T::Edit14: return f.Edit14;
    case T::Edit15: return f.Edit15;
    case T::Edit16: return f.Edit16;
    case T::Edit17: return f.Edit17;
    case T::Edit20: return f.Edit20;
    case T::Edit21: return f.Edit21;
    case T::Label13: return f.Label13;
    case T::Label15: return f.Label15;
    case T::Label18: return f.Label18;
    case T::Label19: return f.Label19;
    case T::Label31: return f.Label31;
    case T::Label33: return f.Label33;
    case T::Label39: return f.Label39;
    case T::ComboBox1: return f.ComboBox1;
    case T::ComboBox2: return f.ComboBox2;
    case T::ComboBox3: return f.ComboBox3;
    case T::ComboBox4: return f.ComboBox4;
    case T::ComboBox5: return f.ComboBox5;
  }
  return nullptr;
}

}  // namespace

void TForm1::ParseStatusLine() {
  const kova::StatusEffects fx = kova::ParseStatusLine(ReplyLine, IntervalCodes);
  if (fx.optionText1) OptionText1 = *fx.optionText1;
  if (fx.optionText2) OptionText2 = *fx.optionText2;
  if (fx.optionText3) OptionText3 = *fx.optionText3;
  if (fx.millisecondMode) MillisecondMode = *fx.millisecondMode;
  if (fx.intervalIndex) IntervalIndex = *fx.intervalIndex;
  if (fx.intervalText) IntervalText = QString::fromUtf8(*fx.intervalText);
  if (fx.scaleDivisor) ScaleDivisor = *fx.scaleDivisor;
  for (const auto& t : fx.texts) {
    SetControlText(TargetControl(*this, t.target),
                   t.utf8 ? QString::fromUtf8(t.value.data(), static_cast<qsizetype>(t.value.size()))
                          : kova::FromCp932(t.value));
  }
  if (fx.negativeCount) Ui().Message(QStringLiteral("データ数不具合"), MsgIcon::None);
  if (fx.recordCount) {
    // The count is kept for the end of the next download, exactly as
    // announced. Inside a download it does not move where the next record
    // goes: RecordCount stays the number of records stored.
    AnnouncedRecordCount = *fx.recordCount;
    const int held = static_cast<int>(std::min<uint64_t>(*fx.recordCount, INT_MAX));
    if (DownloadActive == 0) RecordCount = held;
    if (fx.resetProgress) {
      ProgressBar1->SetMax(held);  // the bar holds no more
      ProgressBar1->SetPosition(0);
      ProgressBehind = false;
    }
  }
  if (fx.waitFlag) {
    // The box's click handler runs on the change of state and reads the old
    // WaitFlag, so the program writes the matching command back.
    CheckBox2->setFocus();
    CheckBox2->SetChecked(*fx.waitFlag == 1);
    WaitFlag = *fx.waitFlag;
    Edit12->SetText(QString::number(WaitFlag));
  }
}

void TForm1::CheckModelLine() {
  if (kova::IsExpectedModel(ReplyLine)) {
    Button37->setVisible(true);
  } else {
    Ui().Message(QStringLiteral("This is not a TKS-300"), MsgIcon::None);
  }
}
