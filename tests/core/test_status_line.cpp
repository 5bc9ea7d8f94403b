// The runner's status lines as both programs write and read them: each kind
// written reads back as the same value, in the text users and tests know.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/status_line.h"
#include "core/task_file.h"

namespace morvane {
namespace {

LocalDateTime at(const char* text) { return *parse_date_time(text); }

StatusLine line_of(StatusKind kind) {
    StatusLine line;
    line.kind = kind;
    return line;
}

StatusLine task_line(StatusKind kind, std::size_t task) {
    StatusLine line = line_of(kind);
    line.task = task;
    return line;
}

StatusLine with_moment(StatusLine line, const char* moment) {
    line.moment = at(moment);
    return line;
}

StatusLine with_detail(StatusLine line, std::string detail) {
    line.detail = std::move(detail);
    return line;
}

StatusLine with_number(StatusLine line, unsigned long long number) {
    line.number = number;
    return line;
}

StatusLine answered(StatusKind kind, std::size_t task, const char* when, const char* moment) {
    StatusLine line = with_moment(task_line(kind, task), moment);
    line.at = at(when);
    return line;
}

struct Case {
    const char* name;
    StatusLine line;
    std::string text;
};

std::string case_name(const testing::TestParamInfo<Case>& info) { return info.param.name; }

StatusLine postponed() {
    StatusLine line =
        answered(StatusKind::answered_postpone, 0, "2026-12-24 23:29:05", "2026-12-24 23:30:00");
    line.next = at("2026-12-24 23:40:00");
    return line;
}

// A line about an action's command: its log name, a moment, a try, a reason.
StatusLine of_action(StatusKind kind, const char* moment = nullptr, unsigned long long tries = 0) {
    StatusLine line =
        with_detail(line_of(kind), "shutdown -P now: Resource temporarily unavailable");
    if (kind == StatusKind::action_started_on_retry) line.detail.clear();
    line.action = "act_1";
    if (moment) line.moment = at(moment);
    line.number = tries;
    return line;
}

StatusLine program_line(StatusKind kind, unsigned long long number) {
    StatusLine line = with_detail(line_of(kind), "C:\\Tools\\backup.cmd");
    line.action = "act_8";
    line.number = number;
    return line;
}

StatusLine not_done() {
    StatusLine line =
        with_detail(line_of(StatusKind::action_not_done), "动作[休眠]不可用：本机不支持休眠");
    line.action = "act_4";
    return line;
}

const Case every_kind[] = {
    {"next", with_moment(task_line(StatusKind::task_next, 0), "2026-12-24 23:45:00"),
     "task 0: next 2026-12-24 23:45:00"},
    {"never", task_line(StatusKind::task_never, 0), "task 0: never"},
    {"disabled", task_line(StatusKind::task_disabled, 12), "task 12: disabled"},
    {"waiting", with_detail(task_line(StatusKind::task_waiting, 2), "cpu 12 %, 180 s to go"),
     "task 2: waiting: cpu 12 %, 180 s to go"},
    {"condition_ran",
     with_moment(task_line(StatusKind::task_condition_ran, 1), "2026-12-24 23:41:07"),
     "task 1: ran at 2026-12-24 23:41:07"},
    {"date_ran",
     with_detail(with_moment(task_line(StatusKind::task_date_ran, 2), "2026-12-24 23:30:00"),
                 "关机"),
     "task 2: ran for 2026-12-24 23:30:00: 关机"},
    {"unwatched_at_logon", task_line(StatusKind::task_unwatched_at_logon, 3),
     "task 3: not watched, started at logon"},
    {"condition_unread", task_line(StatusKind::condition_unread, 4),
     "drennet: task 4: the system gives no reading of its condition, which waits until one comes"},
    {"skipped", with_detail(task_line(StatusKind::task_skipped, 1), "\"name\" is missing"),
     "task 1: skipped: \"name\" is missing"},
    {"missed_asleep", with_moment(task_line(StatusKind::missed_asleep, 2), "2027-01-15 17:00:00"),
     "task 2: missed 2027-01-15 17:00:00: the machine was asleep"},
    {"missed_held", with_moment(task_line(StatusKind::missed_held, 0), "2026-12-24 08:01:00"),
     "task 0: missed 2026-12-24 08:01:00: started at logon, holding off"},
    {"missed_late",
     with_number(with_moment(task_line(StatusKind::missed_late, 3), "2026-12-24 23:30:00"), 60),
     "task 3: missed 2026-12-24 23:30:00: more than 60 s late"},
    {"answered_postpone", postponed(),
     "task 0: answered 推迟 10 分钟 at 2026-12-24 23:29:05 for 2026-12-24 23:30:00, next "
     "2026-12-24 23:40:00"},
    {"answered_skip",
     answered(StatusKind::answered_skip, 0, "2026-12-24 23:29:05", "2026-12-24 23:30:00"),
     "task 0: answered 跳过本次 at 2026-12-24 23:29:05 for 2026-12-24 23:30:00"},
    {"answered_now",
     answered(StatusKind::answered_now, 7, "2026-12-24 23:29:05", "2026-12-24 23:30:00"),
     "task 7: answered 立即执行 at 2026-12-24 23:29:05 for 2026-12-24 23:30:00"},
    {"held_at_logon", with_moment(line_of(StatusKind::held_at_logon), "2026-12-24 08:02:31"),
     "started at logon: nothing runs before 2026-12-24 08:02:31"},
    {"kept_awake", line_of(StatusKind::kept_awake), "awake: kept while a task waits"},
    {"awake_released", line_of(StatusKind::awake_released), "awake: released, no task waits"},
    {"cannot_keep_awake",
     with_detail(line_of(StatusKind::cannot_keep_awake), "没有系统总线：No such file or directory"),
     "drennet: cannot keep the machine awake: 没有系统总线：No such file or directory"},
    {"cannot_wake", with_detail(line_of(StatusKind::cannot_wake), "本机没有唤醒定时器"),
     "drennet: cannot wake the machine from sleep: 本机没有唤醒定时器"},
    {"cannot_start", with_detail(line_of(StatusKind::cannot_start), "Resource unavailable"),
     "drennet: cannot start: Resource unavailable"},
    {"task_file_unusable",
     with_detail(line_of(StatusKind::task_file_unusable), "expected a list of tasks, found object"),
     "drennet: config.json: expected a list of tasks, found object"},
    {"lock_timed_out",
     with_detail(line_of(StatusKind::lock_timed_out),
                 "start-up lock: held by another process for 10 s"),
     "drennet: start-up lock: held by another process for 10 s: the running runner goes on"},
    {"ending_earlier_failed",
     with_detail(line_of(StatusKind::ending_earlier_failed), "process 7: denied"),
     "drennet: ending earlier runners: process 7: denied"},
    {"action_not_started", of_action(StatusKind::action_not_started),
     "drennet: act_1: could not start: shutdown -P now: Resource temporarily unavailable"},
    {"action_start_retried", of_action(StatusKind::action_start_retried, "2026-12-24 23:31:00"),
     "drennet: act_1: could not start, trying again every second until 2026-12-24 23:31:00: "
     "shutdown -P now: Resource temporarily unavailable"},
    {"action_started_on_retry",
     of_action(StatusKind::action_started_on_retry, "2026-12-24 23:30:07", 8),
     "drennet: act_1: started at 2026-12-24 23:30:07, try 8"},
    {"action_given_up", of_action(StatusKind::action_given_up, "2026-12-24 23:31:00"),
     "drennet: act_1: could not start by 2026-12-24 23:31:00, not run: shutdown -P now: Resource "
     "temporarily unavailable"},
    {"program_started", program_line(StatusKind::program_started, 4242),
     "drennet: act_8: started process 4242: C:\\Tools\\backup.cmd"},
    {"program_exited", program_line(StatusKind::program_exited, 3),
     "drennet: act_8: exited with 3: C:\\Tools\\backup.cmd"},
    {"action_not_done", not_done(), "drennet: act_4: 动作[休眠]不可用：本机不支持休眠"},
    {"log_not_written",
     with_detail(line_of(StatusKind::log_not_written), "logs: cannot open: Permission denied"),
     "drennet: the action log: logs: cannot open: Permission denied"},
    {"action_failed", with_detail(line_of(StatusKind::action_failed), "bad_alloc"),
     "drennet: action failed: bad_alloc"},
    {"action_failed_unknown", line_of(StatusKind::action_failed_unknown), "drennet: action failed"},
    {"clock_changes_unnoticed",
     with_detail(line_of(StatusKind::clock_changes_unnoticed), "the hidden window: denied"),
     "drennet: clock changes will not be noticed: the hidden window: denied"},
    {"warning_not_shown", with_detail(line_of(StatusKind::warning_not_shown), "no display"),
     "drennet: warning not shown, the actions run at their moments: no display"},
    {"lines_left_out", with_number(line_of(StatusKind::lines_left_out), 902),
     "drennet: 902 earlier lines left out"},
    {"taken_over", line_of(StatusKind::taken_over), "drennet: a runner started later takes over"},
    {"diagnostic",
     with_detail(line_of(StatusKind::diagnostic), "/run/user/0/drennet.lock: cannot open: denied"),
     "drennet: /run/user/0/drennet.lock: cannot open: denied"},
    {"other", with_detail(line_of(StatusKind::other), "something else"), "something else"},
};

// Texts in fields that look like other kinds' words, or like the end of
// their own kind's layout, stay where they were written.
const Case hostile[] = {
    {"skipped_inside_a_reason",
     with_detail(task_line(StatusKind::task_skipped, 4),
                 "\"act\": no action named \"x: skipped: task 9: never\""),
     "task 4: skipped: \"act\": no action named \"x: skipped: task 9: never\""},
    {"missed_inside_a_reason",
     with_detail(task_line(StatusKind::task_skipped, 0),
                 ": missed 2026-12-24 23:30:00: the machine was asleep"),
     "task 0: skipped: : missed 2026-12-24 23:30:00: the machine was asleep"},
    {"layout_end_inside_the_detail",
     with_detail(line_of(StatusKind::lock_timed_out), "x: the running runner goes on"),
     "drennet: x: the running runner goes on: the running runner goes on"},
    {"a_prefix_kind_before_a_layout_end",
     with_detail(line_of(StatusKind::ending_earlier_failed), "x: the running runner goes on"),
     "drennet: ending earlier runners: x: the running runner goes on"},
    {"empty_detail", with_detail(line_of(StatusKind::action_failed), ""),
     "drennet: action failed: "},
    {"largest_task", task_line(StatusKind::task_never, 999999999999999999u),
     "task 999999999999999999: never"},
    {"other_that_starts_like_a_task", with_detail(line_of(StatusKind::other), "task 0: soon"),
     "task 0: soon"},
};

class StatusLineRoundTrip : public testing::TestWithParam<Case> {};

TEST_P(StatusLineRoundTrip, WrittenAsBeforeAndReadBackTheSame) {
    EXPECT_EQ(status_text(GetParam().line), GetParam().text);
    EXPECT_EQ(read_status_line(GetParam().text), GetParam().line);
    const std::optional<StatusLine> parsed = parse_status_line(GetParam().text);
    EXPECT_EQ(parsed.has_value(), GetParam().line.kind != StatusKind::other);
}

INSTANTIATE_TEST_SUITE_P(EveryKind, StatusLineRoundTrip, testing::ValuesIn(every_kind), case_name);
INSTANTIATE_TEST_SUITE_P(Hostile, StatusLineRoundTrip, testing::ValuesIn(hostile), case_name);

TEST(StatusLine, TheTableCoversEveryKind) {
    std::set<StatusKind> covered;
    for (const Case& c : every_kind) covered.insert(c.line.kind);
    for (const StatusLayout& layout : status_layouts)
        EXPECT_TRUE(covered.count(layout.kind)) << layout.text;
}

// The task file's layout names the file the runner reads.
TEST(StatusLine, TheTaskFileKindNamesTheTaskFile) {
    EXPECT_EQ(status_text(with_detail(line_of(StatusKind::task_file_unusable), "x")),
              "drennet: " + task_file_path.string() + ": x");
}

// A line break in a field would make two lines of one, the second of any
// kind the text says: it becomes its picture, and the line reads back as
// what was written.
TEST(StatusLine, ControlCharactersStayInTheirLine) {
    struct Hostile {
        StatusLine line;
        std::string text;
    };
    const Hostile cases[] = {
        {with_detail(task_line(StatusKind::task_skipped, 1), "a\ntask 0: next 2026-12-24 23:45:00"),
         "task 1: skipped: a␊task 0: next 2026-12-24 23:45:00"},
        {with_detail(line_of(StatusKind::diagnostic), "cr\r tab\t del\x7f"),
         "drennet: cr␍ tab␉ del␡"},
        {with_detail(line_of(StatusKind::other), std::string("nul\0end", 7)), "nul␀end"},
    };
    for (const Hostile& c : cases) {
        const std::string text = status_text(c.line);
        EXPECT_EQ(text, c.text);
        const StatusLine read = read_status_line(text);
        EXPECT_EQ(read.kind, c.line.kind) << text;
        EXPECT_EQ(read.task, c.line.task) << text;
        EXPECT_EQ(status_text(read), text);
    }
}

TEST(StatusLine, NearMissesAreNoKnownKind) {
    for (const char* text : {
             "task 01: never",
             "task x: never",
             "task -1: never",
             "task 9999999999999999999: never",
             "task 0: never ",
             "task 0:never",
             "task 0: next 2026-12-24 23:30",
             "task 0: next 2026-02-30 23:30:00",
             "task 0: next 2026-12-24 23:30:00 ",
             "task 0: missed 2026-12-24 23:30:00: the machine was awake",
             "task 0: missed 2026-12-24 23:30:00: more than 060 s late",
             "task 0: answered 推迟 10 分钟 at 2026-12-24 23:29:05 for 2026-12-24 23:30:00",
             "task 0: answered 稍后 at 2026-12-24 23:29:05 for 2026-12-24 23:30:00",
             "task 0: answered 跳过本次 at 2026-12-24",
             "started at logon: nothing runs before soon",
             "",
             "drennet:",
         })
        EXPECT_FALSE(parse_status_line(text)) << text;
    // Runner diagnostics of no closer kind are the runner's all the same.
    EXPECT_EQ(read_status_line("drennet: act_: x").kind, StatusKind::diagnostic);
    EXPECT_EQ(read_status_line("drennet: act_4x: y").kind, StatusKind::diagnostic);
    EXPECT_EQ(read_status_line("drennet: 12 lines left out").kind, StatusKind::diagnostic);
}

TEST(StatusLine, KindsOfTasksAndProblems) {
    EXPECT_TRUE(about_a_task(StatusKind::task_next));
    EXPECT_TRUE(about_a_task(StatusKind::answered_now));
    EXPECT_FALSE(about_a_task(StatusKind::held_at_logon));
    EXPECT_FALSE(about_a_task(StatusKind::diagnostic));
    EXPECT_TRUE(layout_of(StatusKind::task_skipped).problem);
    EXPECT_TRUE(layout_of(StatusKind::missed_late).problem);
    EXPECT_TRUE(layout_of(StatusKind::diagnostic).problem);
    EXPECT_FALSE(layout_of(StatusKind::task_next).problem);
    EXPECT_FALSE(layout_of(StatusKind::answered_postpone).problem);
    EXPECT_FALSE(layout_of(StatusKind::other).problem);
}

}  // namespace
}  // namespace morvane
