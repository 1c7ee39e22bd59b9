#include "control/setting_tables.h"

#include "app/form1.h"

namespace kova {

std::string_view IntervalName(int index) {
  if (index < 0 || index >= static_cast<int>(kIntervalTable.size())) return "???";
  return kIntervalTable[static_cast<size_t>(index)].name;
}

}  // namespace kova

void TForm1::FillIntervalCodes() {
  for (size_t i = 0; i < kova::kIntervalTable.size(); ++i) IntervalCodes[i] = kova::kIntervalTable[i].code;
}

void TForm1::FillStartModeList() {
  for (auto item : kova::kStartModeItems) ComboBox4->AddItem(QString::fromUtf8(item.data(), static_cast<qsizetype>(item.size())));
}

void TForm1::FillRecordIntervalList() {
  for (auto item : kova::kRecordIntervalItems) ComboBox2->AddItem(QString::fromUtf8(item.data(), static_cast<qsizetype>(item.size())));
}

void TForm1::FillSamplingPeriodList() {
  for (auto item : kova::kSamplingPeriodItems) ComboBox3->AddItem(QString::fromUtf8(item.data(), static_cast<qsizetype>(item.size())));
}
