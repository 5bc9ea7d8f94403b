#include "script/script.h"

#include <limits>
#include <variant>

namespace morvane {

std::optional<std::int64_t> whole_number(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        // No field is long enough to come near this; it only keeps a pasted
        // text from overflowing.
        if (value > std::numeric_limits<std::int64_t>::max() / 10 - 1) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::int64_t countdown_seconds(const std::array<std::string, 4>& fields) {
    static constexpr std::array<std::int64_t, 4> unit = {86400, 3600, 60, 1};
    std::int64_t total = 0;
    for (size_t i = 0; i < fields.size(); ++i)
        total += whole_number(fields[i]).value_or(0) * unit[i];
    return total;
}

Result<Json> cd_check(std::time_t target) {
    if (target == 0) return failure("倒计时不可为0");
    Json params;
    params["trigger"] = "date";
    params["run_date"] = to_local(target);
    return params;
}

Result<Json> timing_check(const std::array<TimedRow, cron_check.size()>& rows) {
    Json params;
    params["trigger"] = "cron";
    for (size_t n = 0; n < cron_check.size(); ++n) {
        const CronField& field = cron_check[n];
        if (rows[n].ticked) {
            params[field.key] = "*";
            continue;
        }
        if (rows[n].text.empty()) continue;
        // Text that is not a whole number lies in no range either.
        auto number = whole_number(rows[n].text);
        if (!number || *number < field.low || *number > field.high)
            return failure(std::string(field.shadow_flag) + "的范围要在" +
                           std::to_string(field.low) + "和" + std::to_string(field.high) + "之间");
        params[field.key] = *number;
    }
    if (params.size() == 1) return failure("至少选1个");
    return params;
}

Result<void> task_record_problem(const TaskRecord& record) {
    return check_record(record, RecordUse::shown);
}

namespace {

// The trigger of a record's "fac" parameters; a record without them has none
// a runner could read.
Result<Trigger> trigger_of(const TaskRecord& record) {
    const auto fac = record.find("fac");
    if (fac == record.end() || !fac->is_array() || fac->size() < 2)
        return failure("no trigger parameters");
    return read_trigger((*fac)[1]);
}

}  // namespace

std::string next_moment_text(const TaskRecord& record, std::time_t now) {
    const Result<Trigger> read = trigger_of(record);
    if (!read) return "不会触发";
    // A countdown is over once its moment has come, even while a runner
    // started now would still run it late.
    if (const auto* date = std::get_if<DateTrigger>(&*read); date && date->run_at <= now)
        return "已过期";
    if (std::holds_alternative<ConditionTrigger>(*read)) return "条件满足时执行";
    if (auto due = first_due(*read, now)) return format_date_time(to_local(*due));
    return "不会触发";
}

bool waits_for_condition(const TaskRecord& record) {
    const Result<Trigger> read = trigger_of(record);
    return read && std::holds_alternative<ConditionTrigger>(*read);
}

std::optional<std::time_t> first_due_of(const TaskRecord& record, std::time_t now) {
    const Result<Trigger> read = trigger_of(record);
    if (!read) return std::nullopt;
    return first_due(*read, now);
}

bool any_task_ahead(const std::vector<TaskRecord>& records, std::time_t now) {
    for (const TaskRecord& record : records) {
        const auto is_enable = record.find("is_enable");
        if (is_enable == record.end() || *is_enable != true) continue;
        const Result<Trigger> read = trigger_of(record);
        if (!read) continue;
        if (const auto* date = std::get_if<DateTrigger>(&*read)) {
            if (date->run_at > now) return true;
        } else if (first_due(*read, now + 1)) {
            return true;
        }
    }
    return false;
}

}  // namespace morvane
