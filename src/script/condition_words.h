#pragma once

#include <string>

#include "core/condition_state.h"
#include "core/trigger.h"

namespace morvane {

// What a condition task waits for, as its row says it: "程序结束后：ffmpeg.exe",
// "CPU 空闲：低于 10 % 持续 5 分钟", "网络空闲：低于 100 KB/s 持续 5 分钟",
// "无人使用：5 分钟".
std::string condition_words(const ConditionTrigger& condition);

// Where a condition stands, as the runner reports it, in the row's words:
// "尚未见到 ffmpeg.exe 运行", "ffmpeg.exe 运行中", "ffmpeg.exe 已结束，还需 6 秒",
// "CPU 12 %，还需 3 分钟", "网络 35 KB/s，还需 3 分钟", "无人使用 40 秒，还需 5 分钟".
// Under a minute in seconds; the time to go in whole minutes, rounded up,
// and the time idle so far in whole minutes, rounded down.
std::string condition_state_words(const ConditionState& state);

// The runner's state text ("cpu 12 %, 180 s to go") in the row's words; a
// text of no known form as it is.
std::string chinese_condition_state(const std::string& text);

}  // namespace morvane
