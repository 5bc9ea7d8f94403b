#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/date_time.h"

namespace morvane {

// The lines the runner writes to standard error and to its status file, and
// that the editor reads back from that file: one kind each, written by
// status_text and read by parse_status_line, so that neither program finds
// a line again by its words.
enum class StatusKind {
    task_next,
    task_never,
    task_disabled,
    task_waiting,
    task_condition_ran,
    task_date_ran,
    task_unwatched_at_logon,
    task_skipped,
    missed_asleep,
    missed_held,
    missed_late,
    answered_postpone,
    answered_skip,
    answered_now,
    held_at_logon,
    kept_awake,
    awake_released,
    condition_unread,
    cannot_start,
    task_file_unusable,
    ending_earlier_failed,
    action_not_started,
    action_start_retried,
    action_started_on_retry,
    action_given_up,
    program_started,
    program_exited,
    action_not_done,
    action_failed,
    action_failed_unknown,
    clock_changes_unnoticed,
    cannot_keep_awake,
    cannot_wake,
    warning_not_shown,
    log_not_written,
    lines_left_out,
    taken_over,
    lock_timed_out,
    diagnostic,
    other,
};

// How the editor says a line's {detail}: as it is, as the record check's
// reason for a record, as the task file's problem, or as a condition's state.
enum class DetailWords { as_is, record_reason, task_file_problem, condition_state };

// One kind's layout, its Chinese words and whether it tells of something
// wrong. The layouts are made of text and these fields:
//   {task}    the task's place in the task file, from 0 (in the Chinese
//             words, as the window counts, from 1)
//   {moment}  {at}  {next}   a local moment, "%Y-%m-%d %H:%M:%S"
//   {number}  a whole number
//   {action}  an action's name in the action log, "act_" and digits
//   {detail}  any text to the end of the line, or to the text after it
// {detail} comes last; only text may follow it.
//
// Adding a kind is this one change: its name in StatusKind and its row here,
// at the same place, before any row whose layout would also match its lines
// (rows are tried in order, so "drennet: {detail}" comes after every other
// "drennet: " row). Writing and reading follow from the row; the editor's
// words are the row's own (task_waiting's row is one such addition), and
// the round-trip table of tests/core/test_status_line.cpp asks for one
// line of every kind.
struct StatusLayout {
    StatusKind kind;
    const char* text;
    const char* words;
    bool problem;
    DetailWords detail = DetailWords::as_is;
};

inline constexpr StatusLayout status_layouts[] = {
    {StatusKind::task_next, "task {task}: next {moment}", "第 {task} 条任务下次执行：{moment}",
     false},
    {StatusKind::task_never, "task {task}: never", "第 {task} 条任务不会触发", false},
    {StatusKind::task_disabled, "task {task}: disabled", "第 {task} 条任务未启用", false},
    {StatusKind::task_waiting, "task {task}: waiting: {detail}",
     "第 {task} 条任务等待条件：{detail}", false, DetailWords::condition_state},
    {StatusKind::task_condition_ran, "task {task}: ran at {moment}",
     "第 {task} 条任务的条件已满足，已于 {moment} 执行", false},
    // A date task whose action was handed out: {moment} is its date and
    // {detail} its action's tab title, which tell the task again in a later
    // task file, whatever its place there.
    {StatusKind::task_date_ran, "task {task}: ran for {moment}: {detail}",
     "第 {task} 条任务（{moment}）已执行：{detail}", false},
    {StatusKind::task_unwatched_at_logon, "task {task}: not watched, started at logon",
     "第 {task} 条任务的条件登录后不再监视", false},
    {StatusKind::task_skipped, "task {task}: skipped: {detail}", "第 {task} 条任务已跳过：{detail}",
     true, DetailWords::record_reason},
    {StatusKind::missed_asleep, "task {task}: missed {moment}: the machine was asleep",
     "第 {task} 条任务错过了 {moment}：电脑当时在睡眠", true},
    {StatusKind::missed_held, "task {task}: missed {moment}: started at logon, holding off",
     "第 {task} 条任务错过了 {moment}：登录后暂缓期间", true},
    {StatusKind::missed_late, "task {task}: missed {moment}: more than {number} s late",
     "第 {task} 条任务错过了 {moment}：晚了 {number} 秒以上", true},
    {StatusKind::answered_postpone,
     "task {task}: answered 推迟 10 分钟 at {at} for {moment}, next {next}",
     "第 {task} 条任务 {moment} 的提醒：{at} 回答推迟 10 分钟，改为 {next}", false},
    {StatusKind::answered_skip, "task {task}: answered 跳过本次 at {at} for {moment}",
     "第 {task} 条任务 {moment} 的提醒：{at} 回答跳过本次", false},
    {StatusKind::answered_now, "task {task}: answered 立即执行 at {at} for {moment}",
     "第 {task} 条任务 {moment} 的提醒：{at} 回答立即执行", false},
    {StatusKind::held_at_logon, "started at logon: nothing runs before {moment}",
     "登录后暂缓：{moment} 前不执行", false},
    {StatusKind::kept_awake, "awake: kept while a task waits", "保持唤醒：有任务在等待", false},
    {StatusKind::awake_released, "awake: released, no task waits", "不再保持唤醒：没有任务在等待",
     false},
    {StatusKind::condition_unread,
     "drennet: task {task}: the system gives no reading of its condition, which waits until one "
     "comes",
     "执行程序报告：第 {task} 条任务的条件无法读取，读取到之前一直等待", true},
    {StatusKind::cannot_start, "drennet: cannot start: {detail}",
     "执行程序报告：无法启动：{detail}", true},
    {StatusKind::task_file_unusable, "drennet: config.json: {detail}", "执行程序报告：{detail}",
     true, DetailWords::task_file_problem},
    {StatusKind::ending_earlier_failed, "drennet: ending earlier runners: {detail}",
     "执行程序报告：无法结束之前的执行程序：{detail}", true},
    {StatusKind::action_not_started, "drennet: {action}: could not start: {detail}",
     "执行程序报告：动作 {action} 无法启动：{detail}", true},
    {StatusKind::action_start_retried,
     "drennet: {action}: could not start, trying again every second until {moment}: {detail}",
     "执行程序报告：动作 {action} 无法启动，每秒重试一次，直到 {moment}：{detail}", true},
    {StatusKind::action_started_on_retry, "drennet: {action}: started at {moment}, try {number}",
     "执行程序报告：动作 {action} 于 {moment} 第 {number} 次尝试时启动", false},
    {StatusKind::action_given_up,
     "drennet: {action}: could not start by {moment}, not run: {detail}",
     "执行程序报告：动作 {action} 到 {moment} 仍无法启动，未执行：{detail}", true},
    // A 运行程序 task's program: {number} is its process ID, then its exit
    // code; {detail} is the program.
    {StatusKind::program_started, "drennet: {action}: started process {number}: {detail}",
     "执行程序报告：动作 {action} 已启动程序（进程 {number}）：{detail}", false},
    {StatusKind::program_exited, "drennet: {action}: exited with {number}: {detail}",
     "执行程序报告：动作 {action} 启动的程序已结束，退出码 {number}：{detail}", false},
    {StatusKind::action_not_done, "drennet: {action}: {detail}",
     "执行程序报告：动作 {action} 未能执行：{detail}", true},
    {StatusKind::action_failed, "drennet: action failed: {detail}",
     "执行程序报告：动作执行失败：{detail}", true},
    {StatusKind::action_failed_unknown, "drennet: action failed", "执行程序报告：动作执行失败",
     true},
    {StatusKind::clock_changes_unnoticed, "drennet: clock changes will not be noticed: {detail}",
     "执行程序报告：将察觉不到系统时间的更改：{detail}", true},
    // Said once each; the machine then sleeps on idle as it would anyway, so
    // these are not told as something wrong.
    {StatusKind::cannot_keep_awake, "drennet: cannot keep the machine awake: {detail}",
     "执行程序报告：无法阻止电脑在等待任务时睡眠：{detail}", false},
    {StatusKind::cannot_wake, "drennet: cannot wake the machine from sleep: {detail}",
     "执行程序报告：睡眠中不会唤醒：{detail}", false},
    {StatusKind::warning_not_shown,
     "drennet: warning not shown, the actions run at their moments: {detail}",
     "执行程序报告：提醒无法显示，动作仍按时执行：{detail}", true},
    {StatusKind::log_not_written, "drennet: the action log: {detail}",
     "执行程序报告：无法写入动作日志：{detail}", true},
    {StatusKind::lines_left_out, "drennet: {number} earlier lines left out",
     "执行程序报告：之前的 {number} 行已略去", true},
    {StatusKind::taken_over, "drennet: a runner started later takes over",
     "执行程序报告：之后启动的执行程序已接替", false},
    {StatusKind::lock_timed_out, "drennet: {detail}: the running runner goes on",
     "执行程序报告：{detail}：正在运行的执行程序继续执行", true},
    {StatusKind::diagnostic, "drennet: {detail}", "执行程序报告：{detail}", true},
    // Any line of no kind above, kept and shown as it is.
    {StatusKind::other, "{detail}", "{detail}", false},
};

// A line's value: its kind and the fields its layout has; the others keep
// their defaults. Moments are the local moments the line shows, so a value
// reads back the same in a repeated hour too.
struct StatusLine {
    StatusKind kind = StatusKind::other;
    std::size_t task = 0;
    LocalDateTime moment;
    LocalDateTime at;
    LocalDateTime next;
    unsigned long long number = 0;
    std::string action;
    std::string detail;

    friend bool operator==(const StatusLine& a, const StatusLine& b);
    friend bool operator!=(const StatusLine& a, const StatusLine& b) { return !(a == b); }
};

const StatusLayout& layout_of(StatusKind kind);

// Whether lines of this kind speak of one task ("task N: ...").
bool about_a_task(StatusKind kind);

// The line as text, without its end. A line break or other control
// character in a text field becomes its picture ("␊" for a line break), so
// the line stays one line and reads back as itself.
std::string status_text(const StatusLine& line);

// The line's value; none for a line of no kind but `other`.
std::optional<StatusLine> parse_status_line(std::string_view text);

// As parse_status_line, with a line of no known kind kept whole as `other`.
StatusLine read_status_line(std::string_view text);

// The line in the kind's Chinese words, with `detail` in place of its
// {detail}, already in the editor's words.
std::string status_words(const StatusLine& line, const std::string& detail);

}  // namespace morvane
