// The runner's status file and the condition states in its lines, as the
// editor and Save read them from a file anyone who may write the folder may
// have written. Any text reads without a crash or a throw; what reads as a
// status is written again as the same head and lines; any state written
// reads back as itself, and any text read as a state is written as a text
// that reads back as the same state.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "backend/runner/runner_status.h"
#include "core/condition_state.h"
#include "fuzz_check.h"

using morvane::ConditionKind;
using morvane::ConditionState;

namespace {

void check_status_text(const std::string& text) {
    const std::optional<morvane::RunnerStatus> status = morvane::parse_runner_status(text);
    if (!status) return;
    std::string again = morvane::runner_status_head(status->started, status->pid);
    for (const morvane::StatusLine& line : status->lines)
        again += morvane::status_text(line) + '\n';
    const std::optional<morvane::RunnerStatus> reread = morvane::parse_runner_status(again);
    FUZZ_REQUIRE(reread, "written again, no status: " + again);
    FUZZ_REQUIRE(reread->pid == status->pid, "the pid changes: " + again);
    FUZZ_REQUIRE(reread->lines.size() == status->lines.size(), "the lines change: " + again);
    for (std::size_t i = 0; i < status->lines.size(); ++i)
        FUZZ_REQUIRE(
            morvane::status_text(reread->lines[i]) == morvane::status_text(status->lines[i]),
            "line " + std::to_string(i) + " changes: " + again);
    FUZZ_REQUIRE(status->scheduled() <= status->task_lines(), "more scheduled than told");
}

void check_state_text(const std::string& text) {
    const std::optional<ConditionState> state = morvane::parse_condition_state(text);
    if (!state) return;
    const std::string written = morvane::condition_state_text(*state);
    const std::optional<ConditionState> again = morvane::parse_condition_state(written);
    FUZZ_REQUIRE(again && *again == *state, text + " written as " + written);
}

// A state as the runner makes one: a program's name of any bytes but a line
// break, numbers that the reader's 18 digits hold.
void check_state_value(FuzzedDataProvider& in) {
    ConditionState state;
    state.kind = in.PickValueInArray({ConditionKind::program_ended, ConditionKind::cpu_idle,
                                      ConditionKind::network_idle, ConditionKind::user_away});
    constexpr long long most = 999'999'999'999'999'999;
    if (state.kind == ConditionKind::program_ended) {
        state.phase =
            in.PickValueInArray({ConditionState::Phase::not_seen, ConditionState::Phase::running,
                                 ConditionState::Phase::ended});
        if (state.phase == ConditionState::Phase::ended)
            state.seconds_to_go = in.ConsumeIntegralInRange<long long>(0, most);
        state.program = in.ConsumeRandomLengthString(40);
        if (state.program.empty() || state.program.find_first_of("\r\n") != std::string::npos)
            return;
    } else {
        state.phase = ConditionState::Phase::measuring;
        state.value = in.ConsumeIntegralInRange<long long>(0, most);
        state.seconds_to_go = in.ConsumeIntegralInRange<long long>(0, most);
    }
    const std::string written = morvane::condition_state_text(state);
    const std::optional<ConditionState> read = morvane::parse_condition_state(written);
    FUZZ_REQUIRE(read && *read == state, "does not read back: " + written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    switch (in.ConsumeIntegralInRange<int>(0, 2)) {
        case 0:
            check_status_text(in.ConsumeRemainingBytesAsString());
            break;
        case 1:
            check_state_text(in.ConsumeRemainingBytesAsString());
            break;
        default:
            check_state_value(in);
            break;
    }
    return 0;
}
