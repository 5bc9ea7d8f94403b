// The editor's own words: the task file's problems, the runner's status
// lines and calendar patterns, as the window shows them.
#include <gtest/gtest.h>

#include <functional>

#include "core/action_params.h"
#include "core/date_time.h"
#include "core/problem.h"
#include "core/record_check.h"
#include "core/trigger.h"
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

class StatusLineWords : public testing::TestWithParam<Case> {};

TEST_P(StatusLineWords, EachKindInChinese) {
    EXPECT_EQ(chinese_status_line(GetParam().input), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StatusLineWords,
    testing::Values(
        Case{"skipped_action", "task 1: skipped: \"act\": no action named \"注销\"",
             "第 2 条任务已跳过：执行程序没有动作“注销”"},
        Case{"skipped_no_name", "task 0: skipped: \"name\" is missing",
             "第 1 条任务已跳过：缺少 \"name\""},
        Case{"skipped_trigger",
             "task 0: skipped: \"trigger\" \"x\" is neither \"date\" nor \"cron\"",
             "第 1 条任务已跳过：\"trigger\" 的值 \"x\" 既不是 \"date\" 也不是 \"cron\""},
        Case{"skipped_unknown_reason", "task 0: skipped: something new",
             "第 1 条任务已跳过：something new"},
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
        Case{"not_readable", "drennet: config.json: cannot open: Permission denied",
             "执行程序报告：无法打开 config.json：Permission denied"},
        Case{"not_a_record", "drennet: config.json: task 2 is not an object but number",
             "执行程序报告：config.json：第 3 条任务不是对象，而是数字"},
        Case{"task_file_other", "drennet: config.json: something new",
             "执行程序报告：config.json：something new"},
        Case{"next", "task 0: next 2026-12-24 23:45:00",
             "第 1 条任务下次执行：2026-12-24 23:45:00"},
        Case{"never", "task 2: never", "第 3 条任务不会触发"},
        Case{"disabled", "task 0: disabled", "第 1 条任务未启用"},
        Case{"postponed",
             "task 0: answered 推迟 10 分钟 at 2026-12-24 23:29:05 for 2026-12-24 23:30:00, next "
             "2026-12-24 23:40:00",
             "第 1 条任务 2026-12-24 23:30:00 的提醒：2026-12-24 23:29:05 回答推迟 10 分钟，改为 "
             "2026-12-24 23:40:00"},
        Case{"held", "started at logon: nothing runs before 2026-12-24 08:02:31",
             "登录后暂缓：2026-12-24 08:02:31 前不执行"},
        Case{"action_not_done", "drennet: act_3: systemctl suspend: exited with 1",
             "执行程序报告：动作 act_3 未能执行：systemctl suspend: exited with 1"},
        Case{"action_not_started", "drennet: act_1: could not start: shutdown -P now: No such file",
             "执行程序报告：动作 act_1 无法启动：shutdown -P now: No such file"},
        Case{"action_start_retried",
             "drennet: act_1: could not start, trying again every second until 2026-12-24 "
             "23:31:00: shutdown -P now: Resource temporarily unavailable",
             "执行程序报告：动作 act_1 无法启动，每秒重试一次，直到 2026-12-24 23:31:00：shutdown "
             "-P now: Resource temporarily unavailable"},
        Case{"action_started_on_retry", "drennet: act_1: started at 2026-12-24 23:30:07, try 8",
             "执行程序报告：动作 act_1 于 2026-12-24 23:30:07 第 8 次尝试时启动"},
        Case{"action_given_up",
             "drennet: act_1: could not start by 2026-12-24 23:31:00, not run: shutdown -P now: "
             "Resource temporarily unavailable",
             "执行程序报告：动作 act_1 到 2026-12-24 23:31:00 仍无法启动，未执行：shutdown -P now: "
             "Resource temporarily unavailable"},
        Case{"action_failed", "drennet: action failed: std::bad_alloc",
             "执行程序报告：动作执行失败：std::bad_alloc"},
        Case{"lock",
             "drennet: start-up lock: held by another process for 10 s: the running runner goes on",
             "执行程序报告：start-up lock: held by another process for 10 "
             "s：正在运行的执行程序继续执行"},
        Case{"left_out", "drennet: 902 earlier lines left out",
             "执行程序报告：之前的 902 行已略去"},
        Case{"unknown", "something else", "something else"}),
    case_name);

// Every reason the record check and the trigger's reading can give, made by
// them, and the runner's for an action it does not know.
struct Reason {
    const char* name;
    std::function<Failure()> made;
    std::string shown;
};

template <typename T>
Failure reason_of(const Result<T>& result, const char* passed) {
    return result ? failure(passed) : result.failed();
}

Failure record_reason(const char* record, RecordUse use) {
    return reason_of(check_record(Json::parse(record), use), "passed");
}

Failure trigger_reason(const char* params) {
    return reason_of(read_trigger(Json::parse(params)), "read");
}

Failure action_reason(const char* tab, const char* params) {
    return reason_of(read_action(tab, Json::parse(params)), "read");
}

std::string reason_name(const testing::TestParamInfo<Reason>& info) { return info.param.name; }

class ReasonWords : public testing::TestWithParam<Reason> {};

// Quoted JSON (member names, values, "*") and the JSON words true and false
// are as the task file holds them; nothing else is left in English.
std::string without_json(const std::string& text) {
    std::string rest;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (quoted && text[i] == '\\') {
            ++i;
            continue;
        }
        if (text[i] == '"')
            quoted = !quoted;
        else if (!quoted)
            rest += text[i];
    }
    for (const std::string word : {"true", "false"})
        for (size_t at; (at = rest.find(word)) != std::string::npos;) rest.erase(at, word.size());
    return rest;
}

