// What a task's row says from the runner's status file: after an answer to
// a warning, a run, a missed moment, a condition met, or with no runner at
// all; and how the status line says the time left.
#include <gtest/gtest.h>

#include <sstream>

#include "core/date_time.h"
#include "script/row_report.h"

namespace morvane {
namespace {

std::time_t at(const char* text) { return to_epoch(*parse_date_time(text)); }

std::vector<StatusLine> lines_of(const std::string& text) {
    std::vector<StatusLine> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(read_status_line(line));
    return lines;
}

struct RowCase {
    const char* name;
    RunnerSeen runner;
    RowTrigger trigger;
    std::string status;
    const char* now;
    // When the editor first saw the condition met; empty: never.
    const char* met_since;
    std::string shown;
    // When the action runs, as the row tells it; empty: not told.
    const char* action_at;
};

std::string case_name(const testing::TestParamInfo<RowCase>& info) { return info.param.name; }

class RowFromStatus : public testing::TestWithParam<RowCase> {};

TEST_P(RowFromStatus, SaysWhatReallyHappens) {
    const RowCase& c = GetParam();
    const auto reports = runner_task_reports(lines_of(c.status));
    const auto found = reports.find(0);
    const RowReport row =
        row_report(c.runner, found == reports.end() ? nullptr : &found->second, c.trigger,
                   at(c.now), *c.met_since ? std::optional(at(c.met_since)) : std::nullopt);
    EXPECT_EQ(row.text, c.shown);
    if (*c.action_at) {
        ASSERT_TRUE(row.action_at);
        EXPECT_EQ(format_date_time(to_local(*row.action_at)), c.action_at);
    } else {
        EXPECT_FALSE(row.action_at);
    }
}

const std::string next = "task 0: next 2030-06-01 11:46:54\n";
const std::string postponed =
    next +
    "task 0: answered 推迟 10 分钟 at 2030-06-01 11:46:00 for 2030-06-01 11:46:54, next "
    "2030-06-01 11:56:54\n";
const std::string cpu_met = "task 0: waiting: cpu 8 %, 0 s to go\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, RowFromStatus,
    testing::Values(
        RowCase{"postponed", RunnerSeen::this_folder, RowTrigger::date, postponed,
                "2030-06-01 11:50:00", "", "推迟到 11:56:54", "2030-06-01 11:56:54"},
        RowCase{"postponed_then_ran", RunnerSeen::this_folder, RowTrigger::date, postponed,
                "2030-06-01 11:57:00", "", "已于 11:56:54 执行", ""},
        RowCase{"ran_at_its_moment", RunnerSeen::this_folder, RowTrigger::date, next,
                "2030-06-01 11:50:00", "", "已于 11:46:54 执行", ""},
        RowCase{"ran_on_an_earlier_day", RunnerSeen::this_folder, RowTrigger::date, next,
                "2030-06-02 08:00:00", "", "已于 2030-06-01 11:46:54 执行", ""},
        // The runner's own word that it ran the task, before its moment has
        // even passed on the editor's clock.
        RowCase{"said_to_have_run", RunnerSeen::this_folder, RowTrigger::date,
                "task 0: ran for 2030-06-01 11:46:54: 关机\n", "2030-06-01 11:46:50", "",
                "已于 11:46:54 执行", ""},
        RowCase{"run_at_once", RunnerSeen::this_folder, RowTrigger::date,
                next + "task 0: answered 立即执行 at 2030-06-01 11:46:10 for 2030-06-01 11:46:54\n",
                "2030-06-01 11:50:00", "", "已于 11:46:10 执行", ""},
        RowCase{"skipped", RunnerSeen::this_folder, RowTrigger::date,
                next + "task 0: answered 跳过本次 at 2030-06-01 11:46:10 for 2030-06-01 11:46:54\n",
                "2030-06-01 11:50:00", "", "已跳过", ""},
        RowCase{"missed_asleep", RunnerSeen::this_folder, RowTrigger::date,
                next + "task 0: missed 2030-06-01 11:46:54: the machine was asleep\n",
                "2030-06-01 11:50:00", "", "已错过（机器在睡眠）", ""},
        RowCase{"missed_held", RunnerSeen::this_folder, RowTrigger::date,
                next + "task 0: missed 2030-06-01 11:46:54: started at logon, holding off\n",
                "2030-06-01 11:50:00", "", "已错过（登录后暂缓）", ""},
        RowCase{"missed_late", RunnerSeen::this_folder, RowTrigger::date,
                next + "task 0: missed 2030-06-01 11:46:54: more than 60 s late\n",
                "2030-06-01 11:50:00", "", "已错过（晚了 60 秒以上）", ""},
        RowCase{"a_later_answer_wins", RunnerSeen::this_folder, RowTrigger::date,
                postponed +
                    "task 0: answered 跳过本次 at 2030-06-01 11:56:00 for 2030-06-01 11:56:54\n",
                "2030-06-01 11:56:10", "", "已跳过", ""},
        RowCase{"another_tasks_answer_is_not_this_ones", RunnerSeen::this_folder, RowTrigger::date,
                "task 0: next 2030-06-01 12:00:00\ntask 1: next 2030-06-01 11:46:54\n"
                "task 1: answered 跳过本次 at 2030-06-01 11:46:10 for 2030-06-01 11:46:54\n",
                "2030-06-01 11:50:00", "", "", ""},
        RowCase{"date_ahead_shows_its_moment", RunnerSeen::this_folder, RowTrigger::date, next,
                "2030-06-01 11:40:00", "", "", ""},
        RowCase{"condition_met_warning_counts_down", RunnerSeen::this_folder, RowTrigger::condition,
                cpu_met, "2030-06-01 11:50:02", "2030-06-01 11:50:00", "条件已满足，58 秒后执行",
                "2030-06-01 11:51:00"},
        RowCase{"condition_met_since_before_the_editor_looked", RunnerSeen::this_folder,
                RowTrigger::condition, cpu_met, "2030-06-01 11:52:00", "2030-06-01 11:50:00",
                "条件已满足", ""},
        RowCase{
            "condition_skipped", RunnerSeen::this_folder, RowTrigger::condition,
            cpu_met + "task 0: answered 跳过本次 at 2030-06-01 11:50:10 for 2030-06-01 11:51:00\n",
            "2030-06-01 11:55:00", "2030-06-01 11:50:00", "已跳过", ""},
        RowCase{"condition_postponed", RunnerSeen::this_folder, RowTrigger::condition,
                cpu_met + "task 0: answered 推迟 10 分钟 at 2030-06-01 11:50:10 for 2030-06-01 "
                          "11:51:00, next 2030-06-01 12:01:00\n",
                "2030-06-01 11:55:00", "2030-06-01 11:50:00", "推迟到 12:01:00",
                "2030-06-01 12:02:00"},
        RowCase{"condition_postponed_and_met_again", RunnerSeen::this_folder, RowTrigger::condition,
                cpu_met + "task 0: answered 推迟 10 分钟 at 2030-06-01 11:50:10 for 2030-06-01 "
                          "11:51:00, next 2030-06-01 12:01:00\n",
                "2030-06-01 12:01:20", "2030-06-01 11:50:00", "条件已满足，40 秒后执行",
                "2030-06-01 12:02:00"},
        RowCase{"condition_waiting", RunnerSeen::this_folder, RowTrigger::condition,
                "task 0: waiting: cpu 12 %, 180 s to go\n", "2030-06-01 11:50:00", "",
                "CPU 12 %，还需 3 分钟", ""},
        RowCase{"condition_ran", RunnerSeen::this_folder, RowTrigger::condition,
                "task 0: ran at 2030-06-01 11:40:00\n", "2030-06-01 11:50:00", "",
                "已于 11:40:00 执行", ""},
        RowCase{"calendar_skipped_goes_on", RunnerSeen::this_folder, RowTrigger::calendar,
                next + "task 0: answered 跳过本次 at 2030-06-01 11:46:10 for 2030-06-01 11:46:54\n",
                "2030-06-01 11:50:00", "", "", ""},
        RowCase{"calendar_missed_goes_on", RunnerSeen::this_folder, RowTrigger::calendar,
                next + "task 0: missed 2030-06-01 11:46:54: the machine was asleep\n",
                "2030-06-01 11:50:00", "", "", ""},
        RowCase{"calendar_postponed", RunnerSeen::this_folder, RowTrigger::calendar, postponed,
                "2030-06-01 11:50:00", "", "推迟到 11:56:54", "2030-06-01 11:56:54"},
        RowCase{"no_runner", RunnerSeen::none, RowTrigger::date, next, "2030-06-01 11:40:00", "",
                "不会执行：执行程序未运行", ""},
        RowCase{"no_runner_condition", RunnerSeen::none, RowTrigger::condition, "",
                "2030-06-01 11:40:00", "", "不会执行：执行程序未运行", ""},
        RowCase{"runner_of_another_folder", RunnerSeen::other_folder, RowTrigger::calendar, "",
                "2030-06-01 11:40:00", "", "不会执行：执行程序在执行另一个文件夹的任务", ""}),
    case_name);

struct LeftCase {
    const char* name;
    const char* moment;
    const char* now;
    std::string shown;
    // When the text changes next.
    const char* until;
};

std::string left_name(const testing::TestParamInfo<LeftCase>& info) { return info.param.name; }

class TimeLeftWords : public testing::TestWithParam<LeftCase> {};

// In minutes the text changes once a minute, so the window makes it again
// no more often than that.
TEST_P(TimeLeftWords, InTheLargestUnits) {
    const LeftCase& c = GetParam();
    const TimeLeft left = time_left(at(c.moment), at(c.now));
    EXPECT_EQ(left.text, c.shown);
    EXPECT_EQ(format_date_time(to_local(left.until)), c.until);
    const TimeLeft before = time_left(at(c.moment), left.until - 1);
    EXPECT_EQ(before.text, c.shown) << "changed before its time";
    EXPECT_NE(time_left(at(c.moment), left.until).text, c.shown) << "kept after its time";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TimeLeftWords,
    testing::Values(LeftCase{"hours_and_minutes", "2030-06-01 23:30:00", "2030-06-01 21:24:30",
                             "2 小时 5 分", "2030-06-01 21:25:01"},
                    LeftCase{"whole_hours", "2030-06-01 23:30:00", "2030-06-01 21:29:40", "2 小时",
                             "2030-06-01 21:30:01"},
                    LeftCase{"minutes", "2030-06-01 23:30:00", "2030-06-01 23:24:59", "5 分",
                             "2030-06-01 23:25:01"},
                    LeftCase{"seconds", "2030-06-01 23:30:00", "2030-06-01 23:29:02", "58 秒",
                             "2030-06-01 23:29:03"},
                    LeftCase{"days_and_hours", "2030-06-03 23:30:00", "2030-06-01 20:00:00",
                             "2 天 3 小时", "2030-06-01 20:30:01"}),
    left_name);

TEST(MomentWords, TimeOfDayTodayElseTheDateToo) {
    EXPECT_EQ(moment_words(at("2030-06-01 23:30:00"), at("2030-06-01 08:00:00")), "23:30:00");
    EXPECT_EQ(moment_words(at("2030-06-02 00:00:00"), at("2030-06-01 23:59:00")),
              "2030-06-02 00:00:00");
}

}  // namespace
}  // namespace morvane
