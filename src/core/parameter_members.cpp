#include "core/parameter_members.h"

#include <cstdint>

namespace morvane {

Result<std::string> read_kind_member(const Json& params, const char* key, ProblemKind not_an_object,
                                     std::string (*shown)(const Json& value)) {
    if (!params.is_object()) return failure(member_problem(not_an_object, ""));
    const auto kind = params.find(key);
    if (kind == params.end()) return failure(member_problem(ProblemKind::missing, key));
    if (!kind->is_string())
        return failure(member_problem(ProblemKind::value_not_text, key, shown(*kind)));
    return kind->get<std::string>();
}

Result<long long> read_number_member(const Json& params, const char* key, long long least,
                                     long long greatest, std::string (*shown)(const Json& value)) {
    const auto member = params.find(key);
    if (member == params.end()) return failure(member_problem(ProblemKind::missing, key));
    const auto problem = [&](ProblemKind kind) {
        return failure(member_problem(kind, key, shown(*member)));
    };
    if (!member->is_number()) return problem(ProblemKind::not_a_number);
    if (!member->is_number_integer()) return problem(ProblemKind::not_whole);
    const bool in_range =
        member->is_number_unsigned()
            ? member->get<std::uint64_t>() <= std::uint64_t(greatest) &&
                  member->get<std::uint64_t>() >= std::uint64_t(least)
            : member->get<std::int64_t>() >= least && member->get<std::int64_t>() <= greatest;
    if (!in_range) return failure(out_of_range(key, shown(*member), least, greatest));
    return member->get<long long>();
}

}  // namespace morvane
