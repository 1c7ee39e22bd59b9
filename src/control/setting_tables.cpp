/*
 * Gives the shown name for a record interval index, which StepRecordInterval uses after each step.
 */
#include "control/setting_tables.h"

namespace kova {

std::string_view IntervalName(int index) {
  if (index < 0 || index >= static_cast<int>(kIntervalTable.size())) return "???";
  return kIntervalTable[static_cast<size_t>(index)].name;
}

}  // namespace kova
