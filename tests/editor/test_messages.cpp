// The editor's own words: the task file's problems, the runner's status
// lines and calendar patterns, as the window shows them.
#include <gtest/gtest.h>

#include "core/date_time.h"
#include "script/messages.h"
#include "script/runner_lines.h"

namespace morvane {
namespace {

struct Case {
    const char* name;
    std::string input;
    std::string shown;
};

std::string case_name(const testing::TestParamInfo<Case>& info) { return info.param.name; }

class TaskFileText : public testing::TestWithParam<Case> {};

// The text read as the task file; what the editor says of it.
TEST_P(TaskFileText, SaysWhereAndWhatInChinese) {
    try {
        parse_task_list(GetParam().input, "config.json");
        FAIL() << "read without error";
    } catch (const TaskFileError& e) {
        EXPECT_EQ(chinese_text(e), GetParam().shown) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TaskFileText,
    testing::Values(
        Case{"invalid_literal", "th", "config.json 第 1 行第 2 列：不是有效的 JSON"},
        Case{"second_line", "[\n  {\"a\": }]", "config.json 第 2 行第 9 列：不是有效的 JSON"},
        Case{"empty", "", "config.json 第 1 行第 1 列：不是有效的 JSON"},
        Case{"object", "{}", "config.json：不是任务列表，而是对象"},
        Case{"number", "7", "config.json：不是任务列表，而是数字"},
        Case{"element_not_object", "[{}, 3]", "config.json：第 2 条任务不是对象，而是数字"},
        Case{"nul_byte", std::string("[\n \0]", 5),
             "config.json 第 2 行第 2 列：含有空字节，不是文本"},
        Case{"too_deep", std::string(300, '[') + std::string(300, ']'),
             "config.json：嵌套超过 256 层"}),
    case_name);

TEST(TaskFileText, SystemReasonFollowsWhatFailed) {
    const TaskFileError error("config.json: cannot open: Permission denied",
                              {TaskFileProblem::Kind::cannot_read, "config.json", 0, 0, 0,
                               "cannot open: Permission denied"});
    EXPECT_EQ(chinese_text(error), "无法打开 config.json：Permission denied");
    const TaskFileError written("config.json: cannot write: No space left on device",
                                {TaskFileProblem::Kind::cannot_write, "config.json", 0, 0, 0,
                                 "cannot write: No space left on device"});
    EXPECT_EQ(chinese_text(written), "无法写入 config.json：No space left on device");
}

class StatusLine : public testing::TestWithParam<Case> {};

TEST_P(StatusLine, CommonKindsInChinese) {
    EXPECT_EQ(chinese_status_line(GetParam().input), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StatusLine,
    testing::Values(
        Case{"skipped_action", "task 1: skipped: \"act\": no action named \"注销\"",
             "第 2 条任务已跳过：执行程序没有动作“注销”"},
        Case{"skipped_no_name", "task 0: skipped: \"name\" is missing",
             "第 1 条任务已跳过：缺少 \"name\""},
        Case{"skipped_other", "task 0: skipped: \"trigger\" \"x\" is neither \"date\" nor \"cron\"",
             "第 1 条任务已跳过：\"trigger\" \"x\" is neither \"date\" nor \"cron\""},
        Case{"missed_asleep", "task 0: missed 2026-12-24 23:30:00: the machine was asleep",
             "第 1 条任务错过了 2026-12-24 23:30:00：电脑当时在睡眠"},
        Case{"missed_late", "task 3: missed 2026-12-24 23:30:00: more than 60 s late",
             "第 4 条任务错过了 2026-12-24 23:30:00：晚了 60 秒以上"},
        Case{"missed_held", "task 0: missed 2026-12-24 08:01:00: started at logon, holding off",
             "第 1 条任务错过了 2026-12-24 08:01:00：登录后暂缓期间"},
        Case{"diagnostic", "drennet: action failed", "执行程序报告：动作执行失败"},
        Case{"not_a_list", "drennet: config.json: expected a list of tasks, found object",
             "执行程序报告：config.json：不是任务列表，而是对象"},
        Case{"not_json",
             "drennet: config.json: parse error at line 1, column 2: syntax error while parsing "
             "value - invalid literal; last read: 'th'",
             "执行程序报告：config.json 第 1 行第 2 列：不是有效的 JSON"},
        Case{"ending_others", "drennet: ending earlier runners: process 7 cannot be ended",
             "执行程序报告：无法结束之前的执行程序：process 7 cannot be ended"},
        Case{"unknown", "something else", "something else"}),
    case_name);

class TriggerWords : public testing::TestWithParam<Case> {};

// The input is the trigger's parameters ("fac" element 1).
TEST_P(TriggerWords, TellPatternsApart) {
    TaskRecord record = {{"act", {"关机", Json::object()}},
                         {"fac", {"定时", Json::parse(GetParam().input)}},
                         {"name", "n"},
                         {"is_enable", true}};
    EXPECT_EQ(trigger_words(record), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TriggerWords,
    testing::Values(
        Case{"daily", R"({"trigger": "cron", "hour": 23})", "每天 23:00:00"},
        Case{"hourly", R"({"trigger": "cron", "minute": 30})", "每小时 **:30:00"},
        Case{"every_minute", R"({"trigger": "cron", "second": 5})", "每分钟 **:**:05"},
        Case{"every_second", R"({"trigger": "cron", "second": "*"})", "每秒 **:**:**"},
        Case{"weekly", R"({"trigger": "cron", "day_of_week": 0, "hour": 8})", "每周一 08:00:00"},
        Case{"weekday_alone", R"({"trigger": "cron", "day_of_week": 6})", "每周日 00:00:00"},
        Case{"yearly", R"({"trigger": "cron", "month": 6, "day": 15, "hour": 12})",
             "每年 6 月 15 日 12:00:00"},
        Case{"monthly", R"({"trigger": "cron", "day": 1})", "每月 1 日 00:00:00"},
        Case{"one_year", R"({"trigger": "cron", "year": 2027, "month": 3})",
             "2027 年 3 月 1 日 00:00:00"},
        Case{"countdown", R"({"trigger": "date", "run_date": "2030-01-01 00:00:00"})", ""},
        Case{"unreadable", R"({"trigger": "interval"})", ""}),
    case_name);

std::time_t at(const char* text) { return to_epoch(*parse_date_time(text)); }

TEST(RunnerLines, NextMomentsByPlaceInTheFile) {
    const std::vector<std::string> lines = {
        "task 0: next 2026-12-24 23:30:00",
        "task 1: disabled",
        "task 2: never",
        "task 3: skipped: \"act\": no action named \"注销\"",
        "task 4: next 2027-01-01 00:00:00",
        "started at logon: nothing runs before 2026-12-24 08:02:31"};
    const std::map<std::size_t, std::time_t> expected = {{0, at("2026-12-24 23:30:00")},
                                                         {4, at("2027-01-01 00:00:00")}};
    EXPECT_EQ(runner_next_moments(lines), expected);
    EXPECT_EQ(logon_hold_until(lines), at("2026-12-24 08:02:31"));
    EXPECT_FALSE(runner_has_no_tasks(lines));
}

TEST(RunnerLines, AnEmptyListAndNoHold) {
    EXPECT_TRUE(runner_has_no_tasks({}));
    EXPECT_TRUE(runner_has_no_tasks({"drennet: ending earlier runners: denied"}));
    EXPECT_FALSE(logon_hold_until({"task 0: next 2026-12-24 23:30:00"}));
    EXPECT_TRUE(
        runner_next_moments({"task x: next 2026-12-24 23:30:00", "task 0: next soon"}).empty());
}

}  // namespace
}  // namespace morvane
