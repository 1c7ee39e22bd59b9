// The setting lists of the main window, filled when it is created.
#include "app/form1.h"
#include "control/setting_tables.h"

// Copies the codes in table order, so IntervalCodes[i] belongs to kIntervalTable[i]; for example,
// index 5 holds 'J' for "10min".
void TForm1::FillIntervalCodes() {
  for (size_t i = 0; i < kova::kIntervalTable.size(); ++i) IntervalCodes[i] = kova::kIntervalTable[i].code;
}

void TForm1::FillStartModeList() {
  for (auto item : kova::kStartModeItems) ComboBox4->AddItem(QString::fromUtf8(item.data(), static_cast<qsizetype>(item.size())));
}

// This list puts seconds first while kIntervalTable puts minutes first, so a list index is not a
// table index; intervals are matched by their text.
void TForm1::FillRecordIntervalList() {
  for (auto item : kova::kRecordIntervalItems) ComboBox2->AddItem(QString::fromUtf8(item.data(), static_cast<qsizetype>(item.size())));
}

// "10mTRC" is item 3 here but entry 6 in kSamplingCodes.
void TForm1::FillSamplingPeriodList() {
  for (auto item : kova::kSamplingPeriodItems) ComboBox3->AddItem(QString::fromUtf8(item.data(), static_cast<qsizetype>(item.size())));
}
