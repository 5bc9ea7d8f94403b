#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/result.h"
#include "core/task_file.h"

namespace morvane {

// The 自定义 tab's choices that take no input.
enum class SessionAction { lock, sign_out, screen_off };

// "运行程序": a program by its full path, its arguments as one command line
// (split by the Windows rules on both systems) and the folder it starts in
// (empty: the program's own).
struct RunProgram {
    std::string program;
    std::string arguments;
    std::string folder;
};

// "网络唤醒": the magic packet for `mac`, sent to address:port over UDP.
struct WakeOnLan {
    std::array<std::uint8_t, 6> mac{};
    std::string address;
    int port = 9;
};

// No parameters: an action of the machine's power, which takes none.
struct NoParameters {};

using ActionParameters = std::variant<NoParameters, SessionAction, RunProgram, WakeOnLan>;

// The two tabs whose parameters choose what is done.
inline constexpr const char* custom_tab = "自定义";
inline constexpr const char* network_tab = "局域网";

// Reads an action's parameters ("act" element 1) for the tab `tab` names.
// "自定义" needs "action", one of "lock", "sign_out", "screen_off" (nothing
// else) or "run" with "program" (a full path), "arguments" (text) and
// "folder" (empty or a full path); "局域网" needs "action" "wake" with "mac"
// (six bytes written AA:BB:CC:DD:EE:FF, AA-BB-..., or as twelve hex digits),
// "address" (not empty) and "port" (1-65535). Any other tab takes no
// parameters and ignores them. Errors name the member and the problem, in the
// words of the trigger reader.
Result<ActionParameters> read_action(const std::string& tab, const Json& params);

// The MAC address in any of the accepted spellings, as six bytes.
std::optional<std::array<std::uint8_t, 6>> parse_mac(const std::string& text);

// "AA:BB:CC:DD:EE:FF", as the record stores it.
std::string mac_text(const std::array<std::uint8_t, 6>& mac);

// The parameters as the record stores them: the MAC normalized.
Json action_json(const ActionParameters& parameters);

// The Wake-on-LAN packet: six bytes 0xFF, then the MAC sixteen times (102
// bytes).
std::vector<unsigned char> magic_packet(const std::array<std::uint8_t, 6>& mac);

// Whether `path` is a full path on either system: "/..." or "C:\..." (or
// "C:/..."), or a network path "\\server\...".
bool is_full_path(const std::string& path);

}  // namespace morvane
