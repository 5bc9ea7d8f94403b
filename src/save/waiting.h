#pragma once

#include <chrono>
#include <functional>

namespace morvane {

// How Save waits on another program (another editor's Save, the runner it
// started): a short pause at a time, its patience measured on a steady
// clock. The editor keeps its window painted in the pause; a test moves
// the clock itself.
struct Waiting {
    std::function<void()> pause;
    std::function<std::chrono::steady_clock::time_point()> now = [] {
        return std::chrono::steady_clock::now();
    };

    // Whole milliseconds since `since`.
    long long waited_ms(std::chrono::steady_clock::time_point since) const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(now() - since).count();
    }
};

}  // namespace morvane
