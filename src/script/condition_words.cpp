#include "script/condition_words.h"

namespace morvane {
namespace {

std::string seconds_or_minutes(long long seconds, bool round_up) {
    if (seconds < 60) return std::to_string(seconds) + " 秒";
    return std::to_string(round_up ? (seconds + 59) / 60 : seconds / 60) + " 分钟";
}

std::string to_go(const ConditionState& state) {
    return "，还需 " + seconds_or_minutes(state.seconds_to_go, true);
}

}  // namespace

std::string condition_words(const ConditionTrigger& condition) {
    const std::string minutes = std::to_string(condition.minutes) + " 分钟";
    switch (condition.kind) {
        case ConditionKind::program_ended:
            return "程序结束后：" + condition.program;
        case ConditionKind::cpu_idle:
            return "CPU 空闲：低于 " + std::to_string(condition.percent) + " % 持续 " + minutes;
        case ConditionKind::network_idle:
            return "网络空闲：低于 " + std::to_string(condition.kbps) + " KB/s 持续 " + minutes;
        case ConditionKind::user_away:
            return "无人使用：" + minutes;
    }
    return "";
}

std::string condition_state_words(const ConditionState& state) {
    using Phase = ConditionState::Phase;
    switch (state.kind) {
        case ConditionKind::program_ended:
            if (state.phase == Phase::running) return state.program + " 运行中";
            if (state.phase == Phase::ended) return state.program + " 已结束" + to_go(state);
            return "尚未见到 " + state.program + " 运行";
        case ConditionKind::cpu_idle:
            return "CPU " + std::to_string(state.value) + " %" + to_go(state);
        case ConditionKind::network_idle:
            return "网络 " + std::to_string(state.value) + " KB/s" + to_go(state);
        case ConditionKind::user_away:
            return "无人使用 " + seconds_or_minutes(state.value, false) + to_go(state);
    }
    return "";
}

std::string chinese_condition_state(const std::string& text) {
    const std::optional<ConditionState> state = parse_condition_state(text);
    return state ? condition_state_words(*state) : text;
}

}  // namespace morvane
