// The code tables of the recording settings, used in both directions: the
// commands send the codes, the status reply shows their names.
#pragma once

#include <array>
#include <string_view>

namespace kova {

struct IntervalEntry {
  std::string_view name;
  char code;
};

// Record interval, index 0 to 14: minute codes 'A' + minutes - 1, then seconds.
inline constexpr std::array<IntervalEntry, 15> kIntervalTable = {{
    {"1min", 'A'}, {"2min", 'B'}, {"3min", 'C'}, {"4min", 'D'}, {"5min", 'E'},
    {"10min", 'J'}, {"15min", 'O'}, {"20min", 'T'}, {"30min", '^'},
    {"1sec", 'a'}, {"5sec", 'b'}, {"10sec", 'c'}, {"15sec", 'd'}, {"20sec", 'e'}, {"30sec", 'f'},
}};

// The interval's name for an index; "???" outside the table.
std::string_view IntervalName(int index);

struct SamplingEntry {
  std::string_view name;  // UTF-8
  char code;
  bool listItem;
};

// Sampling period names in the order the change handler compares them.
inline constexpr std::array<SamplingEntry, 14> kSamplingCodes = {{
    {"1mTRC", 'F', true}, {"2mTRC", 'E', true}, {"5mTRC", 'D', true}, {"1msec", 'C', true},
    {"2msec", 'B', true}, {"5msec", 'A', true}, {"10mTRC", '9', true}, {"20mTRC", '8', true},
    {"10msec", '7', true}, {"20msec", '6', true}, {"Real(32Hz)", '5', false}, {"Trace(32Hz)", '4', false},
    {"16Hz", '3', false}, {"8Hz", '2', false},
}};

// Items of the lists, in the order they are added.
inline constexpr std::array<std::string_view, 15> kRecordIntervalItems = {
    "1sec", "5sec", "10sec", "15sec", "20sec", "30sec", "1min", "2min",
    "3min", "4min", "5min", "10min", "15min", "20min", "30min"};
inline constexpr std::array<std::string_view, 10> kSamplingPeriodItems = {
    "1mTRC", "2mTRC", "5mTRC", "10mTRC", "20mTRC", "1msec", "2msec", "5msec", "10msec", "20msec"};
inline constexpr std::array<std::string_view, 3> kStartModeItems = {"今すぐ開始", "Sleep", "予約開始"};

}  // namespace kova
