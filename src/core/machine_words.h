#pragma once

// Why this machine cannot do what a task asks, in the words the user reads:
// the platform layer gives them as its reasons, the runner writes them to
// its status file, and the editor shows them on Save and in its status line.
// They live here, beside the status lines' words, since the runner links
// nothing of the editor.
namespace morvane::machine_words {

inline const char* const no_sleep = "本机不支持睡眠（既没有 S3 睡眠，也没有现代待机）";
inline const char* const no_hibernation = "本机不支持休眠";
inline const char* const hibernation_off = "本机未启用休眠（管理员可运行 powercfg /hibernate on）";
// Followed by the system's reason.
inline const char* const power_unreadable = "无法读取本机的电源能力：";
inline const char* const no_wake_timer = "本机没有唤醒定时器";
inline const char* const plan_forbids_wake_timers = "电源计划不允许唤醒定时器";
inline const char* const wake_timer_unsupported = "本机不支持唤醒定时器";
inline const char* const no_wake_permission = "执行程序没有 CAP_WAKE_ALARM 权限";
// Followed by the helper's name.
inline const char* const helper_missing = "找不到可用的 ";
inline const char* const helper_silent = "无应答";

}  // namespace morvane::machine_words