bool any_latin_letter(const std::string& text) {
    return text.find_first_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ") !=
           std::string::npos;
}

// The same words from the check's own problem (the editor's) and from its
// English read back (the runner's status file).
TEST_P(ReasonWords, AllInChinese) {
    const Failure made = GetParam().made();
    const std::string shown = chinese_reason(made.message);
    EXPECT_EQ(shown, GetParam().shown) << made.message;
    EXPECT_EQ(chinese_reason(made), GetParam().shown) << made.message;
    const std::string rest = without_json(shown);
    EXPECT_FALSE(any_latin_letter(rest)) << rest;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReasonWords,
    testing::Values(
        Reason{"act_missing", [] { return record_reason(R"({})", RecordUse::run); },
               "缺少 \"act\""},
        Reason{"fac_missing",
               [] { return record_reason(R"({"act": ["关机", {}]})", RecordUse::run); },
               "缺少 \"fac\""},
        Reason{"not_a_named_list",
               [] { return record_reason(R"({"act": [], "fac": []})", RecordUse::shown); },
               "\"act\" 不是以名称开头的列表"},
        Reason{"not_a_pair",
               [] { return record_reason(R"({"act": ["关机"], "fac": []})", RecordUse::run); },
               "\"act\" 不是由文本和对象组成的一对"},
        Reason{"name_missing",
               [] {
                   return record_reason(R"({"act": ["关机", {}], "fac": ["定时", {}]})",
                                        RecordUse::run);
               },
               "缺少 \"name\""},
        Reason{"name_not_text",
               [] {
                   return record_reason(R"({"act": ["关机", {}], "fac": ["定时", {}], "name": 1})",
                                        RecordUse::run);
               },
               "\"name\" 不是文本"},
        Reason{"is_enable_missing",
               [] {
                   return record_reason(
                       R"({"act": ["关机", {}], "fac": ["定时", {}], "name": "n"})",
                       RecordUse::run);
               },
               "缺少 \"is_enable\""},
        Reason{"is_enable_not_boolean",
               [] {
                   return record_reason(
                       R"({"act": ["关机", {}], "fac": ["定时", {}], "name": "n", "is_enable": 1})",
                       RecordUse::run);
               },
               "\"is_enable\" 既不是 true 也不是 false"},
        Reason{"parameters_not_object", [] { return trigger_reason(R"([])"); }, "触发参数不是对象"},
        Reason{"trigger_missing", [] { return trigger_reason(R"({})"); }, "缺少 \"trigger\""},
        Reason{"trigger_not_text", [] { return trigger_reason(R"({"trigger": 5})"); },
               "\"trigger\" 的值 5 不是文本"},
        Reason{"trigger_unknown", [] { return trigger_reason(R"({"trigger": "interval"})"); },
               "\"trigger\" 的值 \"interval\" 不是 \"date\"、\"cron\"、\"condition\" 中的任何一个"},
        Reason{"condition_unknown",
               [] { return trigger_reason(R"({"trigger": "condition", "condition": "rain"})"); },
               "\"condition\" 的值 \"rain\" 不是 \"program_ended\"、\"cpu_idle\"、"
               "\"network_idle\"、\"user_away\" 中的任何一个"},
        Reason{"condition_number_not_number",
               [] {
                   return trigger_reason(
                       R"({"trigger": "condition", "condition": "user_away", "minutes": "5"})");
               },
               "\"minutes\" 的值 \"5\" 不是数字"},
        Reason{"condition_out_of_range",
               [] {
                   return trigger_reason(R"({"trigger": "condition", "condition": "cpu_idle",
                                             "percent": 100, "minutes": 5})");
               },
               "\"percent\" 的值 100 超出范围 1-99"},
        Reason{"condition_program_empty",
               [] {
                   return trigger_reason(
                       R"({"trigger": "condition", "condition": "program_ended", "program": ""})");
               },
               "\"program\" 的值为空"},
        Reason{"condition_program_path",
               [] {
                   return trigger_reason(R"({"trigger": "condition", "condition": "program_ended",
                                             "program": "bin/ffmpeg"})");
               },
               "\"program\" 的值 \"bin/ffmpeg\" 是路径，不是程序的名称"},
        Reason{"condition_foreign_member",
               [] {
                   return trigger_reason(R"({"trigger": "condition", "condition": "user_away",
                                             "minutes": 5, "percent": 3})");
               },
               "\"percent\" 不是 \"user_away\" 条件的成员"},
        Reason{"run_date_missing", [] { return trigger_reason(R"({"trigger": "date"})"); },
               "缺少 \"run_date\""},
        Reason{"run_date_not_text",
               [] { return trigger_reason(R"({"trigger": "date", "run_date": 2027})"); },
               "\"run_date\" 的值 2027 不是文本"},
        Reason{"run_date_not_a_moment",
               [] { return trigger_reason(R"({"trigger": "date", "run_date": "tomorrow"})"); },
               "\"run_date\" 的值 \"tomorrow\" 不是“年-月-日 时:分:秒”格式的日期和时间"},
        Reason{"run_date_beyond_the_clock",
               [] {
                   // Windows' C library ends at the year 3000; elsewhere the
                   // text is made as the reading makes it.
                   const Failure read =
                       trigger_reason(R"({"trigger": "date", "run_date": "9999-12-31 23:59:59"})");
                   return read.message == "read"
                              ? failure(member_problem(ProblemKind::beyond_the_clock, "run_date",
                                                       "\"9999-12-31 23:59:59\""))
                              : read;
               },
               "\"run_date\" 的值 \"9999-12-31 23:59:59\" 超出了本系统时钟能表示的范围"},
        Reason{"cron_gives_nothing", [] { return trigger_reason(R"({"trigger": "cron"})"); },
               "\"cron\" 触发器没有给出 \"year\"、\"month\"、\"day_of_week\"、\"day\"、\"hour\"、"
               "\"minute\"、\"second\" 中的任何一项"},
        Reason{"not_whole", [] { return trigger_reason(R"({"trigger": "cron", "minute": 1.5})"); },
               "\"minute\" 的值 1.5 不是整数"},
        Reason{"not_digits",
               [] { return trigger_reason(R"({"trigger": "cron", "minute": "5 is not text"})"); },
               "\"minute\" 的值 \"5 is not text\" 既不是 \"*\" 也不是数字"},
        Reason{"neither_number_nor_text",
               [] { return trigger_reason(R"({"trigger": "cron", "minute": [1]})"); },
               "\"minute\" 的值 [1] 既不是数字也不是文本"},
        Reason{"out_of_range",
               [] { return trigger_reason(R"({"trigger": "cron", "minute": 60})"); },
               "\"minute\" 的值 60 超出范围 0-59"},
        Reason{"action_parameters_not_object", [] { return action_reason("自定义", "[]"); },
               "动作参数不是对象"},
        Reason{"action_unknown", [] { return action_reason("局域网", R"({"action": "lock"})"); },
               "\"action\" 的值 \"lock\" 不是 \"wake\" 中的任何一个"},
        Reason{"action_foreign_member",
               [] { return action_reason("自定义", R"({"action": "lock", "port": 9})"); },
               "\"port\" 不是 \"lock\" 动作的成员"},
        Reason{"program_not_full_path",
               [] {
                   return action_reason("自定义", R"({"action": "run", "program": "a.exe",
                                                     "arguments": "", "folder": ""})");
               },
               "\"program\" 的值 \"a.exe\" 不是完整路径"},
        Reason{"mac_not_a_mac",
               [] {
                   return action_reason("局域网", R"({"action": "wake", "mac": "AA:BB",
                                                     "address": "h", "port": 9})");
               },
               "\"mac\" 的值 \"AA:BB\" 不是形如 \"AA:BB:CC:DD:EE:FF\" 的网卡地址"},
        Reason{"port_out_of_range",
               [] {
                   return action_reason("局域网", R"({"action": "wake", "mac": "aabbccddeeff",
                                                     "address": "h", "port": 0})");
               },
               "\"port\" 的值 0 超出范围 1-65535"},
        Reason{
            "no_such_action",
            [] { return failure(member_problem(ProblemKind::no_such_action, "act", "\"注销\"")); },
            "执行程序没有动作“注销”"}),
    reason_name);

