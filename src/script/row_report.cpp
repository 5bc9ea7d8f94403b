#include "script/row_report.h"

#include <algorithm>
#include <utility>
#include <variant>

#include "core/condition_state.h"
#include "core/date_time.h"
#include "core/trigger.h"
#include "script/condition_words.h"

namespace morvane {
namespace {

// The runner warns this long before an action, and a condition met shows
// its warning at once: its action runs this long after.
constexpr std::time_t warning_lead_seconds = 60;

// What a line says of its task: the runner's summary of it, or what became
// of one of its moments later.
enum class TaskNews { none, summary, later };

TaskNews news_of(StatusKind kind) {
    switch (kind) {
        case StatusKind::task_next:
        case StatusKind::task_never:
        case StatusKind::task_disabled:
        case StatusKind::task_waiting:
        case StatusKind::task_condition_ran:
        case StatusKind::task_date_ran:
        case StatusKind::task_unwatched_at_logon:
        case StatusKind::task_skipped:
            return TaskNews::summary;
        case StatusKind::answered_postpone:
        case StatusKind::answered_skip:
        case StatusKind::answered_now:
        case StatusKind::missed_asleep:
        case StatusKind::missed_held:
        case StatusKind::missed_late:
            return TaskNews::later;
        default:
            return TaskNews::none;
    }
}

RowReport told(std::string text) { return {std::move(text), std::nullopt, std::nullopt}; }

std::string missed_words(const StatusLine& line) {
    switch (line.kind) {
        case StatusKind::missed_asleep:
            return "已错过（机器在睡眠）";
        case StatusKind::missed_held:
            return "已错过（登录后暂缓）";
        default:
            // The runner says only that it was later than its grace.
            return "已错过（晚了 " + std::to_string(line.number) + " 秒以上）";
    }
}

std::string ran_words(std::time_t at, std::time_t now) {
    return "已于 " + moment_words(at, now) + " 执行";
}

RowReport condition_row(const TaskReport& report, std::time_t now,
                        std::optional<std::time_t> warned_from) {
    if (!report.summary) return {};
    const StatusLine& line = *report.summary;
    if (line.kind == StatusKind::task_unwatched_at_logon)
        return told("登录后不再监视，保存后重新监视");
    if (line.kind == StatusKind::task_condition_ran)
        return told(ran_words(to_epoch(line.moment), now));
    if (line.kind != StatusKind::task_waiting) return {};
    if (!condition_met(report)) return told(chinese_condition_state(line.detail));
    // Met: the warning counts down from when it was seen met (or from the
    // end of a postponement), and the action follows it.
    if (!warned_from) return told("条件已满足");
    const std::time_t action_at = *warned_from + warning_lead_seconds;
    if (action_at <= now) return told("条件已满足");
    return {"条件已满足，" + std::to_string(action_at - now) + " 秒后执行", now + 1, action_at};
}

}  // namespace

std::optional<RowTrigger> row_trigger(const Json& fac_parameters) {
    const Result<Trigger> read = read_trigger(fac_parameters);
    if (!read) return std::nullopt;
    if (std::holds_alternative<DateTrigger>(*read)) return RowTrigger::date;
    if (std::holds_alternative<ConditionTrigger>(*read)) return RowTrigger::condition;
    return RowTrigger::calendar;
}

std::map<std::size_t, TaskReport> runner_task_reports(const std::vector<StatusLine>& lines) {
    std::map<std::size_t, TaskReport> reports;
    for (const StatusLine& line : lines) {
        const TaskNews news = news_of(line.kind);
        if (news == TaskNews::summary) reports[line.task].summary = line;
        if (news == TaskNews::later) reports[line.task].latest = line;
    }
    return reports;
}

bool condition_met(const TaskReport& report) {
    if (!report.summary || report.summary->kind != StatusKind::task_waiting) return false;
    const auto state = parse_condition_state(report.summary->detail);
    return state &&
           (state->phase == ConditionState::Phase::ended ||
            state->phase == ConditionState::Phase::measuring) &&
           state->seconds_to_go == 0;
}

RowReport row_report(RunnerSeen runner, const TaskReport* report, RowTrigger trigger,
                     std::time_t now, std::optional<std::time_t> met_since) {
    if (runner == RunnerSeen::none) return told("不会执行：执行程序未运行");
    if (runner == RunnerSeen::other_folder)
        return told("不会执行：执行程序在执行另一个文件夹的任务");
    if (!report) return {};
    const bool once = trigger != RowTrigger::calendar;
    std::optional<std::time_t> warned_from = met_since;
    if (report->latest) {
        const StatusLine& latest = *report->latest;
        switch (latest.kind) {
            case StatusKind::answered_postpone: {
                const std::time_t next = to_epoch(latest.next);
                if (next > now)
                    return {"推迟到 " + moment_words(next, now), next,
                            // A condition is looked at again then, and warned
                            // again when still met.
                            trigger == RowTrigger::condition ? next + warning_lead_seconds : next};
                if (trigger == RowTrigger::date) return told(ran_words(next, now));
                warned_from = met_since ? std::max(*met_since, next) : next;
                break;
            }
            case StatusKind::answered_skip:
                if (once) return told("已跳过");
                break;
            case StatusKind::answered_now:
                if (once) return told(ran_words(to_epoch(latest.at), now));
                break;
            default:
                // A calendar pattern goes on with its next moment.
                if (trigger == RowTrigger::date) return told(missed_words(latest));
                break;
        }
    }
    if (trigger == RowTrigger::condition) return condition_row(*report, now, warned_from);
    if (trigger == RowTrigger::date && report->summary &&
        report->summary->kind == StatusKind::task_date_ran)
        return told(ran_words(to_epoch(report->summary->moment), now));
    // A date the runner held that has come ran then, unless a line says
    // otherwise: a runner before the one that says a date ran told only of
    // moments missed or answered.
    if (trigger == RowTrigger::date && report->summary &&
        report->summary->kind == StatusKind::task_next) {
        const std::time_t moment = to_epoch(report->summary->moment);
        if (moment <= now) return told(ran_words(moment, now));
    }
    return {};
}

std::string moment_words(std::time_t moment, std::time_t now) {
    const std::string text = format_date_time(to_local(moment));
    return text.substr(0, 10) == format_date_time(to_local(now)).substr(0, 10) ? text.substr(11)
                                                                               : text;
}

TimeLeft time_left(std::time_t moment, std::time_t now) {
    const std::time_t left = std::max<std::time_t>(moment - now, 0);
    const auto n = [](std::time_t value) { return std::to_string(value); };
    if (left < 60) return {n(left) + " 秒", now + 1};
    // Minutes and more change with the minute left: at most one new text a
    // minute.
    const std::time_t next_minute = now + left % 60 + 1;
    if (left < 3600) return {n(left / 60) + " 分", next_minute};
    if (left < 86400) {
        const std::time_t minutes = left % 3600 / 60;
        return {n(left / 3600) + " 小时" + (minutes ? " " + n(minutes) + " 分" : ""), next_minute};
    }
    const std::time_t hours = left % 86400 / 3600;
    return {n(left / 86400) + " 天" + (hours ? " " + n(hours) + " 小时" : ""),
            now + left % 3600 + 1};
}

}  // namespace morvane
