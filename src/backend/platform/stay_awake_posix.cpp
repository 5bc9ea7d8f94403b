#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "backend/platform/stay_awake.h"
#include "core/machine_words.h"

namespace morvane::platform {
namespace {

// The helper that takes logind's inhibitor. The runner is one static file,
// and libsystemd, whose sd-bus speaks to logind, comes only as a shared
// library: the helper links it, and only while a task waits is it running.
constexpr const char* helper_stem = "drennet-awake";
// The helper's own call carries a limit of 5 s; this one is for a helper
// that hangs before it.
constexpr std::chrono::seconds answer_limit{15};

}  // namespace

// The helper holds the inhibitor while it runs; ending it, as the piped
// process does when it goes, releases the hold at once, since the system
// closes the helper's descriptor.
struct StayAwake::Handles {
    std::unique_ptr<PipedProcess> helper;
};

StayAwake::StayAwake() : handles_(std::make_unique<Handles>()) {}

StayAwake::~StayAwake() { release(); }

bool StayAwake::held() const { return handles_->helper != nullptr; }

Status StayAwake::hold(const std::string& why) {
    if (held()) return {};
    const std::optional<std::string> program = own_helper_program(helper_stem);
    if (!program) return {1, machine_words::helper_missing + std::string(helper_stem)};
    // The bus is the only thing it needs of this process's environment.
    auto helper = std::make_unique<PipedProcess>(Command{*program, {why}},
                                                 environment_of({"DBUS_SYSTEM_BUS_ADDRESS"}));
    if (!helper->status().ok()) return helper->status();
    // Its first line: "held", or why it could not.
    const auto answer = helper->read_line(std::chrono::steady_clock::now() + answer_limit);
    if (answer && *answer == "held") {
        handles_->helper = std::move(helper);
        return {};
    }
    return {1, answer ? *answer : machine_words::helper_silent};
}

void StayAwake::release() { handles_->helper.reset(); }

Status keep_full_speed() { return {}; }

}  // namespace morvane::platform
