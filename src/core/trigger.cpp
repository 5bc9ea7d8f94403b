#include "core/trigger.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>

#include "core/parameter_members.h"

namespace morvane {
namespace {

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
    const auto problem = [&](ProblemKind kind) {
        return failure(member_problem(kind, rule.key, shown(value)));
    };
    // Large enough to be out of every range, small enough not to overflow.
    constexpr std::int64_t too_large = 1'000'000;
    std::int64_t number;
    if (value.is_number_integer()) {
        number = value.is_number_unsigned() && value.get<std::uint64_t>() > too_large
                     ? too_large
                     : value.get<std::int64_t>();
    } else if (value.is_number()) {
        return problem(ProblemKind::not_whole);
    } else if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        if (text == "*") return CalendarField::every();
        if (text.empty()) return problem(ProblemKind::not_star_or_digits);
        number = 0;
        for (char c : text) {
            if (c < '0' || c > '9') return problem(ProblemKind::not_star_or_digits);
            number = std::min(number * 10 + (c - '0'), too_large);
        }
    } else {
        return problem(ProblemKind::neither_number_nor_text);
    }
    if (number < rule.least || number > rule.greatest)
        return failure(out_of_range(rule.key, shown(value), rule.least, rule.greatest));
    return CalendarField::exactly(static_cast<int>(number));
}

Result<Trigger> read_date(const Json& params) {
    const auto member = params.find("run_date");
    if (member == params.end()) return failure(member_problem(ProblemKind::missing, "run_date"));
    const auto problem = [&](ProblemKind kind) {
        return failure(member_problem(kind, "run_date", shown(*member)));
    };
    if (!member->is_string()) return problem(ProblemKind::value_not_text);
    const std::optional<LocalDateTime> moment =
        parse_date_time(member->get_ref<const std::string&>());
    if (!moment) return problem(ProblemKind::not_a_moment);
    const std::optional<std::time_t> run_at = first_time_at(*moment);
    if (!run_at) return problem(ProblemKind::beyond_the_clock);
    return Trigger{DateTrigger{*run_at}};
}

Result<Trigger> read_calendar(const Json& params) {
    CalendarPattern pattern;
    bool any = false;
    for (const CalendarFieldRule& rule : calendar_fields) {
        const auto member = params.find(rule.key);
        if (member == params.end() || member->is_null()) continue;
        Result<CalendarField> field = read_field(rule, *member);
        if (!field) return field.failed();
        pattern.*rule.field = *field;
        any = true;
    }
    if (!any) {
        std::vector<std::string> names;
        for (const CalendarFieldRule& rule : calendar_fields) names.push_back(rule.key);
        return failure(names_problem(ProblemKind::cron_gives_none, "", "", std::move(names)));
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

// The program's bare image name, as the process list shows it: a path would
// never match one.
Result<std::string> read_program(const Json& params) {
    const auto member = params.find("program");
    if (member == params.end()) return failure(member_problem(ProblemKind::missing, "program"));
    const auto problem = [&](ProblemKind kind) {
        return failure(member_problem(kind, "program", shown(*member)));
    };
    if (!member->is_string()) return problem(ProblemKind::value_not_text);
    const std::string& name = member->get_ref<const std::string&>();
    if (name.empty()) return problem(ProblemKind::empty);
    if (name.find_first_of("/\\") != std::string::npos) return problem(ProblemKind::a_path);
    return name;
}

Result<Trigger> read_condition(const Json& params) {
    const auto member = params.find("condition");
    if (member == params.end()) return failure(member_problem(ProblemKind::missing, "condition"));
    if (!member->is_string())
        return failure(member_problem(ProblemKind::value_not_text, "condition", shown(*member)));
    const ConditionRule* rule = nullptr;
    for (const ConditionRule& each : condition_rules)
        if (*member == each.name) rule = &each;
    if (!rule) {
        std::vector<std::string> names;
        for (const ConditionRule& each : condition_rules) names.push_back(each.name);
        return failure(
            names_problem(ProblemKind::none_of, "condition", shown(*member), std::move(names)));
    }
    ConditionTrigger condition{rule->kind, {}, 0, 0, 0};
    for (const char* key : rule->members) {
        const std::string name = key;
        if (name == "program") {
            Result<std::string> program = read_program(params);
            if (!program) return program.failed();
            condition.program = *program;
            continue;
        }
        const long long greatest = name == "percent" ? 99 : name == "kbps" ? 1'000'000 : 600;
        const Result<long long> number = read_number_member(params, key, 1, greatest, shown);
        if (!number) return number.failed();
        if (name == "percent") condition.percent = static_cast<int>(*number);
        if (name == "kbps") condition.kbps = *number;
        if (name == "minutes") condition.minutes = static_cast<int>(*number);
    }
    for (const auto& [key, value] : params.items()) {
        if (key == "trigger" || key == "condition") continue;
        bool known = false;
        for (const char* own : rule->members) known = known || key == own;
        if (!known)
            return failure(names_problem(ProblemKind::foreign_to_condition, key, "", {rule->name}));
    }
    return Trigger{condition};
}

}  // namespace

Result<Trigger> read_trigger(const Json& params) {
    const Result<std::string> name =
        read_kind_member(params, "trigger", ProblemKind::trigger_parameters_not_an_object, shown);
    if (!name) return name.failed();
    if (*name == "date") return read_date(params);
    if (*name == "cron") return read_calendar(params);
    if (*name == "condition") return read_condition(params);
    return failure(names_problem(ProblemKind::none_of, "trigger", shown(params["trigger"]),
                                 {"date", "cron", "condition"}));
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