// One problem of each kind in the table, its fields those its layout names.
Problem sample_of(const ProblemLayout& layout) {
    const std::string text = layout.text;
    const auto names = [&](const char* field) { return text.find(field) != std::string::npos; };
    Problem problem = member_problem(layout.kind, names("{member}") ? "minute" : "",
                                     names("{value}") ? "\"值\"" : "");
    if (names("{range}")) problem.least = 0, problem.greatest = 59;
    if (names("{names}")) problem.names = {"date", "cron"};
    return problem;
}

std::string layout_name(const testing::TestParamInfo<ProblemLayout>& info) {
    std::string name;
    for (const char c : std::string(info.param.text))
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            name += c;
        else if (!name.empty() && name.back() != '_')
            name += '_';
    if (!name.empty() && name.back() == '_') name.pop_back();
    return name;
}

class ProblemKinds : public testing::TestWithParam<ProblemLayout> {};

// Every kind has Chinese words of its own, and the runner's English of it
// reads back as the same problem, so the editor says it in Chinese too.
TEST_P(ProblemKinds, ReadBackAndSaidInChinese) {
    const Problem problem = sample_of(GetParam());
    const std::string text = problem_text(problem);
    EXPECT_EQ(parse_problem(text), problem) << text;
    const std::string words = problem_words(problem);
    EXPECT_NE(words, "") << text;
    EXPECT_EQ(chinese_reason(text), words) << text;
    EXPECT_FALSE(any_latin_letter(without_json(words))) << words;
}

