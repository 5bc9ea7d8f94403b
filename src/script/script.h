#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/record_check.h"
#include "core/task_file.h"
#include "core/trigger.h"

namespace morvane {

// A field's text as the integer validators let it through: digits with an
// optional "+" in front. Anything else (empty, a lone "+", "1,5" typed
// half-way) is not a whole number.
std::optional<std::int64_t> whole_number(std::string_view text);

// The countdown's length in seconds from the days, hours, minutes and seconds
// fields; a field that is empty or not a whole number counts as 0.
std::int64_t countdown_seconds(const std::array<std::string, 4>& fields);

// Date-trigger parameters for the countdown's target moment; 0 means that no
// countdown was typed since the editor started, or that it adds up to 0.
// The checks of the form give the parameters they made, or the message the
// user is shown.
Result<Json> cd_check(std::time_t target);

// A calendar row of the timed page: the core's field and its title in
// messages.
struct CronField {
    const char* key;
    int low;
    int high;
    const char* shadow_flag;
};

// The titles of the calendar fields in messages, in the order of
// calendar_fields (the month's differs from the page's row title "月份").
inline constexpr std::array<const char*, calendar_fields.size()> shadow_flag = {
    "年", "月", "星期", "日", "时", "分", "秒"};

constexpr std::array<CronField, calendar_fields.size()> make_cron_check() {
    std::array<CronField, calendar_fields.size()> rows{};
    for (size_t n = 0; n < rows.size(); ++n)
        rows[n] = {calendar_fields[n].key, calendar_fields[n].least, calendar_fields[n].greatest,
                   shadow_flag[n]};
    return rows;
}

// The calendar rows in page order, which is also the order of the members in
// the parameters.
inline constexpr std::array<CronField, calendar_fields.size()> cron_check = make_cron_check();

// One calendar row as the page shows it.
struct TimedRow {
    bool ticked = false;
    std::string text;
};

// Cron-trigger parameters from the seven rows: a ticked row is "*", an empty
// one is left out, any other text must be a whole number in the row's range.
Result<Json> timing_check(const std::array<TimedRow, cron_check.size()>& rows);

// Whether a stored record is in the form the editor shows and saves
// (check_record for RecordUse::shown), or why not.
Result<void> task_record_problem(const TaskRecord& record);

// What a task row shows as the task's next moment, computed as a runner
// started at `now` would: the moment as "%Y-%m-%d %H:%M:%S", "已过期" for a
// countdown whose moment has come, "条件满足时执行" for a condition, or
// "不会触发" for a trigger that never fires (a pattern that matches no
// moment, or parameters no runner can read).
std::string next_moment_text(const TaskRecord& record, std::time_t now);

// Whether the record's trigger is a condition: it has no moment known in
// advance, and fires once when its condition is met.
bool waits_for_condition(const TaskRecord& record);

// Whether a runner started after `now`, at a later logon, still has something
// to run: an enabled record whose date lies after `now` or whose calendar
// pattern has a moment after it. A condition is not: it fires once, and the
// logon after the shutdown it brought would start watching for it anew.
bool any_task_ahead(const std::vector<TaskRecord>& records, std::time_t now);

// When a runner started at `now` first runs the record's trigger: for a
// countdown up to late_grace_seconds in the past, which it runs at once.
// std::nullopt when it never does or cannot read the trigger.
std::optional<std::time_t> first_due_of(const TaskRecord& record, std::time_t now);

}  // namespace morvane
