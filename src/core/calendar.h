#pragma once

#include <ctime>
#include <optional>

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
struct CalendarPattern {
    CalendarField year, month, day_of_week, day, hour, minute, second;
};

// The first local moment strictly after `after` whose fields match, found
// field by field with carry (never by stepping through seconds). A moment
// that falls in a DST gap is moved to the first moment that exists after the
// gap; a repeated local hour matches once. std::nullopt: it never matches
// again (30 February, a year already past).
std::optional<std::time_t> next_fire_time(const CalendarPattern& pattern, std::time_t after);

}  // namespace morvane
