// The 自定义 trigger without a window: the page's check, as a table of
// inputs and the parameters or message each gives.
#include <gtest/gtest.h>

#include "script/condition_check.h"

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

}  // namespace
}  // namespace morvane
