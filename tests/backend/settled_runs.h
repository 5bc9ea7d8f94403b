#pragma once

#include <gtest/gtest.h>

#include "eventually.h"
#include "manual_clock.h"
#include "recorded_runs.h"

// How many runs have begun once the scheduler sleeps again and has nothing
// left to begin: each action it handed out has begun, or waits for an action
// thread while every one of them holds a run. Counted rather than watched
// for a while, so that an action thread that a loaded machine lets start
// late neither hides a run nor makes the test wait longer than it needs.
inline size_t runs_when_settled(ManualClock& clock, morvane::Scheduler& scheduler, Runs& runs) {
    clock.settled();
    const bool all_begun = eventually([&] {
        const size_t held = runs.held();
        return static_cast<size_t>(scheduler.running()) == held ||
               held >= static_cast<size_t>(morvane::Scheduler::action_threads);
    });
    EXPECT_TRUE(all_begun) << scheduler.running() << " actions handed out, " << runs.held()
                           << " of them begun and held";
    return runs.started();
}
