// The logger's status lines ("@" + setting letter) and its model line, read
// into a list of effects: the values shown, and those the exchange computes with.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "session/session_events.h"

namespace kova {

struct StatusEffects {
  // Texts in the order they are set; code-page-932 bytes except where the
  // program supplies the text itself (list names, which are UTF-8 literals
  // converted by the caller via `utf8`).
  struct Text {
    Shown target;
    std::string value;
    bool utf8 = false;
  };
  std::vector<Text> texts;
  std::optional<std::string> optionText1, optionText2, optionText3;
  std::optional<int> scaleDivisor;
  std::optional<int> millisecondMode;
  // The "@C" count, already made positive; the largest 64-bit value stands
  // for anything larger.
  std::optional<uint64_t> recordCount;
  bool negativeCount = false;  // "データ数不具合" is to be shown
  bool resetProgress = false;  // progress maximum := record count (as far as the bar holds it), position 0
  std::optional<int> intervalIndex;
  std::optional<std::string> intervalText;  // UTF-8 name
  // "@W": the check box gets the focus and this state, then WaitFlag := it.
  std::optional<int> waitFlag;
};

// Reads one complete status line (first character '@'). Every read stays
// inside the line: a line without the '=' or blank its letter counts from,
// or too short for the fixed positions its letter reads, has no effect.
StatusEffects ParseStatusLine(std::string_view line, const std::array<char, 15>& intervalCodes);

// The name shown for a sampling period code of "@I", and whether the code is
// a millisecond mode.
std::pair<std::string_view, int> SamplingPeriodName(char code);

// Whether a model line names the expected model: its first five characters
// equal those of "TKS-300".
bool IsExpectedModel(std::string_view line);

}  // namespace kova
