#pragma once

#include <algorithm>
#include <chrono>
#include <thread>

// Waits for something another thread or process does. The deadline is
// generous on purpose: it only ends a test that would otherwise hang, and
// never says how fast anything must be.
inline constexpr std::chrono::seconds eventually_deadline{30};

template <typename Condition>
bool eventually(Condition condition, std::chrono::seconds deadline = eventually_deadline) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

inline void sleep_through(std::chrono::milliseconds length) { std::this_thread::sleep_for(length); }

// Whether `condition` holds all through `length`, looked at again and again:
// for something that must not happen, which no state can say has not
// happened yet, so only a while can tell. `length` is how long a fault is
// given to show, never a measure of speed. `pass` lets the time go by: a Qt
// test gives run_events_through, so that its timers fire meanwhile.
template <typename Condition, typename Pass = void (*)(std::chrono::milliseconds)>
bool holds_throughout(std::chrono::milliseconds length, Condition condition,
                      Pass pass = sleep_through) {
    const auto until = std::chrono::steady_clock::now() + length;
    for (;;) {
        if (!condition()) return false;
        const auto left = until - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) return true;
        pass(std::min(std::chrono::milliseconds(20),
                      std::chrono::ceil<std::chrono::milliseconds>(left)));
    }
}
