#include <gtest/gtest.h>

#include "core/condition_state.h"

namespace {

using morvane::ConditionKind;
using morvane::ConditionState;
using Phase = ConditionState::Phase;

struct StateCase {
    ConditionState state;
    const char* text;
};

TEST(ConditionState, EachStateHasItsTextAndReadsBack) {
    const StateCase cases[] = {
        {{ConditionKind::program_ended, "ffmpeg.exe", Phase::not_seen, 0, 0},
         "program ffmpeg.exe not seen"},
        {{ConditionKind::program_ended, "ffmpeg.exe", Phase::running, 0, 0},
         "program ffmpeg.exe running"},
        {{ConditionKind::program_ended, "ffmpeg.exe", Phase::ended, 0, 7},
         "program ffmpeg.exe ended, 7 s to go"},
        {{ConditionKind::program_ended, "my tool ended, 3 s to go", Phase::ended, 0, 0},
         "program my tool ended, 3 s to go ended, 0 s to go"},
        {{ConditionKind::program_ended, "a running", Phase::not_seen, 0, 0},
         "program a running not seen"},
        {{ConditionKind::program_ended, "转码", Phase::running, 0, 0}, "program 转码 running"},
        {{ConditionKind::cpu_idle, "", Phase::measuring, 12, 180}, "cpu 12 %, 180 s to go"},
        {{ConditionKind::cpu_idle, "", Phase::measuring, 100, 36000}, "cpu 100 %, 36000 s to go"},
        {{ConditionKind::network_idle, "", Phase::measuring, 0, 0}, "network 0 KB/s, 0 s to go"},
        {{ConditionKind::network_idle, "", Phase::measuring, 123456789, 60},
         "network 123456789 KB/s, 60 s to go"},
        {{ConditionKind::user_away, "", Phase::measuring, 95, 1705},
         "input idle 95 s, 1705 s to go"},
    };
    for (const StateCase& c : cases) {
        EXPECT_EQ(morvane::condition_state_text(c.state), c.text);
        const auto read = morvane::parse_condition_state(c.text);
        ASSERT_TRUE(read) << c.text;
        EXPECT_TRUE(*read == c.state) << c.text;
    }
}

TEST(ConditionState, OtherTextsAreNoState) {
    const char* const texts[] = {
        "",
        "next 2026-12-24 10:00:00",
        "program ",
        "program  not seen",
        "program x",
        "program x ended",
        "program x ended, s to go",
        "program x ended, -1 s to go",
        "cpu 12 %",
        "cpu 12 %, 180 s",
        "cpu -1 %, 180 s to go",
        "cpu 1.5 %, 180 s to go",
        "cpu 12 KB/s, 180 s to go",
        "network 12 %, 180 s to go",
        "input idle 95, 1705 s to go",
        "input idle 95 s, 1705 s to go ",
        "CPU 12 %, 180 s to go",
        "cpu 012 %, 180 s to go",
        "cpu 99999999999999999999 %, 1 s to go",
        // The writer puts a line break in a name as a space.
        "program a\nb running",
        "program a\rb ended, 3 s to go",
    };
    for (const char* text : texts) EXPECT_FALSE(morvane::parse_condition_state(text)) << text;
}

TEST(ConditionState, ALineBreakInANameStaysOnOneLine) {
    const ConditionState state{ConditionKind::program_ended, "a\nb", Phase::running, 0, 0};
    EXPECT_EQ(morvane::condition_state_text(state), "program a b running");
}

}  // namespace
