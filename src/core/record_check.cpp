#include "core/record_check.h"

namespace morvane {
namespace {

std::string quoted(const char* key) { return std::string("\"") + key + "\""; }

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
        if (member == record.end()) return failure(quoted(pair) + " is missing");
        if (use == RecordUse::shown && !starts_with_a_name(*member))
            return failure(quoted(pair) + " is not a list that starts with a name");
        if (use == RecordUse::run && !name_and_parameters(*member))
            return failure(quoted(pair) + " is not a pair of a text and an object");
    }
    const auto name = record.find("name");
    if (name == record.end()) return failure("\"name\" is missing");
    if (!name->is_string()) return failure("\"name\" is not text");
    const auto is_enable = record.find("is_enable");
    if (is_enable == record.end()) return failure("\"is_enable\" is missing");
    if (!is_enable->is_boolean()) return failure("\"is_enable\" is neither true nor false");
    return {};
}

}  // namespace morvane
