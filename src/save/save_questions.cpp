#include "save/save_questions.h"

#include <algorithm>

#include "backend/runner/actions.h"
#include "script/script.h"

namespace morvane {
namespace {

// Saving soon after a countdown's moment, or just before a task's moment,
// acts on the machine at once; Save asks first in that window.
constexpr std::time_t imminent_seconds = 60;

std::string text_of(const Json& value) {
    return value.is_string() ? value.get<std::string>() : std::string();
}

// 第 2 条“name”（关机）: rows of the same name are told apart by their place.
std::string task_words(const std::vector<TaskRecord>& records, size_t i) {
    return "第 " + std::to_string(i + 1) + " 条“" + text_of(records[i]["name"]) + "”（" +
           text_of(records[i]["act"][0]) + "）";
}

// A box names this many tasks at most: a task file may hold many thousands,
// which no box can show.
constexpr size_t most_tasks_named = 20;

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (size_t i = 0; i < lines.size() && i < most_tasks_named; ++i)
        text += (i == 0 ? "" : "\n") + lines[i];
    if (lines.size() > most_tasks_named)
        text += "\n……另有 " + std::to_string(lines.size() - most_tasks_named) + " 个";
    return text;
}

}  // namespace

bool runner_has_action(const TaskRecord& record) {
    const Json& act = record["act"];
    const Json& name = act[0];
    if (!name.is_string()) return false;
    // The runner skips a 局域网 or 自定义 task whose parameters do not read.
    Json parameters = act.size() > 1 ? act[1] : Json::object();
    return find_action(name.get<std::string>(), parameters).ok();
}

std::optional<std::string> never_question(const std::vector<TaskRecord>& records, std::time_t now) {
    std::vector<std::string> never;
    for (size_t i = 0; i < records.size(); ++i) {
        const TaskRecord& record = records[i];
        if (record["is_enable"] != true) continue;
        // A condition has no moment to look at: it fires when it is met.
        if (runner_has_action(record) && (first_due_of(record, now) || waits_for_condition(record)))
            continue;
        never.push_back(task_words(records, i) + "：" +
                        (runner_has_action(record) ? next_moment_text(record, now)
                                                   : std::string("执行程序没有这个动作")));
    }
    if (never.empty()) return std::nullopt;
    return "以下已启用的任务永远不会执行：\n" + joined(never) + "\n仍要保存吗？";
}

std::optional<std::string> rewatch_question(const std::vector<TaskRecord>& records,
                                            const std::vector<bool>& ran) {
    std::vector<std::string> again;
    for (size_t i = 0; i < records.size() && i < ran.size(); ++i)
        if (ran[i] && records[i]["is_enable"] == true && waits_for_condition(records[i]))
            again.push_back(task_words(records, i));
    if (again.empty()) return std::nullopt;
    return "以下条件任务已经执行过，保存后将重新等待其条件，满足时会再次执行：\n" + joined(again) +
           "\n不想再次执行，请先取消勾选“启用”或删除它。仍要保存吗？";
}

std::optional<std::string> imminent_question(const std::vector<TaskRecord>& records,
                                             std::time_t now, const std::vector<bool>& ran) {
    std::vector<std::string> soon;
    bool any_to_run = false;
    for (size_t i = 0; i < records.size(); ++i) {
        const TaskRecord& record = records[i];
        if (record["is_enable"] != true || !runner_has_action(record)) continue;
        const std::optional<std::time_t> due = first_due_of(record, now);
        if (!due || *due - now > imminent_seconds) continue;
        const bool done = i < ran.size() && ran[i] && *due <= now;
        any_to_run = any_to_run || !done;
        soon.push_back(task_words(records, i) + "：" +
                       (done ? "已于 " + std::to_string(now - *due) + " 秒前执行过，保存后不再执行"
                        : *due >= now
                            ? std::to_string(*due - now) + " 秒后执行"
                            : "时间已过 " + std::to_string(now - *due) + " 秒，保存后立即执行"));
    }
    if (!any_to_run) return std::nullopt;
    return "保存后，以下任务将在 " + std::to_string(imminent_seconds) + " 秒内执行：\n" +
           joined(soon) + "\n仍要保存吗？";
}

bool date_task_ran(const TaskRecord& record, const std::vector<StatusLine>& runner_lines) {
    const Json& trigger = record["fac"][1];
    if (!trigger.is_object() || trigger.value("trigger", Json()) != "date") return false;
    const Json& date = trigger.value("run_date", Json());
    if (!date.is_string()) return false;
    const std::optional<LocalDateTime> moment = parse_date_time(date.get<std::string>());
    const std::string action = text_of(record["act"][0]);
    return moment &&
           std::any_of(runner_lines.begin(), runner_lines.end(), [&](const StatusLine& line) {
               return line.kind == StatusKind::task_date_ran && line.moment == *moment &&
                      line.detail == action;
           });
}

std::string overwrite_question() {
    return task_file_path.string() +
           " 在本编辑器读取或上次保存之后已被改动（也许另一个编辑器在同一文件夹中保存过）。\n"
           "保存将以本窗口中的任务替换它。仍要保存吗？";
}

}  // namespace morvane
