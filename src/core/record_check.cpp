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

std::string record_problem(const TaskRecord& record, RecordUse use) {
    for (const char* pair : {"act", "fac"}) {
        const auto member = record.find(pair);
        if (member == record.end()) return quoted(pair) + " is missing";
        if (use == RecordUse::shown && !starts_with_a_name(*member))
            return quoted(pair) + " is not a list that starts with a name";
        if (use == RecordUse::run && !name_and_parameters(*member))
            return quoted(pair) + " is not a pair of a text and an object";
    }
    const auto name = record.find("name");
    if (name == record.end()) return "\"name\" is missing";
    if (!name->is_string()) return "\"name\" is not text";
    const auto is_enable = record.find("is_enable");
    if (is_enable == record.end()) return "\"is_enable\" is missing";
    if (!is_enable->is_boolean()) return "\"is_enable\" is neither true nor false";
    return {};
}

}  // namespace morvane
