// What condition tasks read from Linux: /proc/stat and /proc/net/dev as
// texts, the live readings, and the X server's idle time on a display of the
// test's own, moved by real input (xdotool), and on displays that go wrong.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "backend/platform/platform.h"
#include "backend/platform/proc_posix.h"
#include "eventually.h"
#include "faulty_x_server.h"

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

// Each reading returns within its limit, with none, whatever the display
// does; a display that works again gives readings again.
class InputIdleOnAFaultyDisplay : public ::testing::TestWithParam<morvane::test::XFaultCase> {
  protected:
    void SetUp() override {
        if (const char* display = std::getenv("DISPLAY")) kept_display_ = display;
    }
    void TearDown() override {
        if (kept_display_.empty())
            unsetenv("DISPLAY");
        else
            setenv("DISPLAY", kept_display_.c_str(), 1);
    }

  private:
    std::string kept_display_;
};

TEST_P(InputIdleOnAFaultyDisplay, GivesNoReadingWithinItsLimit) {
    using morvane::test::XFault;
    const XFault fault = GetParam().fault;
    morvane::test::FaultyXServer server;
    ASSERT_TRUE(server.set_up(fault));
    setenv("DISPLAY", server.display().c_str(), 1);
    if (fault != XFault::squatted) {
        ASSERT_TRUE(eventually([] { return morvane::platform::input_idle().has_value(); }));
        server.go_wrong(fault);
    }
    // The first reading finds the reader it started before; the next ones
    // start a new one each, which must connect again.
    for (int reading = 0; reading < 3; ++reading) {
        const auto asked = std::chrono::steady_clock::now();
        EXPECT_FALSE(morvane::platform::input_idle()) << "reading " << reading;
        const auto took = std::chrono::steady_clock::now() - asked;
        EXPECT_LT(took, morvane::platform::input_idle_limit + 1s)
            << "reading " << reading << " took "
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    }
    // The readers did find the listener, not a display without a socket.
    if (fault == XFault::squatted) {
        EXPECT_GE(server.connections_taken(), 1);
    }
}

// A caller that comes while another waits for its reading waits no longer
// than the limit in all.
TEST_F(InputIdleOnAFaultyDisplay, TwoCallersAtOnceEachReturnWithinTheLimit) {
    morvane::test::FaultyXServer server;
    ASSERT_TRUE(server.set_up(morvane::test::XFault::squatted));
    setenv("DISPLAY", server.display().c_str(), 1);
    std::chrono::steady_clock::duration took[2];
    std::thread callers[2];
    for (int i = 0; i < 2; ++i)
        callers[i] = std::thread([&took, i] {
            const auto asked = std::chrono::steady_clock::now();
            morvane::platform::input_idle();
            took[i] = std::chrono::steady_clock::now() - asked;
        });
    for (auto& caller : callers) caller.join();
    for (const auto& time : took)
        EXPECT_LT(time, morvane::platform::input_idle_limit + 1s)
            << std::chrono::duration_cast<std::chrono::milliseconds>(time).count() << " ms";
}

INSTANTIATE_TEST_SUITE_P(Faults, InputIdleOnAFaultyDisplay,
                         ::testing::ValuesIn(morvane::test::x_fault_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InputIdle, GivesNoneAtOnceWithoutADisplay) {
    const char* display = std::getenv("DISPLAY");
    const std::string kept = display ? display : "";
    unsetenv("DISPLAY");
    // Nothing is started or waited for.
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_FALSE(morvane::platform::input_idle());
    EXPECT_LT(std::chrono::steady_clock::now() - asked, morvane::platform::input_idle_limit / 2);
    if (display) setenv("DISPLAY", kept.c_str(), 1);
}

}  // namespace
