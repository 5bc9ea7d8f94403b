#include "core/action_params.h"

#include <cstdio>
#include <initializer_list>

#include "core/hex_digit.h"
#include "core/parameter_members.h"

namespace morvane {
namespace {

std::string shown(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

struct ActionRule {
    const char* tab;
    const char* name;
    // Its members besides "action", in record order.
    std::initializer_list<const char*> members;
};

const ActionRule action_rules[] = {
    {custom_tab, "lock", {}},
    {custom_tab, "sign_out", {}},
    {custom_tab, "screen_off", {}},
    {custom_tab, "run", {"program", "arguments", "folder"}},
    {network_tab, "wake", {"mac", "address", "port"}},
};

Result<std::string> read_text(const Json& params, const char* key) {
    const auto member = params.find(key);
    if (member == params.end()) return failure(member_problem(ProblemKind::missing, key));
    if (!member->is_string())
        return failure(member_problem(ProblemKind::value_not_text, key, shown(*member)));
    return member->get<std::string>();
}

Result<ActionParameters> read_run(const Json& params) {
    RunProgram run;
    Result<std::string> program = read_text(params, "program");
    if (!program) return program.failed();
    if (program->empty()) return failure(member_problem(ProblemKind::empty, "program"));
    if (!is_full_path(*program))
        return failure(
            member_problem(ProblemKind::not_a_full_path, "program", shown(params["program"])));
    Result<std::string> arguments = read_text(params, "arguments");
    if (!arguments) return arguments.failed();
    Result<std::string> folder = read_text(params, "folder");
    if (!folder) return folder.failed();
    if (!folder->empty() && !is_full_path(*folder))
        return failure(
            member_problem(ProblemKind::not_a_full_path, "folder", shown(params["folder"])));
    return ActionParameters{RunProgram{*program, *arguments, *folder}};
}

Result<ActionParameters> read_wake(const Json& params) {
    WakeOnLan wake;
    Result<std::string> mac = read_text(params, "mac");
    if (!mac) return mac.failed();
    const auto bytes = parse_mac(*mac);
    if (!bytes) return failure(member_problem(ProblemKind::not_a_mac, "mac", shown(params["mac"])));
    wake.mac = *bytes;
    Result<std::string> address = read_text(params, "address");
    if (!address) return address.failed();
    if (address->empty()) return failure(member_problem(ProblemKind::empty, "address"));
    wake.address = *address;
    const Result<long long> port = read_number_member(params, "port", 1, 65535, shown);
    if (!port) return port.failed();
    wake.port = static_cast<int>(*port);
    return ActionParameters{wake};
}

}  // namespace

bool is_full_path(const std::string& path) {
    if (path.size() >= 1 && path[0] == '/') return true;
    if (path.size() >= 3 && path.compare(0, 2, "\\\\") == 0) return true;
    const bool letter = path.size() >= 3 &&
                        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    return letter && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

std::optional<std::array<std::uint8_t, 6>> parse_mac(const std::string& text) {
    // Twelve digits, or six pairs with one separator throughout.
    std::string digits;
    if (text.size() == 12) {
        digits = text;
    } else if (text.size() == 17 && (text[2] == ':' || text[2] == '-')) {
        for (size_t i = 0; i < text.size(); ++i) {
            if (i % 3 == 2) {
                if (text[i] != text[2]) return std::nullopt;
            } else {
                digits += text[i];
            }
        }
    } else {
        return std::nullopt;
    }
    std::array<std::uint8_t, 6> mac{};
    for (size_t i = 0; i < 6; ++i) {
        const int high = hex_digit(digits[2 * i]), low = hex_digit(digits[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        mac[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return mac;
}

std::string mac_text(const std::array<std::uint8_t, 6>& mac) {
    char text[18];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2],
                  mac[3], mac[4], mac[5]);
    return text;
}

Result<ActionParameters> read_action(const std::string& tab, const Json& params) {
    if (tab != custom_tab && tab != network_tab) return ActionParameters{NoParameters{}};
    const Result<std::string> kind =
        read_kind_member(params, "action", ProblemKind::action_parameters_not_an_object, shown);
    if (!kind) return kind.failed();
    const ActionRule* rule = nullptr;
    std::vector<std::string> names;
    for (const ActionRule& each : action_rules) {
        if (tab != each.tab) continue;
        names.push_back(each.name);
        if (*kind == each.name) rule = &each;
    }
    if (!rule)
        return failure(names_problem(ProblemKind::none_of, "action", shown(params["action"]),
                                     std::move(names)));
    for (const auto& [key, value] : params.items()) {
        if (key == "action") continue;
        bool known = false;
        for (const char* own : rule->members) known = known || key == own;
        if (!known)
            return failure(names_problem(ProblemKind::foreign_to_action, key, "", {rule->name}));
    }
    const std::string name = rule->name;
    if (name == "lock") return ActionParameters{SessionAction::lock};
    if (name == "sign_out") return ActionParameters{SessionAction::sign_out};
    if (name == "screen_off") return ActionParameters{SessionAction::screen_off};
    if (name == "run") return read_run(params);
    return read_wake(params);
}

std::vector<unsigned char> magic_packet(const std::array<std::uint8_t, 6>& mac) {
    std::vector<unsigned char> packet(6, 0xFF);
    for (int i = 0; i < 16; ++i) packet.insert(packet.end(), mac.begin(), mac.end());
    return packet;
}

Json action_json(const ActionParameters& parameters) {
    if (const auto* session = std::get_if<SessionAction>(&parameters)) {
        const char* names[] = {"lock", "sign_out", "screen_off"};
        return {{"action", names[static_cast<int>(*session)]}};
    }
    if (const auto* run = std::get_if<RunProgram>(&parameters))
        return {{"action", "run"},
                {"program", run->program},
                {"arguments", run->arguments},
                {"folder", run->folder}};
    if (const auto* wake = std::get_if<WakeOnLan>(&parameters))
        return {{"action", "wake"},
                {"mac", mac_text(wake->mac)},
                {"address", wake->address},
                {"port", wake->port}};
    return Json::object();
}

}  // namespace morvane
