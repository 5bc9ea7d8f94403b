#include <variant>

#include "backend/platform/platform.h"

namespace morvane::platform {

// Modern Standby has no S3 and still sleeps: enter() sends such a machine to
// standby its own way.
Status power_check(PowerState state, const PowerCapabilities& capabilities) {
    if (state == PowerState::sleep) {
        if (capabilities.s3 || capabilities.aoac) return {};
        return {1, "本机不支持睡眠（既没有 S3 睡眠，也没有现代待机）"};
    }
    if (!capabilities.s4) return {1, "本机不支持休眠"};
    if (!capabilities.hiber_file)
        return {1, "本机未启用休眠（管理员可运行 powercfg /hibernate on）"};
    return {};
}

Status check(const Way& way) {
    if (const PowerState* state = std::get_if<PowerState>(&way)) return can_enter(*state);
    return {};
}

Status carry_out(const Way& way) {
    if (const Command* command = std::get_if<Command>(&way)) return run_command(*command);
    return enter(std::get<PowerState>(way));
}

}  // namespace morvane::platform
