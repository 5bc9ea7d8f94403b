#include "script/condition_check.h"

#include <utility>
#include <vector>

#include "script/script.h"

namespace morvane {
namespace {

Result<std::int64_t> number_in(const std::string& text, const ConditionNumber& field) {
    if (text.empty()) return failure(std::string("请填写") + field.title);
    // Text that is not a whole number lies in no range either.
    const auto number = whole_number(text);
    if (!number || *number < field.low || *number > field.high)
        return failure(std::string(field.title) + "的范围要在" + std::to_string(field.low) + "和" +
                       std::to_string(field.high) + "之间");
    return *number;
}

std::string trimmed(const std::string& text) {
    const char* const blanks = " \t";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The runner compares the name with each process's image name: the file
// name alone, as the task manager shows it.
Result<std::string> program_name(const std::string& text) {
    const std::string name = trimmed(text);
    if (name.empty()) return failure("请填写程序名称（如 ffmpeg.exe）");
    if (name.find_first_of("/\\:") != std::string::npos || name == "." || name == "..")
        return failure("程序名称只写文件名，不带文件夹（如 ffmpeg.exe）");
    for (unsigned char c : name)
        if (c < 0x20 || std::string("<>\"|?*").find(static_cast<char>(c)) != std::string::npos)
            return failure("程序名称中不能有 < > \" | ? * 等文件名不允许的字符");
    return name;
}

}  // namespace

Result<Json> condition_check(const ConditionInput& input) {
    Json params;
    params["trigger"] = "condition";
    params["condition"] = input.condition;
    // The number fields in the order of the page, which is also the order
    // of the members.
    std::vector<std::pair<const std::string*, const ConditionNumber*>> numbers;
    if (input.condition == "program_ended") {
        const Result<std::string> name = program_name(input.program);
        if (!name) return failure(name.error());
        params["program"] = *name;
    } else if (input.condition == "cpu_idle") {
        numbers = {{&input.percent, &condition_percent}, {&input.minutes, &condition_minutes}};
    } else if (input.condition == "network_idle") {
        numbers = {{&input.kbps, &condition_kbps}, {&input.minutes, &condition_minutes}};
    } else if (input.condition == "user_away") {
        numbers = {{&input.minutes, &condition_minutes}};
    } else {
        return failure("请选择一个条件");
    }
    for (const auto& [text, field] : numbers) {
        const Result<std::int64_t> number = number_in(*text, *field);
        if (!number) return failure(number.error());
        params[field->key] = *number;
    }
    return params;
}

void to_json(Json& json, const ConditionInput& input) {
    json = {{"condition", input.condition},
            {"program", input.program},
            {"percent", input.percent},
            {"kbps", input.kbps},
            {"minutes", input.minutes}};
}

void from_json(const Json& json, ConditionInput& input) {
    input.condition = json.at("condition").get<std::string>();
    input.program = json.at("program").get<std::string>();
    input.percent = json.at("percent").get<std::string>();
    input.kbps = json.at("kbps").get<std::string>();
    input.minutes = json.at("minutes").get<std::string>();
}

}  // namespace morvane
