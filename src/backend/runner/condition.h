#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "backend/platform/platform.h"
#include "backend/runner/clock.h"
#include "core/condition_state.h"
#include "core/trigger.h"

namespace morvane {

// One look at what a condition watches: only the reading its kind needs is
// set, and none when the system could not say.
struct ConditionSample {
    std::optional<bool> program_running;
    std::optional<platform::CpuTimes> cpu;
    std::optional<platform::NetworkBytes> network;
    std::optional<std::chrono::milliseconds> input_idle;
};

// What condition durations are measured on: the time since the system
// started, sleep included (Clock::since_boot). Setting the clock moves it
// not at all, so a clock set forward counts nothing as held, and a sleep is
// a gap between samples.
using BootTime = std::chrono::milliseconds;

// Takes the readings of condition tasks, each kind on a thread of its own;
// tests give tables of them instead. Each says none when the system could
// not say.
class ConditionSampler {
  public:
    virtual ~ConditionSampler() = default;
    // Whether each of `programs` runs: one look at the process list for all.
    virtual std::optional<std::vector<bool>> programs_running(
        const std::vector<std::string>& programs) = 0;
    virtual std::optional<platform::CpuTimes> cpu_times() = 0;
    virtual std::optional<platform::NetworkBytes> network_bytes() = 0;
    virtual std::optional<std::chrono::milliseconds> input_idle() = 0;
};

// Reads the system through the platform layer, and finds programs by
// programs_running: this user's processes, by their program's name or, for
// a script, by the script's.
class SystemConditionSampler : public ConditionSampler {
  public:
    std::optional<std::vector<bool>> programs_running(
        const std::vector<std::string>& programs) override;
    std::optional<platform::CpuTimes> cpu_times() override;
    std::optional<platform::NetworkBytes> network_bytes() override;
    std::optional<std::chrono::milliseconds> input_idle() override;
};

// How often a condition task's machine is looked at: often enough that a
// program's end is seen within seconds, seldom enough that the runner costs
// nothing while it waits.
inline constexpr std::chrono::seconds condition_sample_interval{2};
// How long no process of a program's name must run before it counts as ended.
inline constexpr std::chrono::seconds program_gone_for{10};
// Two samples further apart than this, on the boot time (the machine slept,
// the runner was stopped, a reading was stuck), say nothing of the time
// between: what was being counted starts again from the later one.
inline constexpr std::chrono::seconds longest_sample_gap{30};

// Whether one condition holds long enough, from its samples in the order
// taken, each with the moment it was taken.
//
// "program_ended": met once no process of the name has been seen for
// program_gone_for, counted from the first sample that found none after one
// that found one; a program not seen yet must first be seen.
// "cpu_idle": met once every interval between samples for `minutes` had the
// processor busy less than `percent`. "network_idle": the same with fewer
// than `kbps` KB/s (1,024 bytes) received and fewer sent. One interval at or
// above the bound starts the count again. "user_away": met once the system
// says no input came for `minutes`; an input starts its count again.
class ConditionWatch {
  public:
    explicit ConditionWatch(ConditionTrigger condition);

    // Takes the sample taken at `at`; true when the condition is met now.
    bool take(BootTime at, const ConditionSample& sample);

    // Where the condition stands after the samples so far.
    ConditionState state() const;
    // Whether the last sample had the reading this condition needs.
    bool last_read() const { return last_read_; }

    const ConditionTrigger& condition() const { return condition_; }

  private:
    std::chrono::milliseconds needed() const;
    // Counts one interval of an idle condition: below its bound or not.
    void interval(bool below);

    ConditionTrigger condition_;
    ConditionState::Phase phase_;
    std::optional<BootTime> last_at_;
    std::optional<platform::CpuTimes> last_cpu_;
    std::optional<platform::NetworkBytes> last_network_;
    // Since when the condition has held without a break.
    std::optional<BootTime> held_since_;
    std::chrono::milliseconds held_{0};
    long long value_ = 0;
    bool last_read_ = false;
};

// A task's state line in the status file is written again at once when its
// phase changes (a program seen, gone, back), else at most this often: a
// reader needs no newer count, and the file is not rewritten every sample.
inline constexpr std::chrono::seconds state_line_interval{10};

// Whether the state `now`, at `at`, is written, when `written` was last, at
// `written_at`.
bool state_line_due(const std::optional<ConditionState>& written, Clock::TimePoint written_at,
                    const ConditionState& now, Clock::TimePoint at);

}  // namespace morvane
