// Each condition judged from tables of samples over time, as the runner
// takes them every two seconds.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "backend/runner/condition.h"

using namespace std::chrono_literals;
using morvane::ConditionKind;
using morvane::ConditionSample;
using morvane::ConditionTrigger;
using morvane::ConditionWatch;
using TimePoint = morvane::Clock::TimePoint;

namespace {

// No reading; for the network also counts that went back to zero, as when
// an interface goes away.
constexpr long long none = -1;
constexpr long long counts_reset = -2;

// `count` samples, each `every` after the one before. What `value` is
// depends on the condition: whether the program runs (1 or 0); the busy
// percent or the KB/s received (and `sent` KB/s sent) over the interval
// that ends with each sample, the first sample of all being only where the
// counts start; the idle seconds at the first of the samples, growing with
// the time from there.
struct Segment {
    int count;
    long long value;
    std::chrono::milliseconds every = 2s;
    long long sent = 0;
};

struct Case {
    const char* name;
    ConditionTrigger condition;
    std::vector<Segment> segments;
    // The first sample at which the condition is met; none: never.
    std::optional<int> met_at;
    // condition_state_text after the last sample.
    const char* state;
};

ConditionTrigger program(const char* name) {
    return {ConditionKind::program_ended, name, 0, 0, 0};
}
ConditionTrigger cpu_below(int percent, int minutes) {
    return {ConditionKind::cpu_idle, {}, percent, 0, minutes};
}
ConditionTrigger network_below(long long kbps, int minutes) {
    return {ConditionKind::network_idle, {}, 0, kbps, minutes};
}
ConditionTrigger away(int minutes) { return {ConditionKind::user_away, {}, 0, 0, minutes}; }

// Turns the segments into samples with their moments and feeds them in.
struct Fed {
    std::optional<int> met_at;
    std::string state;
};

Fed feed(const Case& c) {
    ConditionWatch watch(c.condition);
    morvane::BootTime at = std::chrono::hours(1);
    morvane::platform::CpuTimes cpu;
    morvane::platform::NetworkBytes network;
    Fed fed;
    int index = 0;
    bool first = true;
    for (const Segment& segment : c.segments) {
        for (int i = 0; i < segment.count; ++i, ++index) {
            if (!first) at += segment.every;
            const long long ms = segment.every.count();
            ConditionSample sample;
            switch (c.condition.kind) {
                case ConditionKind::program_ended:
                    if (segment.value != none) sample.program_running = segment.value == 1;
                    break;
                case ConditionKind::cpu_idle:
                    if (segment.value == none) break;
                    if (!first) {
                        // A thousand ticks per interval, busy for the share given.
                        cpu.total += 1000;
                        cpu.idle += 1000 - 10 * static_cast<unsigned long long>(segment.value);
                    }
                    sample.cpu = cpu;
                    break;
                case ConditionKind::network_idle:
                    if (segment.value == none) break;
                    if (segment.value == counts_reset) {
                        network = {};
                    } else if (!first) {
                        network.received += segment.value * 1024 * ms / 1000;
                        network.sent += segment.sent * 1024 * ms / 1000;
                    }
                    sample.network = network;
                    break;
                case ConditionKind::user_away:
                    if (segment.value == none) break;
                    sample.input_idle =
                        std::chrono::milliseconds(segment.value * 1000) + i * segment.every;
                    break;
            }
            first = false;
            if (watch.take(at, sample) && !fed.met_at) fed.met_at = index;
        }
    }
    fed.state = morvane::condition_state_text(watch.state());
    return fed;
}

void check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        const Fed fed = feed(c);
        EXPECT_EQ(fed.met_at, c.met_at) << c.name;
        EXPECT_EQ(fed.state, c.state) << c.name;
    }
}

TEST(ConditionWatch, ProgramEndedTenSecondsAfterTheLastProcessWasSeen) {
    check({
        {"running, then gone for ten seconds", program("ffmpeg.exe"), {{5, 1}, {10, 0}}, 10,
         "program ffmpeg.exe ended, 0 s to go"},
        {"gone for eight seconds only", program("ffmpeg.exe"), {{5, 1}, {5, 0}}, std::nullopt,
         "program ffmpeg.exe ended, 2 s to go"},
        {"never seen", program("ffmpeg.exe"), {{30, 0}}, std::nullopt,
         "program ffmpeg.exe not seen"},
        {"seen only after the start", program("ffmpeg.exe"), {{5, 0}, {3, 1}, {10, 0}}, 13,
         "program ffmpeg.exe ended, 0 s to go"},
        {"still running", program("ffmpeg.exe"), {{30, 1}}, std::nullopt,
         "program ffmpeg.exe running"},
        {"back for one sample: the count starts again", program("ffmpeg.exe"),
         {{3, 1}, {3, 0}, {1, 1}, {10, 0}}, 12, "program ffmpeg.exe ended, 0 s to go"},
        {"a few samples without a reading", program("ffmpeg.exe"),
         {{3, 1}, {2, 0}, {3, none}, {10, 0}}, 8, "program ffmpeg.exe ended, 0 s to go"},
        {"no reading for longer than a gap", program("ffmpeg.exe"),
         {{3, 1}, {2, 0}, {20, none}, {10, 0}}, 30, "program ffmpeg.exe ended, 0 s to go"},
        {"a sleep after the end counts nothing", program("ffmpeg.exe"),
         {{3, 1}, {2, 0}, {1, 0, 3600s}, {2, 0}}, std::nullopt,
         "program ffmpeg.exe ended, 6 s to go"},
        {"a sample before the last", program("ffmpeg.exe"), {{3, 1}, {4, 0}, {1, 0, -1h}},
         std::nullopt, "program ffmpeg.exe ended, 10 s to go"},
    });
}

