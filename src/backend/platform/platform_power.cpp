#include <variant>

#include "backend/platform/platform.h"
#include "core/machine_words.h"

namespace morvane::platform {

// Modern Standby has no S3 and still sleeps: enter() sends such a machine to
// standby its own way.
Status power_check(PowerState state, const PowerCapabilities& capabilities) {
    if (state == PowerState::sleep) {
        if (capabilities.s3 || capabilities.aoac) return {};
        return {1, machine_words::no_sleep};
    }
    if (!capabilities.s4) return {1, machine_words::no_hibernation};
    if (!capabilities.hiber_file) return {1, machine_words::hibernation_off};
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
