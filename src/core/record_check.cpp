#include "core/record_check.h"

namespace morvane {
namespace {

bool starts_with_a_name(const Json& member) {
    return member.is_array() && !member.empty() && member[0].is_string();
}

bool name_and_parameters(const Json& member) {
    return member.is_array() && member.size() == 2 && member[0].is_string() &&
           member[1].is_object();
}

}  // namespace

Result<void> check_record(const TaskRecord& record, RecordUse use) {
    for (const char* pair : {"act", "fac"}) {
        const auto member = record.find(pair);
        if (member == record.end()) return failure(member_problem(ProblemKind::missing, pair));
        if (use == RecordUse::shown && !starts_with_a_name(*member))
            return failure(member_problem(ProblemKind::not_a_named_list, pair));
        if (use == RecordUse::run && !name_and_parameters(*member))
            return failure(member_problem(ProblemKind::not_a_pair, pair));
    }
    const auto name = record.find("name");
    if (name == record.end()) return failure(member_problem(ProblemKind::missing, "name"));
    if (!name->is_string()) return failure(member_problem(ProblemKind::not_text, "name"));
    const auto is_enable = record.find("is_enable");
    if (is_enable == record.end())
        return failure(member_problem(ProblemKind::missing, "is_enable"));
    if (!is_enable->is_boolean())
        return failure(member_problem(ProblemKind::not_a_boolean, "is_enable"));
    return {};
}

}  // namespace morvane
