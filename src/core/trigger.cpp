#include "core/trigger.h"

#include <algorithm>
#include <cstdint>

namespace morvane {
namespace {

std::string quoted(const std::string& key) { return '"' + key + '"'; }

// A member's value as an error shows it. Text that is not UTF-8 (the reader
// never yields it, but parameters can be made in code) would make the writer
// throw; it is shown with U+FFFD in place of each bad byte instead.
std::string shown(const Json& value) {
    try {
        return dump_json(value);
    } catch (const Json::type_error&) {
        return value.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
}

// One calendar member.
Result<CalendarField> read_field(const CalendarFieldRule& rule, const Json& value) {
    // Made only for an error: a task file may hold thousands of patterns.
    const auto named = [&] { return quoted(rule.key) + ' ' + shown(value); };
    // Large enough to be out of every range, small enough not to overflow.
    constexpr std::int64_t too_large = 1'000'000;
    std::int64_t number;
    if (value.is_number_integer()) {
        number = value.is_number_unsigned() && value.get<std::uint64_t>() > too_large
                     ? too_large
                     : value.get<std::int64_t>();
    } else if (value.is_number()) {
        return failure(named() + " is not a whole number");
    } else if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        if (text == "*") return CalendarField::every();
        if (text.empty()) return failure(named() + " is neither \"*\" nor decimal digits");
        number = 0;
        for (char c : text) {
            if (c < '0' || c > '9')
                return failure(named() + " is neither \"*\" nor decimal digits");
            number = std::min(number * 10 + (c - '0'), too_large);
        }
    } else {
        return failure(named() + " is neither a number nor text");
    }
    if (number < rule.least || number > rule.greatest)
        return failure(named() + " is out of range " + std::to_string(rule.least) + "-" +
                       std::to_string(rule.greatest));
    return CalendarField::exactly(static_cast<int>(number));
}

Result<Trigger> read_date(const Json& params) {
    const auto member = params.find("run_date");
    if (member == params.end()) return failure("\"run_date\" is missing");
    if (!member->is_string()) return failure("\"run_date\" " + shown(*member) + " is not text");
    const std::optional<LocalDateTime> moment =
        parse_date_time(member->get_ref<const std::string&>());
    if (!moment)
        return failure("\"run_date\" " + shown(*member) +
                       " is not a date and time laid out as \"%Y-%m-%d %H:%M:%S\"");
    const std::optional<std::time_t> run_at = first_time_at(*moment);
    if (!run_at)
        return failure("\"run_date\" " + shown(*member) +
                       " is beyond what this system's clock can show");
    return Trigger{DateTrigger{*run_at}};
}

Result<Trigger> read_calendar(const Json& params) {
    CalendarPattern pattern;
    bool any = false;
    for (const CalendarFieldRule& rule : calendar_fields) {
        const auto member = params.find(rule.key);
        if (member == params.end() || member->is_null()) continue;
        Result<CalendarField> field = read_field(rule, *member);
        if (!field) return failure(field.error());
        pattern.*rule.field = *field;
        any = true;
    }
    if (!any) {
        std::string names;
        for (const CalendarFieldRule& rule : calendar_fields)
            names += (names.empty() ? "" : ", ") + quoted(rule.key);
        return failure("\"cron\" gives none of " + names);
    }
    return Trigger{CalendarTrigger{pattern}};
}

}  // namespace

Result<Trigger> read_trigger(const Json& params) {
    if (!params.is_object()) return failure("the trigger parameters are not an object");
    const auto kind = params.find("trigger");
    if (kind == params.end()) return failure("\"trigger\" is missing");
    if (!kind->is_string()) return failure("\"trigger\" " + shown(*kind) + " is not text");
    const std::string& name = kind->get_ref<const std::string&>();
    if (name == "date") return read_date(params);
    if (name == "cron") return read_calendar(params);
    return failure("\"trigger\" " + shown(*kind) + " is neither \"date\" nor \"cron\"");
}

std::optional<std::time_t> first_due(const Trigger& trigger, std::time_t now) {
    if (const auto* date = std::get_if<DateTrigger>(&trigger)) {
        if (now - date->run_at > late_grace_seconds) return std::nullopt;
        return date->run_at;
    }
    return next_fire_time(std::get<CalendarTrigger>(trigger).pattern, now - 1);
}

}  // namespace morvane