TEST(ConditionWatch, CpuIdleWhenEveryIntervalIsBelowTheBoundForTheMinutes) {
    check({
        {"5 % for a minute", cpu_below(10, 1), {{41, 5}}, 30, "cpu 5 %, 0 s to go"},
        {"9 % for a minute", cpu_below(10, 1), {{41, 9}}, 30, "cpu 9 %, 0 s to go"},
        {"at the bound is not below it", cpu_below(10, 1), {{41, 10}}, std::nullopt,
         "cpu 10 %, 60 s to go"},
        {"busy", cpu_below(10, 1), {{41, 80}}, std::nullopt, "cpu 80 %, 60 s to go"},
        {"a minute less two seconds", cpu_below(10, 1), {{30, 5}}, std::nullopt,
         "cpu 5 %, 2 s to go"},
        {"one busy interval starts the count again", cpu_below(10, 1),
         {{20, 5}, {1, 80}, {40, 5}}, 50, "cpu 5 %, 0 s to go"},
        {"a sleep counts nothing", cpu_below(10, 1), {{20, 5}, {1, 5, 40s}, {40, 5}}, 50,
         "cpu 5 %, 0 s to go"},
        {"samples six seconds apart", cpu_below(10, 1), {{1, 5}, {20, 5, 6s}}, 10,
         "cpu 5 %, 0 s to go"},
        {"no reading", cpu_below(10, 1), {{41, none}}, std::nullopt, "cpu 0 %, 60 s to go"},
        {"five minutes", cpu_below(50, 5), {{151, 49}}, 150, "cpu 49 %, 0 s to go"},
    });
}

TEST(ConditionWatch, NetworkIdleWhenBothWaysAreBelowTheBoundForTheMinutes) {
    check({
        {"50 KB/s received", network_below(100, 1), {{41, 50}}, 30, "network 50 KB/s, 0 s to go"},
        {"at the bound is not below it", network_below(100, 1), {{41, 100}}, std::nullopt,
         "network 100 KB/s, 60 s to go"},
        {"sending too much", network_below(100, 1), {{41, 0, 2s, 200}}, std::nullopt,
         "network 200 KB/s, 60 s to go"},
        {"both below", network_below(100, 1), {{41, 99, 2s, 99}}, 30,
         "network 99 KB/s, 0 s to go"},
        {"one download spike starts the count again", network_below(100, 1),
         {{20, 1}, {1, 5000}, {40, 1}}, 50, "network 1 KB/s, 0 s to go"},
        {"an interface gone measures nothing and breaks nothing", network_below(100, 1),
         {{10, 50}, {1, counts_reset}, {30, 50}}, 30, "network 50 KB/s, 0 s to go"},
        {"no reading", network_below(100, 1), {{41, none}}, std::nullopt,
         "network 0 KB/s, 60 s to go"},
        {"the widest bound", network_below(1'000'000, 1), {{41, 999'999}}, 30,
         "network 999999 KB/s, 0 s to go"},
    });
}

TEST(ConditionWatch, UserAwayWhenTheSystemSaysNoInputCameForTheMinutes) {
    check({
        {"a minute without input", away(1), {{40, 0}}, 30, "input idle 78 s, 0 s to go"},
        {"away before the start", away(1), {{3, 3600}}, 0, "input idle 3604 s, 0 s to go"},
        {"one key press starts the count again", away(1), {{20, 0}, {40, 0}}, 50,
         "input idle 78 s, 0 s to go"},
        {"half an hour", away(30), {{11, 1780}}, 10, "input idle 1800 s, 0 s to go"},
        {"in use, a key every four seconds", away(1), std::vector<Segment>(20, {2, 0}),
         std::nullopt, "input idle 2 s, 58 s to go"},
        {"no reading", away(1), {{40, none}}, std::nullopt, "input idle 0 s, 60 s to go"},
    });
}

struct LineCase {
    const char* name;
    std::optional<morvane::ConditionState> written;
    std::chrono::seconds since;
    morvane::ConditionState now;
    bool due;
};

TEST(StateLine, WrittenAtOnceForAPhaseElseAtMostEveryTenSeconds) {
    using Phase = morvane::ConditionState::Phase;
    const morvane::ConditionState seen{ConditionKind::program_ended, "a", Phase::running, 0, 0};
    const morvane::ConditionState gone{ConditionKind::program_ended, "a", Phase::ended, 0, 8};
    const morvane::ConditionState later{ConditionKind::program_ended, "a", Phase::ended, 0, 6};
    const morvane::ConditionState cpu{ConditionKind::cpu_idle, "", Phase::measuring, 5, 60};
    const morvane::ConditionState cpu_later{ConditionKind::cpu_idle, "", Phase::measuring, 7, 58};
    const LineCase cases[] = {
        {"the first", std::nullopt, 0s, seen, true},
        {"a phase change at once", seen, 0s, gone, true},
        {"a count two seconds on", gone, 2s, later, false},
        {"a count ten seconds on", gone, 10s, later, true},
        {"the same state", cpu, 60s, cpu, false},
        {"a measure nine seconds on", cpu, 9s, cpu_later, false},
        {"a measure ten seconds on", cpu, 10s, cpu_later, true},
        {"the clock set back", cpu, -60s, cpu_later, true},
    };
    const TimePoint at = std::chrono::system_clock::from_time_t(1'800'000'000);
    for (const LineCase& c : cases)
        EXPECT_EQ(morvane::state_line_due(c.written, at, c.now, at + c.since), c.due) << c.name;
}

}  // namespace
