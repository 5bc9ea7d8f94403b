#include "script/messages.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

#include "core/trigger.h"
#include "script/condition_words.h"

namespace morvane {
namespace {

std::string json_type(const std::string& type) {
    static const std::map<std::string, std::string> words = {
        {"object", "对象"}, {"array", "列表"},     {"string", "文本"},
        {"number", "数字"}, {"boolean", "真假值"}, {"null", "null"},
    };
    auto found = words.find(type);
    return found == words.end() ? type : found->second;
}

// file_io's "cannot open: No such file or directory": the step in Chinese,
// then the system's reason as it gave it.
std::string failed_step(const std::string& file, const std::string& what, const char* otherwise) {
    static const std::map<std::string, std::string> steps = {
        {"cannot open", "无法打开"},    {"cannot read", "无法读取"},
        {"cannot write", "无法写入"},   {"cannot flush", "无法写入磁盘"},
        {"cannot replace", "无法替换"},
    };
    static const std::map<std::string, std::string> kinds = {
        {"a FIFO", "FIFO"},           {"a pipe", "管道"},
        {"a socket", "套接字"},       {"a character device", "字符设备"},
        {"a block device", "块设备"}, {"a folder", "文件夹"},
    };
    const size_t colon = what.find(": ");
    std::string step = otherwise;
    std::string reason = what;
    if (colon != std::string::npos) {
        auto found = steps.find(what.substr(0, colon));
        if (found != steps.end()) step = found->second, reason = what.substr(colon + 2);
    }
    // Our own words for what the file is, not the system's.
    const std::string not_regular = "not a regular file but ";
    if (reason.rfind(not_regular, 0) == 0) {
        auto kind = kinds.find(reason.substr(not_regular.size()));
        reason = "不是普通文件" + (kind == kinds.end() ? std::string() : "，而是" + kind->second);
    }
    return step + " " + file + "：" + reason;
}

// The runner's own diagnostics, as get_job and the scheduler write them; the
// task file's problems as its reader words them in English.
std::string runner_diagnostic(const std::string& text) {
    static const std::pair<const char*, const char*> steps[] = {
        {"cannot start: ", "无法启动："},
        {"ending earlier runners: ", "无法结束之前的执行程序："},
        {"action failed: ", "动作执行失败："},
        {"clock changes will not be noticed: ", "将察觉不到系统时间的更改："},
        {"warning not shown, the actions run at their moments: ", "提醒无法显示，动作仍按时执行："},
    };
    if (text == "action failed") return "动作执行失败";
    for (const auto& [english, chinese] : steps)
        if (text.rfind(english, 0) == 0) return chinese + text.substr(std::strlen(english));
    const std::string file = task_file_path.string() + ": ";
    if (text.rfind(file, 0) != 0) return text;
    const std::string rest = text.substr(file.size());
    const std::string not_a_list = "expected a list of tasks";
    const std::string found = not_a_list + ", found ";
    if (rest.rfind(found, 0) == 0)
        return task_file_path.string() + "：不是任务列表，而是" +
               json_type(rest.substr(found.size()));
    if (rest == not_a_list) return task_file_path.string() + "：不是任务列表";
    unsigned long line = 0, column = 0;
    if (std::sscanf(rest.c_str(), "parse error at line %lu, column %lu", &line, &column) == 2)
        return task_file_path.string() + " 第 " + std::to_string(line) + " 行第 " +
               std::to_string(column) + " 列：不是有效的 JSON";
    return text;
}

std::string place(const TaskFileProblem& p) {
    if (p.line == 0) return p.file + "：";
    return p.file + " 第 " + std::to_string(p.line) + " 行第 " + std::to_string(p.column) + " 列：";
}

}  // namespace

std::string chinese_reason(const std::string& reason) {
    // "\"member\" WHAT": the member as it is, then what is wrong with it.
    if (reason.size() < 3 || reason[0] != '"') return reason;
    const size_t close = reason.find("\" ", 1);
    if (close == std::string::npos) return reason;
    const std::string member = reason.substr(0, close + 1);
    const std::string what = reason.substr(close + 2);
    static const std::map<std::string, std::string> words = {
        {"is missing", "缺少 %"},
        {"is not text", "% 不是文本"},
        {"is not a list that starts with a name", "% 不是以名称开头的列表"},
        {"is not a pair of a text and an object", "% 不是由文本和对象组成的一对"},
        {"is neither true nor false", "% 既不是 true 也不是 false"},
        {"is not a whole number", "% 不是整数"},
        {"is neither \"*\" nor decimal digits", "% 既不是 \"*\" 也不是数字"},
        {"is neither a number nor text", "% 既不是数字也不是文本"},
    };
    auto found = words.find(what);
    if (found == words.end()) return reason;
    std::string text = found->second;
    text.replace(text.find('%'), 1, member);
    return text;
}

std::string chinese_text(const TaskFileError& error) {
    const TaskFileProblem& p = error.problem;
    using Kind = TaskFileProblem::Kind;
    switch (p.kind) {
        case Kind::syntax:
            return place(p) + "不是有效的 JSON";
        case Kind::not_a_list:
            return p.file + "：不是任务列表，而是" + json_type(p.found);
        case Kind::not_a_record:
            return p.file + "：第 " + std::to_string(p.number + 1) + " 条任务不是对象，而是" +
                   json_type(p.found);
        case Kind::too_deep:
            return p.file + "：嵌套超过 " + std::to_string(p.number) + " 层";
        case Kind::nul_byte:
            return place(p) + "含有空字节，不是文本";
        case Kind::too_large:
            return p.file + "：文件超过 " + std::to_string(p.number) + " MiB，不是任务文件";
        case Kind::cannot_read:
            return failed_step(p.file, p.found, "无法读取");
        case Kind::cannot_write:
            return failed_step(p.file, p.found, "无法写入");
        case Kind::not_writable:
            return "无法写入 " + p.file + "：任务中有不是 UTF-8 的文本";
        case Kind::other:
            break;
    }
    return error.what();
}

std::string chinese_status_line(const std::string& line) {
    // "task 3: skipped: REASON", "task 0: missed MOMENT: REASON", as the
    // runner writes them; the runner counts tasks from 0, the window from 1.
    if (line.rfind("task ", 0) == 0) {
        char* end = nullptr;
        const unsigned long index = std::strtoul(line.c_str() + 5, &end, 10);
        const std::string rest = end ? end : "";
        const std::string task = "第 " + std::to_string(index + 1) + " 条任务";
        if (rest.rfind(": skipped: ", 0) == 0) {
            std::string reason = rest.substr(11);
            const std::string no_action = "\"act\": no action named ";
            if (reason.rfind(no_action, 0) == 0) {
                std::string name = reason.substr(no_action.size());
                if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
                    name = name.substr(1, name.size() - 2);
                reason = "执行程序没有动作“" + name + "”";
            } else {
                reason = chinese_reason(reason);
            }
            return task + "已跳过：" + reason;
        }
        if (rest.rfind(": missed ", 0) == 0) {
            const std::string moment_and_reason = rest.substr(9);
            const size_t colon = moment_and_reason.find(": ");
            const std::string moment = moment_and_reason.substr(0, colon);
            std::string reason =
                colon == std::string::npos ? "" : moment_and_reason.substr(colon + 2);
            if (reason == "the machine was asleep")
                reason = "电脑当时在睡眠";
            else if (reason == "started at logon, holding off")
                reason = "登录后暂缓期间";
            else if (reason.rfind("more than ", 0) == 0 && reason.size() > 7 &&
                     reason.compare(reason.size() - 7, 7, " s late") == 0)
                reason = "晚了 " + reason.substr(10, reason.size() - 17) + " 秒以上";
            return task + "错过了 " + moment + (reason.empty() ? "" : "：" + reason);
        }
    }
    if (line.rfind("drennet: ", 0) == 0)
        return "执行程序报告：" + runner_diagnostic(line.substr(9));
    return line;
}

namespace {

using Member = CalendarField CalendarPattern::*;

// The pattern's fields as a runner matches them: one not given takes every
// value above the smallest given field and its least value below it; a
// weekday not given is no condition at all.
CalendarPattern resolved(const CalendarPattern& pattern) {
    int smallest = -1;
    for (const CalendarFieldRule& rule : calendar_fields)
        if ((pattern.*rule.field).kind != CalendarField::Kind::not_given)
            smallest = std::max(smallest, rule.rank);
    CalendarPattern result = pattern;
    for (const CalendarFieldRule& rule : calendar_fields) {
        CalendarField& field = result.*rule.field;
        if (field.kind != CalendarField::Kind::not_given ||
            rule.field == &CalendarPattern::day_of_week)
            continue;
        field = rule.rank < smallest ? CalendarField::every() : CalendarField::exactly(rule.least);
    }
    return result;
}

std::string two_digits(const CalendarField& field) {
    if (field.kind == CalendarField::Kind::every) return "**";
    char text[8];
    std::snprintf(text, sizeof text, "%02d", field.value);
    return text;
}

// "每年 6 月 15 日", "每月 15 日", "2027 年 每月 1 日": from the first field
// given on, after the one above it that says how often.
std::string date_words(const CalendarPattern& p) {
    const std::pair<Member, const char*> parts[] = {{&CalendarPattern::year, "年"},
                                                    {&CalendarPattern::month, "月"},
                                                    {&CalendarPattern::day, "日"}};
    std::string words;
    const char* above = nullptr;
    bool started = false;
    for (const auto& [member, unit] : parts) {
        const CalendarField& field = p.*member;
        const bool every = field.kind == CalendarField::Kind::every;
        if (!started && every) {
            above = unit;
            continue;
        }
        if (!started && above) words += std::string("每") + above + " ";
        started = true;
        words +=
            (every ? std::string("每") + unit : std::to_string(field.value) + " " + unit) + " ";
    }
    return words;
}

}  // namespace

std::string trigger_words(const TaskRecord& record) {
    const auto fac = record.find("fac");
    if (fac == record.end() || !fac->is_array() || fac->size() < 2) return "";
    const Result<Trigger> read = read_trigger((*fac)[1]);
    if (!read) return "";
    if (const auto* condition = std::get_if<ConditionTrigger>(&*read))
        return condition_words(*condition);
    const auto* calendar = std::get_if<CalendarTrigger>(&*read);
    if (!calendar) return "";
    const CalendarPattern p = resolved(calendar->pattern);
    static const char* const weekdays[] = {"一", "二", "三", "四", "五", "六", "日"};
    auto every = [](const CalendarField& field) {
        return field.kind == CalendarField::Kind::every;
    };

    std::string words = date_words(p);
    if (p.day_of_week.kind == CalendarField::Kind::value)
        words +=
            std::string(words.empty() ? "每周" : "周") + weekdays[p.day_of_week.value % 7] + " ";
    else if (words.empty())
        words = every(p.hour) ? every(p.minute) ? every(p.second) ? "每秒 " : "每分钟 " : "每小时 "
                              : "每天 ";
    return words + two_digits(p.hour) + ":" + two_digits(p.minute) + ":" + two_digits(p.second);
}

}  // namespace morvane
