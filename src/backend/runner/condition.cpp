#include "backend/runner/condition.h"

#include <algorithm>

#include "backend/platform/program_lookup.h"

namespace morvane {

std::optional<std::vector<bool>> SystemConditionSampler::programs_running(
    const std::vector<std::string>& programs) {
    return morvane::programs_running(programs);
}

std::optional<platform::CpuTimes> SystemConditionSampler::cpu_times() {
    return platform::cpu_times();
}

std::optional<platform::NetworkBytes> SystemConditionSampler::network_bytes() {
    return platform::network_bytes();
}

std::optional<std::chrono::milliseconds> SystemConditionSampler::input_idle() {
    return platform::input_idle();
}

ConditionWatch::ConditionWatch(ConditionTrigger condition)
    : condition_(std::move(condition)),
      phase_(condition_.kind == ConditionKind::program_ended ? ConditionState::Phase::not_seen
                                                             : ConditionState::Phase::measuring) {}

std::chrono::milliseconds ConditionWatch::needed() const {
    if (condition_.kind == ConditionKind::program_ended) return program_gone_for;
    return std::chrono::minutes(condition_.minutes);
}

void ConditionWatch::interval(bool below) {
    if (!below)
        held_since_.reset();
    else if (!held_since_)
        held_since_ = last_at_;
}

bool ConditionWatch::take(BootTime at, const ConditionSample& sample) {
    using Phase = ConditionState::Phase;
    // A sample without its reading tells nothing: many in a row make a gap.
    const bool read = condition_.kind == ConditionKind::program_ended  ? !!sample.program_running
                      : condition_.kind == ConditionKind::cpu_idle     ? !!sample.cpu
                      : condition_.kind == ConditionKind::network_idle ? !!sample.network
                                                                       : !!sample.input_idle;
    last_read_ = read;
    if (!read) return false;
    // Without a usable earlier sample there is no interval to judge, and
    // what was held before a gap is not known to have held through it.
    const bool gap = !last_at_ || at < *last_at_ || at - *last_at_ > longest_sample_gap;
    // Two samples at one moment hold no interval to measure.
    const bool interval_taken = !gap && at > *last_at_;
    if (gap && last_at_) held_since_.reset();
    switch (condition_.kind) {
        case ConditionKind::program_ended:
            if (*sample.program_running) {
                phase_ = Phase::running;
                held_since_.reset();
            } else if (phase_ == Phase::running) {
                phase_ = Phase::ended;
                held_since_ = at;
            } else if (phase_ == Phase::ended && !held_since_) {
                held_since_ = at;
            }
            break;
        case ConditionKind::cpu_idle: {
            const platform::CpuTimes now = *sample.cpu;
            if (interval_taken && last_cpu_ && now.total > last_cpu_->total &&
                now.idle >= last_cpu_->idle) {
                const unsigned long long total = now.total - last_cpu_->total;
                const unsigned long long idle = std::min(now.idle - last_cpu_->idle, total);
                const unsigned long long busy = total - idle;
                value_ = static_cast<long long>(busy * 100 / total);
                interval(busy * 100 < static_cast<unsigned long long>(condition_.percent) * total);
            }
            last_cpu_ = now;
            break;
        }
        case ConditionKind::network_idle: {
            const platform::NetworkBytes now = *sample.network;
            // Counts that went down (an interface went away) measure nothing.
            if (interval_taken && last_network_ && now.received >= last_network_->received &&
                now.sent >= last_network_->sent) {
                const auto ms = static_cast<unsigned long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(at - *last_at_).count());
                const unsigned long long most = std::max(now.received - last_network_->received,
                                                         now.sent - last_network_->sent);
                // Bytes per millisecond against KB per second, without a fraction.
                const unsigned long long bound =
                    static_cast<unsigned long long>(condition_.kbps) * 1024 * ms;
                value_ = ms ? static_cast<long long>(most * 1000 / (1024 * ms)) : 0;
                interval(most * 1000 < bound);
            }
            last_network_ = now;
            break;
        }
        case ConditionKind::user_away:
            value_ = sample.input_idle->count() / 1000;
            held_since_ = at - *sample.input_idle;
            break;
    }
    last_at_ = at;
    held_ = held_since_ ? std::chrono::duration_cast<std::chrono::milliseconds>(at - *held_since_)
                        : std::chrono::milliseconds(0);
    return held_since_ && held_ >= needed();
}

ConditionState ConditionWatch::state() const {
    ConditionState state;
    state.kind = condition_.kind;
    state.program = condition_.program;
    state.phase = phase_;
    state.value = value_;
    const auto left = std::max(needed() - held_, std::chrono::milliseconds(0));
    state.seconds_to_go = std::chrono::ceil<std::chrono::seconds>(left).count();
    return state;
}

bool state_line_due(const std::optional<ConditionState>& written, Clock::TimePoint written_at,
                    const ConditionState& now, Clock::TimePoint at) {
    if (!written || written->phase != now.phase) return true;
    if (*written == now) return false;
    return at - written_at >= state_line_interval || at < written_at;
}

}  // namespace morvane