INSTANTIATE_TEST_SUITE_P(Table, ProblemKinds, testing::ValuesIn(problem_layouts), layout_name);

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

std::vector<StatusLine> read(const std::vector<std::string>& texts) {
    std::vector<StatusLine> lines;
    for (const std::string& text : texts) lines.push_back(read_status_line(text));
    return lines;
}

TEST(RunnerLines, NextMomentsByPlaceInTheFile) {
    const std::vector<StatusLine> lines = read({
        "task 0: next 2026-12-24 23:30:00",
        "task 1: disabled",
        "task 2: never",
        "task 3: skipped: \"act\": no action named \"注销\"",
        "task 4: next 2027-01-01 00:00:00",
        "started at logon: nothing runs before 2026-12-24 08:02:31",
    });
    const std::map<std::size_t, std::time_t> expected = {{0, at("2026-12-24 23:30:00")},
                                                         {4, at("2027-01-01 00:00:00")}};
    EXPECT_EQ(runner_next_moments(lines), expected);
    EXPECT_EQ(logon_hold_until(lines), at("2026-12-24 08:02:31"));
    EXPECT_FALSE(runner_has_no_tasks(lines));
}

TEST(RunnerLines, AnEmptyListAndNoHold) {
    EXPECT_TRUE(runner_has_no_tasks({}));
    EXPECT_TRUE(runner_has_no_tasks(read({"drennet: ending earlier runners: denied"})));
    EXPECT_FALSE(logon_hold_until(read({"task 0: next 2026-12-24 23:30:00"})));
    EXPECT_TRUE(runner_next_moments(read({"task x: next 2026-12-24 23:30:00", "task 0: next soon"}))
                    .empty());
}

// What the editor's status line makes of the latest answer to a warning,
// among the runner's other lines.
TEST(RunnerLines, TheLatestAnswerReadsBackInChinese) {
    struct Case {
        std::string line;
        std::string shown;
    };
    const Case cases[] = {
        {"task 3: answered 推迟 10 分钟 at 2026-12-24 12:04:10 for 2026-12-24 12:05:00, next "
         "2026-12-24 12:15:00",
         "最近的提醒：第 4 条任务推迟 10 分钟，改为 2026-12-24 12:15:00（12:04:10 回答）"},
        {"task 3: answered 跳过本次 at 2026-12-24 12:04:10 for 2026-12-24 12:05:00",
         "最近的提醒：第 4 条任务跳过本次（12:04:10 回答）"},
        {"task 3: answered 立即执行 at 2026-12-24 12:04:10 for 2026-12-24 12:05:00",
         "最近的提醒：第 4 条任务立即执行（12:04:10 回答）"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(latest_answer(read({"task 3: next 2026-12-24 12:05:00", c.line,
                                      "task 0: missed 2026-12-24 12:00:00: the machine was "
                                      "asleep"})),
                  c.shown);
    EXPECT_EQ(latest_answer(read({"task 0: next 2026-12-24 12:05:00",
                                  "task 99999999999: answered 跳过本次 at 2026-12-24"})),
              std::nullopt);
}

}  // namespace
}  // namespace morvane
