#include "backend/platform/platform.h"

namespace morvane::platform {

const Way& on_this_system(const SystemAction& action) { return action.posix; }

// Linux's actions are command lines (`systemctl suspend`, `systemctl
// hibernate`); whether the machine can is systemd's to say when asked, and
// a refusal is that command's failure. So every state is allowed here.
Status can_enter(PowerState) { return {}; }

Status enter(PowerState state) {
    return run_command({"systemctl", {state == PowerState::sleep ? "suspend" : "hibernate"}});
}

}  // namespace morvane::platform
