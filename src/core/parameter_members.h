#pragma once

#include <string>

#include "core/result.h"
#include "core/task_file.h"

namespace morvane {

// The member that names the kind of a trigger's or an action's parameters
// ("trigger", "action"), as text; the parameters must be an object, or the
// problem is `not_an_object`.
Result<std::string> read_kind_member(const Json& params, const char* key, ProblemKind not_an_object,
                                     std::string (*shown)(const Json& value));

// A number member of a trigger's or an action's parameters: a JSON integer
// from `least` to `greatest`, or the problem that names the member and its
// value as `shown` writes it (each reader keeps its own way of showing one).
Result<long long> read_number_member(const Json& params, const char* key, long long least,
                                     long long greatest, std::string (*shown)(const Json& value));

}  // namespace morvane
