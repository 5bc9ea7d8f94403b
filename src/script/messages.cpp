#include "script/messages.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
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

// The task file's problem as the runner's reader words it after the file's
// name ("expected a list of tasks, found object"), made the problem it
// names again, so that the runner's report reads as the editor's own.
std::optional<TaskFileProblem> task_file_problem(const std::string& detail) {
    using Kind = TaskFileProblem::Kind;
    TaskFileProblem p;
    p.file = task_file_path.string();
    const std::string found = "expected a list of tasks, found ";
    unsigned long line = 0, column = 0, number = 0;
    char type[16] = {};
    if (detail.rfind(found, 0) == 0) {
        p.kind = Kind::not_a_list;
        p.found = detail.substr(found.size());
    } else if (std::sscanf(detail.c_str(), "parse error at line %lu, column %lu", &line, &column) ==
               2) {
        p.kind = Kind::syntax;
    } else if (std::sscanf(detail.c_str(), "a NUL byte at line %lu, column %lu", &line, &column) ==
               2) {
        p.kind = Kind::nul_byte;
    } else if (std::sscanf(detail.c_str(), "task %lu is not an object but %15s", &number, type) ==
               2) {
        p.kind = Kind::not_a_record;
        p.found = type;
    } else if (std::sscanf(detail.c_str(), "nested more than %lu levels deep", &number) == 1) {
        p.kind = Kind::too_deep;
    } else if (detail.rfind("cannot ", 0) == 0) {
        p.kind = Kind::cannot_read;
        p.found = detail;
    } else {
        return std::nullopt;
    }
    p.line = line;
    p.column = column;
    p.number = number;
    return p;
}

std::string task_file_words(const std::string& detail) {
    if (detail == "expected a list of tasks") return task_file_path.string() + "：不是任务列表";
    if (const auto problem = task_file_problem(detail))
        return chinese_text(TaskFileError(detail, *problem));
    return task_file_path.string() + "：" + detail;
}

std::string place(const TaskFileProblem& p) {
    if (p.line == 0) return p.file + "：";
    return p.file + " 第 " + std::to_string(p.line) + " 行第 " + std::to_string(p.column) + " 列：";
}

}  // namespace

std::string chinese_reason(const std::string& reason) {
    const std::optional<Problem> problem = parse_problem(reason);
    return problem ? problem_words(*problem) : reason;
}

std::string chinese_reason(const Failure& failure) {
    return failure.problem ? problem_words(*failure.problem) : failure.message;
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

std::string chinese_status_line(const StatusLine& line) {
    switch (layout_of(line.kind).detail) {
        case DetailWords::as_is:
            break;
        case DetailWords::record_reason:
            return status_words(line, chinese_reason(line.detail));
        case DetailWords::task_file_problem:
            return status_words(line, task_file_words(line.detail));
        case DetailWords::condition_state:
            return status_words(line, chinese_condition_state(line.detail));
    }
    return status_words(line, line.detail);
}

std::string chinese_status_line(const std::string& line) {
    return chinese_status_line(read_status_line(line));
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
