#include <gtest/gtest.h>

#include "core/action_params.h"

namespace {

using morvane::Json;

// One action's parameters as a record holds them, and what reading them
// gives: the parameters as stored again ("read" cases), or the error.
struct ActionCase {
    const char* name;
    const char* tab;
    std::string params;
    std::string read;
};

std::string read(const ActionCase& c) {
    const auto result = morvane::read_action(c.tab, Json::parse(c.params));
    return result ? "stored " + morvane::action_json(*result).dump() : result.error();
}

class ReadAction : public testing::TestWithParam<ActionCase> {};

TEST_P(ReadAction, EachFieldGoodAndBad) { EXPECT_EQ(read(GetParam()), GetParam().read); }

const char* const run_base = R"("action": "run", "program": "C:\\Tools\\backup.cmd")";

std::string run_with(const char* rest) { return std::string("{") + run_base + ", " + rest + "}"; }

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadAction,
    testing::Values(
        ActionCase{"power_takes_nothing", "关机", R"({"anything": 1})", "stored {}"},
        ActionCase{"lock", "自定义", R"({"action": "lock"})", R"(stored {"action":"lock"})"},
        ActionCase{"sign_out", "自定义", R"({"action": "sign_out"})",
                   R"(stored {"action":"sign_out"})"},
        ActionCase{"screen_off", "自定义", R"({"action": "screen_off"})",
                   R"(stored {"action":"screen_off"})"},
        ActionCase{"not_object", "自定义", R"([])", "the action parameters are not an object"},
        ActionCase{"action_missing", "自定义", R"({})", "\"action\" is missing"},
        ActionCase{"action_not_text", "自定义", R"({"action": 1})", "\"action\" 1 is not text"},
        ActionCase{"action_unknown", "自定义", R"({"action": "reboot"})",
                   "\"action\" \"reboot\" is none of \"lock\", \"sign_out\", \"screen_off\", "
                   "\"run\""},
        ActionCase{"wake_on_custom_tab", "自定义", R"({"action": "wake"})",
                   "\"action\" \"wake\" is none of \"lock\", \"sign_out\", \"screen_off\", "
                   "\"run\""},
        ActionCase{"lock_foreign_member", "自定义", R"({"action": "lock", "program": "x"})",
                   "\"program\" is not a member of a \"lock\" action"},
        ActionCase{
            "run", "自定义",
            R"({"action": "run", "program": "C:\\Tools\\backup.cmd",
                       "arguments": "/full \"D:\\My Files\"", "folder": ""})",
            R"(stored {"action":"run","program":"C:\\Tools\\backup.cmd","arguments":"/full \"D:\\My Files\"","folder":""})"},
        ActionCase{
            "run_posix_path_and_folder", "自定义",
            R"({"action": "run", "program": "/usr/bin/env", "arguments": "",
                       "folder": "/tmp"})",
            R"(stored {"action":"run","program":"/usr/bin/env","arguments":"","folder":"/tmp"})"},
        ActionCase{
            "run_network_path", "自定义",
            R"({"action": "run", "program": "\\\\server\\share\\a.exe",
                       "arguments": "", "folder": "D:/work"})",
            R"(stored {"action":"run","program":"\\\\server\\share\\a.exe","arguments":"","folder":"D:/work"})"},
        ActionCase{"program_missing", "自定义",
                   R"({"action": "run", "arguments": "", "folder": ""})", "\"program\" is missing"},
        ActionCase{"program_not_text", "自定义",
                   R"({"action": "run", "program": 3, "arguments": "", "folder": ""})",
                   "\"program\" 3 is not text"},
        ActionCase{"program_empty", "自定义",
                   R"({"action": "run", "program": "", "arguments": "", "folder": ""})",
                   "\"program\" \"\" is empty"},
        ActionCase{"program_bare_name", "自定义",
                   R"({"action": "run", "program": "backup.cmd", "arguments": "", "folder": ""})",
                   "\"program\" \"backup.cmd\" is not a full path"},
        ActionCase{"program_relative", "自定义",
                   R"({"action": "run", "program": "C:backup.cmd", "arguments": "", "folder": ""})",
                   "\"program\" \"C:backup.cmd\" is not a full path"},
        ActionCase{"arguments_missing", "自定义", run_with(R"("folder": "")"),
                   "\"arguments\" is missing"},
        ActionCase{"arguments_not_text", "自定义",
                   run_with(R"("arguments": ["/full"], "folder": "")"),
                   "\"arguments\" [\"/full\"] is not text"},
        ActionCase{"folder_missing", "自定义", run_with(R"("arguments": "")"),
                   "\"folder\" is missing"},
        ActionCase{"folder_not_text", "自定义", run_with(R"("arguments": "", "folder": null)"),
                   "\"folder\" null is not text"},
        ActionCase{"folder_relative", "自定义", run_with(R"("arguments": "", "folder": "work")"),
                   "\"folder\" \"work\" is not a full path"},
        ActionCase{"run_foreign_member", "自定义",
                   run_with(R"("arguments": "", "folder": "", "mac": "x")"),
                   "\"mac\" is not a member of a \"run\" action"},
        ActionCase{
            "wake", "局域网",
            R"({"action": "wake", "mac": "AA:BB:CC:DD:EE:FF", "address": "255.255.255.255",
                       "port": 9})",
            R"(stored {"action":"wake","mac":"AA:BB:CC:DD:EE:FF","address":"255.255.255.255","port":9})"},
        ActionCase{
            "mac_dashes_lower_case", "局域网",
            R"({"action": "wake", "mac": "0a-1b-2c-3d-4e-5f", "address": "pc.lan",
                       "port": 65535})",
            R"(stored {"action":"wake","mac":"0A:1B:2C:3D:4E:5F","address":"pc.lan","port":65535})"},
        ActionCase{
            "mac_colons_lower_case", "局域网",
            R"({"action": "wake", "mac": "aa:bb:cc:dd:ee:ff", "address": "10.0.0.255",
                       "port": 1})",
            R"(stored {"action":"wake","mac":"AA:BB:CC:DD:EE:FF","address":"10.0.0.255","port":1})"},
        ActionCase{"mac_bare_digits", "局域网",
                   R"({"action": "wake", "mac": "aabbccddeeff", "address": "h", "port": 7})",
                   R"(stored {"action":"wake","mac":"AA:BB:CC:DD:EE:FF","address":"h","port":7})"},
        ActionCase{"lock_on_network_tab", "局域网", R"({"action": "lock"})",
                   "\"action\" \"lock\" is none of \"wake\""},
        ActionCase{"mac_missing", "局域网", R"({"action": "wake", "address": "h", "port": 9})",
                   "\"mac\" is missing"},
        ActionCase{"mac_not_text", "局域网",
                   R"({"action": "wake", "mac": 12, "address": "h", "port": 9})",
                   "\"mac\" 12 is not text"},
        ActionCase{"mac_mixed_separators", "局域网",
                   R"({"action": "wake", "mac": "AA:BB-CC:DD:EE:FF", "address": "h", "port": 9})",
                   "\"mac\" \"AA:BB-CC:DD:EE:FF\" is not a MAC address like \"AA:BB:CC:DD:EE:FF\""},
        ActionCase{"mac_not_hex", "局域网",
                   R"({"action": "wake", "mac": "GG:BB:CC:DD:EE:FF", "address": "h", "port": 9})",
                   "\"mac\" \"GG:BB:CC:DD:EE:FF\" is not a MAC address like \"AA:BB:CC:DD:EE:FF\""},
        ActionCase{"mac_short", "局域网",
                   R"({"action": "wake", "mac": "AA:BB:CC:DD:EE", "address": "h", "port": 9})",
                   "\"mac\" \"AA:BB:CC:DD:EE\" is not a MAC address like \"AA:BB:CC:DD:EE:FF\""},
        ActionCase{"mac_dots", "局域网",
                   R"({"action": "wake", "mac": "aabb.ccdd.eeff", "address": "h", "port": 9})",
                   "\"mac\" \"aabb.ccdd.eeff\" is not a MAC address like \"AA:BB:CC:DD:EE:FF\""},
        ActionCase{"address_missing", "局域网",
                   R"({"action": "wake", "mac": "aabbccddeeff", "port": 9})",
                   "\"address\" is missing"},
        ActionCase{"address_not_text", "局域网",
                   R"({"action": "wake", "mac": "aabbccddeeff", "address": 1, "port": 9})",
                   "\"address\" 1 is not text"},
        ActionCase{"address_empty", "局域网",
                   R"({"action": "wake", "mac": "aabbccddeeff", "address": "", "port": 9})",
                   "\"address\" \"\" is empty"},
        ActionCase{"port_missing", "局域网",
                   R"({"action": "wake", "mac": "aabbccddeeff", "address": "h"})",
                   "\"port\" is missing"},
        ActionCase{"port_not_number", "局域网",
                   R"({"action": "wake", "mac": "aabbccddeeff", "address": "h", "port": "9"})",
                   "\"port\" \"9\" is not a number"},
        ActionCase{"port_not_whole", "局域网",
                   R"({"action": "wake", "mac": "aabbccddeeff", "address": "h", "port": 9.5})",
                   "\"port\" 9.5 is not a whole number"},
        ActionCase{"port_zero", "局域网",
                   R"({"action": "wake", "mac": "aabbccddeeff", "address": "h", "port": 0})",
                   "\"port\" 0 is out of range 1-65535"},
        ActionCase{"port_too_large", "局域网",
                   R"({"action": "wake", "mac": "aabbccddeeff", "address": "h", "port": 65536})",
                   "\"port\" 65536 is out of range 1-65535"},
        ActionCase{"port_huge", "局域网",
                   R"({"action": "wake", "mac": "aabbccddeeff", "address": "h",
                       "port": 18446744073709551615})",
                   "\"port\" 18446744073709551615 is out of range 1-65535"},
        ActionCase{"wake_foreign_member", "局域网",
                   R"({"action": "wake", "mac": "aabbccddeeff", "address": "h", "port": 9,
                       "folder": ""})",
                   "\"folder\" is not a member of a \"wake\" action"}),
    [](const testing::TestParamInfo<ActionCase>& info) { return std::string(info.param.name); });

}  // namespace
