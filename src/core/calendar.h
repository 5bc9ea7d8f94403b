#pragma once

#include <ctime>
#include <optional>

#include "core/date_time.h"

namespace morvane {

// One field of a calendar pattern: every value ("*"), one value, or not given.
struct CalendarField {
    enum class Kind { not_given, every, value };
    Kind kind = Kind::not_given;
    int value = 0;

    static CalendarField every() { return {Kind::every, 0}; }
    static CalendarField exactly(int v) { return {Kind::value, v}; }
};

// A "cron" trigger's seven fields, already checked against their ranges
// (year 2000-9999, month 1-12, day_of_week 0-6 with 0 Monday, day 1-31,
// hour 0-23, minute 0-59, second 0-59).
//
// A field that is not given matches every value when some less significant
// field is given, and otherwise takes its least value; day_of_week not given
// matches every day. Day and day_of_week, when both given, must both match.
// For this rule day_of_week ranks just below day, since it picks days: a
// pattern of day_of_week alone fires at midnight on every such weekday.
struct CalendarPattern {
    CalendarField year, month, day_of_week, day, hour, minute, second;
};

// The first local moment strictly after `after` whose fields match, found
// field by field with carry (never by stepping through seconds). A moment
// that falls in a DST gap is moved to the first moment that exists after the
// gap; a repeated local hour matches once. std::nullopt: it never matches
// again (30 February, a year already past), or no field is given.
std::optional<std::time_t> next_fire_time(const CalendarPattern& pattern, std::time_t after);

// The first moment at which the local wall clock shows `moment` or a later
// time: the moment itself, the first of its two occurrences in a repeated
// hour, or the end of the DST gap it falls in. std::nullopt: the C library
// cannot represent it (the Windows one stops at the year 3000).
std::optional<std::time_t> first_time_at(const LocalDateTime& moment);

}  // namespace morvane
