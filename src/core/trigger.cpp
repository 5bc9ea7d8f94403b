#include "core/trigger.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>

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

struct ConditionRule {
    ConditionKind kind;
    const char* name;
    // Its members besides "trigger" and "condition", in record order.
    std::initializer_list<const char*> members;
};

const ConditionRule condition_rules[] = {
    {ConditionKind::program_ended, "program_ended", {"program"}},
    {ConditionKind::cpu_idle, "cpu_idle", {"percent", "minutes"}},
    {ConditionKind::network_idle, "network_idle", {"kbps", "minutes"}},
    {ConditionKind::user_away, "user_away", {"minutes"}},
};

// A condition's number: a JSON integer from `least` to `greatest`.
Result<long long> read_number(const Json& params, const char* key, long long least,
                              long long greatest) {
    const auto member = params.find(key);
    if (member == params.end()) return failure(quoted(key) + " is missing");
    const auto named = [&] { return quoted(key) + ' ' + shown(*member); };
    if (!member->is_number()) return failure(named() + " is not a number");
    if (!member->is_number_integer()) return failure(named() + " is not a whole number");
    const bool in_range =
        member->is_number_unsigned()
            ? member->get<std::uint64_t>() <= std::uint64_t(greatest) &&
                  member->get<std::uint64_t>() >= std::uint64_t(least)
            : member->get<std::int64_t>() >= least && member->get<std::int64_t>() <= greatest;
    if (!in_range)
        return failure(named() + " is out of range " + std::to_string(least) + "-" +
                       std::to_string(greatest));
    return member->get<long long>();
}

// The program's bare image name, as the process list shows it: a path would
// never match one.
Result<std::string> read_program(const Json& params) {
    const auto member = params.find("program");
    if (member == params.end()) return failure("\"program\" is missing");
    if (!member->is_string()) return failure("\"program\" " + shown(*member) + " is not text");
    const std::string& name = member->get_ref<const std::string&>();
    if (name.empty()) return failure("\"program\" \"\" is empty");
    if (name.find_first_of("/\\") != std::string::npos)
        return failure("\"program\" " + shown(*member) +
                       " is a path, not the bare name of a program");
    return name;
}

Result<Trigger> read_condition(const Json& params) {
    const auto member = params.find("condition");
    if (member == params.end()) return failure("\"condition\" is missing");
    if (!member->is_string()) return failure("\"condition\" " + shown(*member) + " is not text");
    const ConditionRule* rule = nullptr;
    for (const ConditionRule& each : condition_rules)
        if (*member == each.name) rule = &each;
    if (!rule) {
        std::string names;
        for (const ConditionRule& each : condition_rules)
            names += (names.empty() ? "" : ", ") + quoted(each.name);
        return failure("\"condition\" " + shown(*member) + " is none of " + names);
    }
    ConditionTrigger condition{rule->kind, {}, 0, 0, 0};
    for (const char* key : rule->members) {
        const std::string name = key;
        if (name == "program") {
            Result<std::string> program = read_program(params);
            if (!program) return failure(program.error());
            condition.program = *program;
            continue;
        }
        const long long greatest = name == "percent" ? 99 : name == "kbps" ? 1'000'000 : 600;
        const Result<long long> number = read_number(params, key, 1, greatest);
        if (!number) return failure(number.error());
        if (name == "percent") condition.percent = static_cast<int>(*number);
        if (name == "kbps") condition.kbps = *number;
        if (name == "minutes") condition.minutes = static_cast<int>(*number);
    }
    for (const auto& [key, value] : params.items()) {
        if (key == "trigger" || key == "condition") continue;
        bool known = false;
        for (const char* own : rule->members) known = known || key == own;
        if (!known)
            return failure(quoted(key) + " is not a member of a " + quoted(rule->name) +
                           " condition");
    }
    return Trigger{condition};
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
    if (name == "condition") return read_condition(params);
    return failure("\"trigger\" " + shown(*kind) + " is none of \"date\", \"cron\", \"condition\"");
}

std::optional<std::time_t> first_due(const Trigger& trigger, std::time_t now) {
    if (const auto* date = std::get_if<DateTrigger>(&trigger)) {
        if (now - date->run_at > late_grace_seconds) return std::nullopt;
        return date->run_at;
    }
    if (const auto* calendar = std::get_if<CalendarTrigger>(&trigger))
        return next_fire_time(calendar->pattern, now - 1);
    return std::nullopt;
}

}  // namespace morvane
