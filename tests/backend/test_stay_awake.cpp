// The Linux side of keeping the machine awake and waking it, as far as a
// test may go: the wake timer's waits, and the keeper's words where no
// helper is beside the program. logind itself is tests/backend/stay_awake_e2e.sh's.
#include <gtest/gtest.h>
#include <linux/capability.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "backend/platform/stay_awake.h"
#include "backend/runner/awake_keeper.h"
#include "eventually.h"

namespace {

using namespace std::chrono_literals;
using Wake = morvane::platform::WakeTimer::Wake;

// Whether this process holds CAP_WAKE_ALARM, from its effective set.
bool holds_wake_alarm() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("CapEff:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> CAP_WAKE_ALARM) & 1;
    return false;
}

TEST(WakeTimer, EndsItsWaitAtItsMomentWhenWokenOrAtTheLimit) {
    morvane::platform::WakeTimer timer;
    const auto now = std::chrono::system_clock::now();
    ASSERT_TRUE(timer.arm(now + 200ms).ok());
    EXPECT_EQ(timer.wait(now + 60s), Wake::due);
    EXPECT_GE(std::chrono::system_clock::now(), now + 200ms);
    ASSERT_TRUE(timer.arm(std::nullopt).ok());
    EXPECT_EQ(timer.wait(std::chrono::system_clock::now() + 100ms), Wake::timed_out);
    // A wake before the wait ends the next one.
    timer.wake();
    EXPECT_EQ(timer.wait(std::nullopt), Wake::woken);
    ASSERT_TRUE(timer.arm(std::chrono::system_clock::now() + 1h).ok());
    std::thread waker([&] {
        std::this_thread::sleep_for(50ms);
        timer.wake();
    });
    EXPECT_EQ(timer.wait(std::nullopt), Wake::woken);
    waker.join();
}

// Where the runner lacks CAP_WAKE_ALARM the timer says it cannot wake the
// machine, and still keeps its moments.
TEST(WakeTimer, SaysWhetherItCanWakeTheMachine) {
    morvane::platform::WakeTimer timer;
    const bool wake_alarm = holds_wake_alarm();
    EXPECT_EQ(timer.status().ok(), wake_alarm) << timer.status().text;
    if (!wake_alarm) {
        EXPECT_EQ(timer.status().text, "执行程序没有 CAP_WAKE_ALARM 权限");
    }
}

// No helper beside this program: the keeper says once that it cannot keep
// the machine awake, however often its tasks change.
TEST(AwakeKeeper, WithoutItsHelperSaysOnceThatItCannotKeepTheMachineAwake) {
    std::mutex mutex;
    std::vector<morvane::StatusLine> said;
    {
        morvane::AwakeKeeper keeper([&](const morvane::StatusLine& line) {
            std::lock_guard<std::mutex> lock(mutex);
            said.push_back(line);
        });
        const std::time_t due = std::time(nullptr) + 3600;
        keeper.track(0, true, true);
        keeper.track(1, true, false);
        keeper.moment(0, due, true);
        keeper.start();
        keeper.moment(1, due + 60, true);
        keeper.moment(0, std::nullopt, false);
        auto count = [&] {
            std::lock_guard<std::mutex> lock(mutex);
            return std::count_if(said.begin(), said.end(), [](const morvane::StatusLine& line) {
                return line.kind == morvane::StatusKind::cannot_keep_awake;
            });
        };
        ASSERT_TRUE(eventually([&] { return count() == 1; }));
        keeper.moment(1, std::nullopt, false);
        keeper.moment(1, due, true);
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(count(), 1);
    }
    for (const auto& line : said) EXPECT_NE(line.kind, morvane::StatusKind::kept_awake);
}

}  // namespace
