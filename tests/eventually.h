#pragma once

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
