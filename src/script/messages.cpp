#include "script/messages.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    if (reason == "the trigger parameters are not an object") return "触发参数不是对象";
    if (reason == "the action parameters are not an object") return "动作参数不是对象";
    // The runner's own check: the action is one it does not know.
    const std::string no_action = "\"act\": no action named ";
    if (reason.rfind(no_action, 0) == 0) {
        std::string name = reason.substr(no_action.size());
        if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
            name = name.substr(1, name.size() - 2);
        return "执行程序没有动作“" + name + "”";
    }
    const std::string none_of = "\"cron\" gives none of ";
    if (reason.rfind(none_of, 0) == 0) {
        std::string names = reason.substr(none_of.size());
        for (size_t comma; (comma = names.find(", ")) != std::string::npos;)
            names.replace(comma, 2, "、");
        return "\"cron\" 触发器没有给出 " + names + " 中的任何一项";
    }
    // "\"member\" WHAT" or "\"member\" VALUE WHAT", VALUE as JSON shows it:
    // the member as it is, then what is wrong with it. A member's name holds
    // no quote.
    if (reason.size() < 3 || reason[0] != '"') return reason;
    const size_t close = reason.find('"', 1);
    if (close == std::string::npos || reason.compare(close + 1, 1, " ") != 0) return reason;
    const std::string member = reason.substr(0, close + 1);
    const std::string rest = reason.substr(close + 2);
    struct Words {
        const char* what;
        const char* member_only;
        const char* with_value;
    };
    static const Words words[] = {
        {"is missing", "缺少 {member}", nullptr},
        {"is not text", "{member} 不是文本", "{member} 的值 {value} 不是文本"},
        {"is not a list that starts with a name", "{member} 不是以名称开头的列表", nullptr},
        {"is not a pair of a text and an object", "{member} 不是由文本和对象组成的一对", nullptr},
        {"is neither true nor false", "{member} 既不是 true 也不是 false", nullptr},
        {"is not a whole number", nullptr, "{member} 的值 {value} 不是整数"},
        {"is neither \"*\" nor decimal digits", nullptr,
         "{member} 的值 {value} 既不是 \"*\" 也不是数字"},
        {"is neither a number nor text", nullptr, "{member} 的值 {value} 既不是数字也不是文本"},
        {"is not a date and time laid out as \"%Y-%m-%d %H:%M:%S\"", nullptr,
         "{member} 的值 {value} 不是“年-月-日 时:分:秒”格式的日期和时间"},
        {"is beyond what this system's clock can show", nullptr,
         "{member} 的值 {value} 超出了本系统时钟能表示的范围"},
        // As a runner from before the condition trigger still says it.
        {"is neither \"date\" nor \"cron\"", nullptr,
         "{member} 的值 {value} 既不是 \"date\" 也不是 \"cron\""},
        {"is not a number", nullptr, "{member} 的值 {value} 不是数字"},
        {"is empty", nullptr, "{member} 的值为空"},
        {"is a path, not the bare name of a program", nullptr,
         "{member} 的值 {value} 是路径，不是程序的名称"},
        {"is not a full path", nullptr, "{member} 的值 {value} 不是完整路径"},
        {"is not a MAC address like \"AA:BB:CC:DD:EE:FF\"", nullptr,
         "{member} 的值 {value} 不是形如 \"AA:BB:CC:DD:EE:FF\" 的网卡地址"},
    };
    const auto put = [](std::string text, const char* field, const std::string& value) {
        const size_t at = text.find(field);
        if (at != std::string::npos) text.replace(at, std::strlen(field), value);
        return text;
    };
    for (const Words& w : words) {
        const std::string what = w.what;
        if (rest == what && w.member_only) return put(w.member_only, "{member}", member);
        if (w.with_value && rest.size() > what.size() + 1 &&
            rest.compare(rest.size() - what.size() - 1, std::string::npos, " " + what) == 0)
            return put(put(w.with_value, "{member}", member), "{value}",
                       rest.substr(0, rest.size() - what.size() - 1));
    }
    // "... is none of \"a\", \"b\"": the names are the rule's.
    const std::string none_of_names = " is none of ";
    const size_t names_at = rest.find(none_of_names);
    if (names_at != std::string::npos && names_at > 0) {
        std::string names = rest.substr(names_at + none_of_names.size());
        for (size_t comma; (comma = names.find(", ")) != std::string::npos;)
            names.replace(comma, 2, "、");
        return member + " 的值 " + rest.substr(0, names_at) + " 不是 " + names + " 中的任何一个";
    }
    // "\"percent\" is not a member of a \"user_away\" condition".
    const std::string not_member = "is not a member of a ";
    // And "\"mac\" is not a member of a \"run\" action".
    for (const auto& [end, word] :
         {std::pair<std::string, const char*>{" condition", " 条件的成员"},
          {" action", " 动作的成员"}})
        if (rest.rfind(not_member, 0) == 0 && rest.size() > not_member.size() + end.size() &&
            rest.compare(rest.size() - end.size(), std::string::npos, end) == 0)
            return member + " 不是 " +
                   rest.substr(not_member.size(), rest.size() - not_member.size() - end.size()) +
                   word;
    // "... is out of range 0-59": the range is the rule's.
    const std::string out_of_range = " is out of range ";
    const size_t range = rest.rfind(out_of_range);
    if (range != std::string::npos && range > 0)
        return member + " 的值 " + rest.substr(0, range) + " 超出范围 " +
               rest.substr(range + out_of_range.size());
    return reason;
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
