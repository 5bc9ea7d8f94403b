// A step of the system clock ends the wall-clock timer's wait at once. The
// test sets the clock, so it runs only in a kernel of its own
// (in_own_kernel.sh), never on the machine's clock.
#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "backend/platform/platform.h"

using namespace std::chrono_literals;
using Wake = morvane::platform::WallClockTimer::Wake;

namespace {

void set_clock(const timespec& to) {
    ASSERT_EQ(clock_settime(CLOCK_REALTIME, &to), 0) << "cannot set the clock";
}

timespec clock_reading() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

// The timer waits for a moment ten minutes ahead. The clock is set, by
// `step` the first time and then to the time it shows (the smallest step
// there is) until the wait ends: a step made before the timer was armed
// cannot end its wait, and the next one must. No step reaches the moment, so
// a timer that missed the step would wait on.
TEST(WallClockTimer, AClockStepEndsTheWaitAtOnce) {
    if (!std::getenv("MORVANE_OWN_CLOCK"))
        GTEST_SKIP() << "sets the system clock: only in a kernel of its own";
    const std::chrono::seconds steps[] = {0s, -3600s, 300s};
    for (const std::chrono::seconds step : steps) {
        morvane::platform::WallClockTimer timer;
        const auto moment = std::chrono::system_clock::now() + 10min;
        auto woke = std::async(std::launch::async, [&] { return timer.wait_until(moment); });
        timespec to = clock_reading();
        to.tv_sec += step.count();
        set_clock(to);
        const auto give_up = std::chrono::steady_clock::now() + 20s;
        while (woke.wait_for(20ms) != std::future_status::ready &&
               std::chrono::steady_clock::now() < give_up)
            set_clock(clock_reading());
        // A wait the steps did not end ends here, as woken.
        if (woke.wait_for(0s) != std::future_status::ready) timer.wake();
        EXPECT_EQ(woke.get(), Wake::clock_changed) << "clock set by " << step.count() << " s";
    }
}

// After a step the timer waits again as before: it fires at its moment.
TEST(WallClockTimer, AfterAStepTheNextWaitEndsAtItsMoment) {
    if (!std::getenv("MORVANE_OWN_CLOCK"))
        GTEST_SKIP() << "sets the system clock: only in a kernel of its own";
    morvane::platform::WallClockTimer timer;
    auto woke = std::async(std::launch::async,
                           [&] { return timer.wait_until(std::chrono::system_clock::now() + 1h); });
    const auto give_up = std::chrono::steady_clock::now() + 20s;
    while (woke.wait_for(20ms) != std::future_status::ready &&
           std::chrono::steady_clock::now() < give_up)
        set_clock(clock_reading());
    if (woke.wait_for(0s) != std::future_status::ready) timer.wake();
    ASSERT_EQ(woke.get(), Wake::clock_changed);
    EXPECT_EQ(timer.wait_until(std::chrono::system_clock::now() + 50ms), Wake::due);
}

}  // namespace
