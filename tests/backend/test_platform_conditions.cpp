// What condition tasks read from Linux: /proc/stat and /proc/net/dev as
// texts, the live readings, and the X server's idle time on a display of the
// test's own, moved by real input (xdotool).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "backend/platform.h"
#include "backend/proc_posix.h"
#include "eventually.h"

using namespace std::chrono_literals;
namespace proc = morvane::platform::proc;

namespace {

TEST(CpuTimes, AreReadFromTheFirstLineOfProcStat) {
    const struct {
        const char* name;
        const char* text;
        std::optional<std::pair<unsigned long long, unsigned long long>> idle_total;
    } cases[] = {
        {"ten fields", "cpu  10 2 30 400 5 6 7 8 9 10\ncpu0 1 1 1 1 1 1 1 1 1 1\n",
         std::pair(405ull, 468ull)},
        {"eight fields, an old kernel", "cpu 1 2 3 4 5 6 7 8\n", std::pair(9ull, 36ull)},
        {"too few fields", "cpu 1 2 3 4 5 6 7\n", std::nullopt},
        {"a line of one processor first", "cpu0 1 2 3 4 5 6 7 8\n", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto times = proc::cpu_times_in(c.text);
        ASSERT_EQ(times.has_value(), c.idle_total.has_value()) << c.name;
        if (!times) continue;
        EXPECT_EQ(times->idle, c.idle_total->first) << c.name;
        EXPECT_EQ(times->total, c.idle_total->second) << c.name;
    }
}

TEST(NetworkBytes, AddEveryInterfaceButTheLoopback) {
    const std::string heading =
        "Inter-|   Receive                            "
        "                    |  Transmit\n"
        " face |bytes    packets errs drop fifo frame compressed multicast|"
        "bytes    packets errs drop fifo colls carrier compressed\n";
    const struct {
        const char* name;
        std::string text;
        std::optional<std::pair<unsigned long long, unsigned long long>> received_sent;
    } cases[] = {
        {"two interfaces and the loopback",
         heading + "    lo: 9000 90 0 0 0 0 0 0 9000 90 0 0 0 0 0 0\n"
                   "  eth0: 1000 10 0 0 0 0 0 0 200 2 0 0 0 0 0 0\n"
                   " wlan0:50 1 0 0 0 0 0 0 7 1 0 0 0 0 0 0\n",
         std::pair(1050ull, 207ull)},
        {"only the loopback", heading + "    lo: 9000 90 0 0 0 0 0 0 9000 90 0 0 0 0 0 0\n",
         std::pair(0ull, 0ull)},
        {"a line cut short", heading + "  eth0: 1000 10 0 0 0 0 0 0\n", std::nullopt},
        {"no heading", "", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto bytes = proc::network_bytes_in(c.text);
        ASSERT_EQ(bytes.has_value(), c.received_sent.has_value()) << c.name;
        if (!bytes) continue;
        EXPECT_EQ(bytes->received, c.received_sent->first) << c.name;
        EXPECT_EQ(bytes->sent, c.received_sent->second) << c.name;
    }
}

TEST(LiveReadings, TheProcessorsTimesGoOnAndTheNetworkIsRead) {
    const auto first = morvane::platform::cpu_times();
    ASSERT_TRUE(first);
    EXPECT_LE(first->idle, first->total);
    ASSERT_TRUE(eventually([&] {
        const auto later = morvane::platform::cpu_times();
        return later && later->total > first->total && later->idle >= first->idle;
    }));
    EXPECT_TRUE(morvane::platform::network_bytes());
}

// Run on a display of its own (tests/editor/on_xvfb.sh), whose input the
// test makes; without one the reading is none, not an error.
TEST(InputIdle, GrowsWithoutInputAndStartsAgainAtAKeyPress) {
    if (!std::getenv("DISPLAY")) {
        EXPECT_FALSE(morvane::platform::input_idle());
        GTEST_SKIP() << "no display";
    }
    const auto first = morvane::platform::input_idle();
    ASSERT_TRUE(first);
    ASSERT_TRUE(eventually([&] { return morvane::platform::input_idle() > *first + 300ms; }));
    const auto before = morvane::platform::input_idle();
    ASSERT_EQ(std::system("xdotool mousemove 10 10 mousemove 20 20 key shift"), 0);
    EXPECT_TRUE(eventually([&] { return morvane::platform::input_idle() < *before; }));
}

}  // namespace
