// The 自定义 trigger without a window: the page's check, as a table of
// inputs and the parameters or message each gives; what a condition row
// says the task waits for, and how the runner's state of it reads.
#include <gtest/gtest.h>

#include "core/status_line.h"
#include "script/condition_check.h"
#include "script/condition_words.h"
#include "script/messages.h"
#include "script/runner_lines.h"
#include "script/script.h"

namespace morvane {
namespace {

struct CheckCase {
    const char* name;
    ConditionInput input;
    // The parameters as the task file holds them, or the message.
    std::string made;
};

std::string case_name(const testing::TestParamInfo<CheckCase>& info) { return info.param.name; }

class ConditionCheck : public testing::TestWithParam<CheckCase> {};

TEST_P(ConditionCheck, GivesParametersOrMessage) {
    const Result<Json> made = condition_check(GetParam().input);
    EXPECT_EQ(made ? dump_json(*made) : made.error(), GetParam().made);
}

ConditionInput program(const char* name) { return {"program_ended", name, "", "", ""}; }
ConditionInput cpu(const char* percent, const char* minutes) {
    return {"cpu_idle", "", percent, "", minutes};
}
ConditionInput network(const char* kbps, const char* minutes) {
    return {"network_idle", "", "", kbps, minutes};
}
ConditionInput away(const char* minutes) { return {"user_away", "", "", "", minutes}; }

INSTANTIATE_TEST_SUITE_P(
    Cases, ConditionCheck,
    testing::Values(
        CheckCase{
            "program", program("ffmpeg.exe"),
            R"({"trigger": "condition", "condition": "program_ended", "program": "ffmpeg.exe"})"},
        CheckCase{
            "program_blanks_around", program("  ffmpeg.exe "),
            R"({"trigger": "condition", "condition": "program_ended", "program": "ffmpeg.exe"})"},
        CheckCase{
            "program_chinese_with_space", program("视频 转换.exe"),
            R"({"trigger": "condition", "condition": "program_ended", "program": "视频 转换.exe"})"},
        CheckCase{"program_empty", program(""), "请填写程序名称（如 ffmpeg.exe）"},
        CheckCase{"program_blanks_only", program("   "), "请填写程序名称（如 ffmpeg.exe）"},
        CheckCase{"program_windows_path", program(R"(C:\Tools\ffmpeg.exe)"),
                  "程序名称只写文件名，不带文件夹（如 ffmpeg.exe）"},
        CheckCase{"program_posix_path", program("bin/ffmpeg"),
                  "程序名称只写文件名，不带文件夹（如 ffmpeg.exe）"},
        CheckCase{"program_drive", program("C:ffmpeg.exe"),
                  "程序名称只写文件名，不带文件夹（如 ffmpeg.exe）"},
        CheckCase{"program_dots", program(".."), "程序名称只写文件名，不带文件夹（如 ffmpeg.exe）"},
        CheckCase{"program_wildcard", program("ff*.exe"),
                  "程序名称中不能有 < > \" | ? * 等文件名不允许的字符"},
        CheckCase{
            "cpu", cpu("10", "5"),
            R"({"trigger": "condition", "condition": "cpu_idle", "percent": 10, "minutes": 5})"},
        CheckCase{
            "cpu_bounds_low", cpu("1", "1"),
            R"({"trigger": "condition", "condition": "cpu_idle", "percent": 1, "minutes": 1})"},
        CheckCase{
            "cpu_bounds_high", cpu("99", "600"),
            R"({"trigger": "condition", "condition": "cpu_idle", "percent": 99, "minutes": 600})"},
        CheckCase{"cpu_percent_0", cpu("0", "5"), "CPU 占用的范围要在1和99之间"},
        CheckCase{"cpu_percent_100", cpu("100", "5"), "CPU 占用的范围要在1和99之间"},
        CheckCase{"cpu_percent_empty", cpu("", "5"), "请填写CPU 占用"},
        CheckCase{"cpu_percent_first", cpu("0", "0"), "CPU 占用的范围要在1和99之间"},
        CheckCase{"cpu_minutes_0", cpu("10", "0"), "分钟数的范围要在1和600之间"},
        CheckCase{"cpu_minutes_601", cpu("10", "601"), "分钟数的范围要在1和600之间"},
        CheckCase{"cpu_minutes_empty", cpu("10", ""), "请填写分钟数"},
        CheckCase{"cpu_not_a_number", cpu("1,5", "5"), "CPU 占用的范围要在1和99之间"},
        CheckCase{
            "network", network("100", "5"),
            R"({"trigger": "condition", "condition": "network_idle", "kbps": 100, "minutes": 5})"},
        CheckCase{
            "network_most", network("1000000", "600"),
            R"({"trigger": "condition", "condition": "network_idle", "kbps": 1000000, "minutes": 600})"},
        CheckCase{"network_too_fast", network("1000001", "5"), "网速的范围要在1和1000000之间"},
        CheckCase{"network_0", network("0", "5"), "网速的范围要在1和1000000之间"},
        CheckCase{"network_minutes_601", network("5", "601"), "分钟数的范围要在1和600之间"},
        CheckCase{"away", away("30"),
                  R"({"trigger": "condition", "condition": "user_away", "minutes": 30})"},
        CheckCase{"away_plus_sign", away("+30"),
                  R"({"trigger": "condition", "condition": "user_away", "minutes": 30})"},
        CheckCase{"away_0", away("0"), "分钟数的范围要在1和600之间"},
        CheckCase{"away_empty", away(""), "请填写分钟数"},
        // Only the chosen condition's fields are read.
        CheckCase{"away_with_other_fields",
                  {"user_away", "x/y", "0", "0", "7"},
                  R"({"trigger": "condition", "condition": "user_away", "minutes": 7})"},
        CheckCase{"none_chosen", {}, "请选择一个条件"}),
    case_name);

struct WordsCase {
    const char* name;
    std::string params;
    std::string words;
};

std::string words_name(const testing::TestParamInfo<WordsCase>& info) { return info.param.name; }

class ConditionRowWords : public testing::TestWithParam<WordsCase> {};

// The record as the task file holds it; the words over its row's state,
// and the state shown while no runner reports one.
TEST_P(ConditionRowWords, SayWhatTheTaskWaitsFor) {
    const TaskRecord record =
        Json::parse(R"({"act": ["关机", {}], "fac": ["自定义", )" + GetParam().params +
                    R"(], "name": "n", "is_enable": true})");
    EXPECT_EQ(trigger_words(record), GetParam().words);
    EXPECT_TRUE(waits_for_condition(record));
    EXPECT_EQ(next_moment_text(record, 0), "条件满足时执行");
    EXPECT_EQ(first_due_of(record, 0), std::nullopt);
    EXPECT_FALSE(any_task_ahead({record}, 0));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConditionRowWords,
    testing::Values(
        WordsCase{
            "program",
            R"({"trigger": "condition", "condition": "program_ended", "program": "ffmpeg.exe"})",
            "程序结束后：ffmpeg.exe"},
        WordsCase{
            "cpu",
            R"({"trigger": "condition", "condition": "cpu_idle", "percent": 10, "minutes": 5})",
            "CPU 空闲：低于 10 % 持续 5 分钟"},
        WordsCase{
            "network",
            R"({"trigger": "condition", "condition": "network_idle", "kbps": 100, "minutes": 5})",
            "网络空闲：低于 100 KB/s 持续 5 分钟"},
        WordsCase{"away", R"({"trigger": "condition", "condition": "user_away", "minutes": 30})",
                  "无人使用：30 分钟"}),
    words_name);

// A condition the runner cannot read is no condition: its row says it never
// fires, as for any trigger no runner reads.
TEST(ConditionRowWords, UnreadableConditionNeverFires) {
    const TaskRecord record = Json::parse(
        R"({"act": ["关机", {}], "fac": ["自定义", {"trigger": "condition", "condition": )"
        R"("cpu_idle", "percent": 100, "minutes": 5}], "name": "n", "is_enable": true})");
    EXPECT_EQ(trigger_words(record), "");
    EXPECT_FALSE(waits_for_condition(record));
    EXPECT_EQ(next_moment_text(record, 0), "不会触发");
}

struct StateCase {
    const char* name;
    std::string runner_text;
    std::string shown;
};

std::string state_name(const testing::TestParamInfo<StateCase>& info) { return info.param.name; }

class ConditionStateWords : public testing::TestWithParam<StateCase> {};

TEST_P(ConditionStateWords, ReadInChinese) {
    EXPECT_EQ(chinese_condition_state(GetParam().runner_text), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConditionStateWords,
    testing::Values(
        StateCase{"program_not_seen", "program ffmpeg.exe not seen", "尚未见到 ffmpeg.exe 运行"},
        StateCase{"program_running", "program ffmpeg.exe running", "ffmpeg.exe 运行中"},
        StateCase{"program_ended", "program ffmpeg.exe ended, 6 s to go",
                  "ffmpeg.exe 已结束，还需 6 秒"},
        StateCase{"program_name_with_spaces", "program my tool.exe ended, 10 s to go",
                  "my tool.exe 已结束，还需 10 秒"},
        StateCase{"cpu_whole_minutes", "cpu 12 %, 180 s to go", "CPU 12 %，还需 3 分钟"},
        StateCase{"cpu_minutes_rounded_up", "cpu 12 %, 121 s to go", "CPU 12 %，还需 3 分钟"},
        StateCase{"cpu_last_seconds", "cpu 3 %, 59 s to go", "CPU 3 %，还需 59 秒"},
        StateCase{"network", "network 35 KB/s, 180 s to go", "网络 35 KB/s，还需 3 分钟"},
        StateCase{"away_seconds", "input idle 40 s, 300 s to go", "无人使用 40 秒，还需 5 分钟"},
        StateCase{"away_minutes_rounded_down", "input idle 719 s, 1081 s to go",
                  "无人使用 11 分钟，还需 19 分钟"},
        StateCase{"unknown_text_as_it_is", "cpu busy", "cpu busy"}),
    state_name);

// The latest state of each task wins; lines of other kinds are no state.
TEST(RunnerWaitingStates, LatestOfEachTask) {
    const std::vector<std::string> lines = {
        "task 0: next 2030-06-02 00:00:00",
        "task 1: waiting: cpu 50 %, 300 s to go",
        "task 2: waiting: program ffmpeg.exe not seen",
        "task 1: waiting: cpu 4 %, 240 s to go",
        "task 3: skipped: \"fac\": \"program\" \"\" is empty",
        "drennet: waiting: nothing",
    };
    const std::map<std::size_t, std::string> expected = {{1, "cpu 4 %, 240 s to go"},
                                                         {2, "program ffmpeg.exe not seen"}};
    std::vector<StatusLine> read;
    for (const std::string& line : lines) read.push_back(read_status_line(line));
    std::map<std::size_t, std::string> states;
    for (const auto& [task, line] : runner_condition_lines(read)) states[task] = line.detail;
    EXPECT_EQ(states, expected);
}

}  // namespace
}  // namespace morvane
