#pragma once

#include <array>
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
// (calendar_fields). How fields that are not given match is the search's
// rule: see next_fire_time.
struct CalendarPattern {
    CalendarField year, month, day_of_week, day, hour, minute, second;
};

// One calendar field: the member name under which the task file stores it,
// the pattern's member, and its range, bounds included. The least value is
// also where the search starts the field when it moves a larger one on.
// `rank` is the field's place in the search, most significant first:
// day_of_week picks days, so it ranks just below day.
struct CalendarFieldRule {
    const char* key;
    CalendarField CalendarPattern::*field;
    int least;
    int greatest;
    int rank;
};

// The seven fields in the order the editor shows and writes them. 0 in
// day_of_week is Monday.
inline constexpr std::array<CalendarFieldRule, 7> calendar_fields = {{
    {"year", &CalendarPattern::year, 2000, 9999, 0},
    {"month", &CalendarPattern::month, 1, 12, 1},
    {"day_of_week", &CalendarPattern::day_of_week, 0, 6, 3},
    {"day", &CalendarPattern::day, 1, 31, 2},
    {"hour", &CalendarPattern::hour, 0, 23, 4},
    {"minute", &CalendarPattern::minute, 0, 59, 5},
    {"second", &CalendarPattern::second, 0, 59, 6},
}};

// The first local moment strictly after `after` whose fields match, found
// field by field with carry (never by stepping through seconds). A field that
// is not given matches every value when some field of a later rank is given,
// and otherwise takes its least value; day_of_week not given matches every
// day. Day and day_of_week, when both given, must both match, so a pattern
// of day_of_week alone fires at midnight on every such weekday. A moment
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
