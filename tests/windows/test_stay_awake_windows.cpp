// Keeping the machine awake and waking it, through the platform layer's
// table of system calls, with recording stand-ins in it: wine neither
// sleeps nor wakes, so what the runner asks of Windows is what is checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "backend/platform/file_time_windows.h"
#include "backend/platform/power_calls_windows.h"
#include "backend/platform/stay_awake.h"
#include "backend/runner/awake_keeper.h"
#include "eventually.h"

namespace {

using namespace std::chrono_literals;
using morvane::platform::power_calls;
using morvane::platform::PowerCalls;

struct Recorded {
    std::mutex mutex;
    std::vector<std::string> calls;
    std::vector<DWORD> threads;
    bool wake_alarm = true;
    DWORD refusal = ERROR_SUCCESS;
    DWORD wake_timers = 1;

    void add(std::string call) {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(std::move(call));
        threads.push_back(GetCurrentThreadId());
    }
    std::vector<std::string> seen() {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
    bool has(const std::string& call) {
        const auto all = seen();
        return std::find(all.begin(), all.end(), call) != all.end();
    }
};
Recorded* recorded = nullptr;

EXECUTION_STATE WINAPI fake_execution_state(EXECUTION_STATE flags) {
    char text[64];
    std::snprintf(text, sizeof text, "SetThreadExecutionState 0x%08lx",
                  static_cast<unsigned long>(flags));
    recorded->add(text);
    return ES_CONTINUOUS;
}

// A real timer, so that waits on it work; it is only never asked to wake.
HANDLE WINAPI fake_create_timer(LPSECURITY_ATTRIBUTES attributes, LPCWSTR name, DWORD flags,
                                DWORD access) {
    recorded->add("CreateWaitableTimerExW");
    return CreateWaitableTimerExW(attributes, name, flags, access);
}

BOOL WINAPI fake_set_timer(HANDLE timer, const LARGE_INTEGER* due, LONG period,
                           PTIMERAPCROUTINE routine, LPVOID argument, BOOL resume) {
    recorded->add("SetWaitableTimer " + std::to_string(due->QuadPart) + " resume " +
                  std::to_string(resume));
    return SetWaitableTimer(timer, due, period, routine, argument, FALSE);
}

BOOL WINAPI fake_cancel_timer(HANDLE timer) {
    recorded->add("CancelWaitableTimer");
    return CancelWaitableTimer(timer);
}

BOOLEAN WINAPI fake_capabilities(PSYSTEM_POWER_CAPABILITIES answer) {
    std::memset(answer, 0, sizeof *answer);
    answer->SystemS3 = TRUE;
    answer->spare2[1] = recorded->wake_alarm;  // WakeAlarmPresent
    return TRUE;
}

BOOL WINAPI fake_process_information(HANDLE, int information_class, LPVOID information,
                                     DWORD size) {
    const auto* state = static_cast<const morvane::platform::PowerThrottlingState*>(information);
    recorded->add("SetProcessInformation " + std::to_string(information_class) + " size " +
                  std::to_string(size) + " version " + std::to_string(state->version) +
                  " control " + std::to_string(state->control_mask) + " state " +
                  std::to_string(state->state_mask));
    return TRUE;
}

// The due time SetWaitableTimer is given for a moment: absolute, in 100 ns
// steps since 1601.
std::string due_of(std::time_t moment) {
    using morvane::platform::FileTimeTicks;
    const auto ticks = std::chrono::duration_cast<FileTimeTicks>(std::chrono::seconds(moment)) +
                       morvane::platform::unix_epoch_as_file_time;
    return std::to_string(ticks.count());
}

// Every test starts with the stand-ins in the table and puts the system's
// own back after.
class PowerCallsFake : public ::testing::Test {
  protected:
    void SetUp() override {
        recorded = &record;
        saved = power_calls();
        // The power plan cannot be asked unless a test gives its calls.
        power_calls() = PowerCalls{fake_execution_state,
                                   fake_create_timer,
                                   fake_set_timer,
                                   fake_cancel_timer,
                                   fake_capabilities,
                                   fake_process_information,
                                   nullptr,
                                   nullptr,
                                   nullptr};
    }
    void TearDown() override {
        power_calls() = saved;
        recorded = nullptr;
    }

    Recorded record;
    PowerCalls saved{};
};

constexpr const char* hold_flags = "SetThreadExecutionState 0x80000001";
constexpr const char* release_flags = "SetThreadExecutionState 0x80000000";

TEST_F(PowerCallsFake, TheHoldIsTheSystemsAndNeverTheDisplays) {
    morvane::platform::StayAwake awake;
    ASSERT_TRUE(awake.hold("a task waits").ok());
    EXPECT_TRUE(awake.held());
    // A second hold asks nothing more of the system.
    ASSERT_TRUE(awake.hold("a task waits").ok());
    awake.release();
    EXPECT_FALSE(awake.held());
    EXPECT_EQ(record.seen(), (std::vector<std::string>{hold_flags, release_flags}));
}

TEST_F(PowerCallsFake, PowerThrottlingIsTurnedOffForExecutionSpeed) {
    ASSERT_TRUE(morvane::platform::keep_full_speed().ok());
    EXPECT_EQ(
        record.seen(),
        (std::vector<std::string>{"SetProcessInformation 4 size 12 version 1 control 1 state 0"}));
}

BOOL WINAPI refusing_process_information(HANDLE, int, LPVOID, DWORD) {
    SetLastError(recorded->refusal);
    return FALSE;
}

// A Windows from before power throttling lacks the call, or does not know
// its class: nothing to turn off. Any other refusal is said.
TEST_F(PowerCallsFake, AMachineWithoutPowerThrottlingIsLeftAsItIs) {
    power_calls().set_process_information = nullptr;
    EXPECT_TRUE(morvane::platform::keep_full_speed().ok());
    power_calls().set_process_information = refusing_process_information;
    for (const DWORD refusal : {ERROR_INVALID_PARAMETER, ERROR_INVALID_FUNCTION}) {
        record.refusal = refusal;
        EXPECT_TRUE(morvane::platform::keep_full_speed().ok()) << refusal;
    }
    record.refusal = ERROR_ACCESS_DENIED;
    const auto refused = morvane::platform::keep_full_speed();
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(refused.text.rfind("SetProcessInformation：", 0), 0u) << refused.text;
}

TEST_F(PowerCallsFake, TheWakeTimerWakesTheMachineWhereItHasAWakeAlarm) {
    struct Case {
        bool wake_alarm;
        const char* resume;
    };
    for (const Case& c : {Case{true, "resume 1"}, Case{false, "resume 0"}}) {
        record.wake_alarm = c.wake_alarm;
        morvane::platform::WakeTimer timer;
        EXPECT_EQ(timer.status().ok(), c.wake_alarm) << timer.status().text;
        if (!c.wake_alarm) {
            EXPECT_EQ(timer.status().text, "本机没有唤醒定时器");
        }
        const std::time_t moment = std::time(nullptr) + 3600;
        ASSERT_TRUE(timer.arm(std::chrono::system_clock::from_time_t(moment)).ok());
        EXPECT_TRUE(record.has("SetWaitableTimer " + due_of(moment) + " " + c.resume));
    }
}

DWORD WINAPI fake_active_scheme(HKEY, GUID** scheme) {
    *scheme = static_cast<GUID*>(LocalAlloc(LPTR, sizeof(GUID)));
    return ERROR_SUCCESS;
}
DWORD WINAPI fake_wake_timers(HKEY, const GUID*, const GUID*, const GUID* setting, LPDWORD value) {
    // "Allow wake timers" of the sleep settings.
    const GUID allow{0xbd3b718a, 0x0680, 0x4d9d, {0x8a, 0xb2, 0xe1, 0xd2, 0xb4, 0xac, 0x80, 0x6d}};
    if (!IsEqualGUID(*setting, allow)) return ERROR_FILE_NOT_FOUND;
    *value = recorded->wake_timers;
    return ERROR_SUCCESS;
}

// The plan's "allow wake timers": only 1 lets the runner's timer wake the
// machine (2 is for the system's own important ones).
TEST_F(PowerCallsFake, APowerPlanWithoutWakeTimersCannotBeWoken) {
    power_calls().power_get_active_scheme = fake_active_scheme;
    power_calls().power_read_ac_value_index = fake_wake_timers;
    power_calls().power_read_dc_value_index = fake_wake_timers;
    for (const DWORD value : {0ul, 1ul, 2ul}) {
        record.wake_timers = value;
        morvane::platform::WakeTimer timer;
        EXPECT_EQ(timer.status().ok(), value == 1) << value;
        if (value != 1) {
            EXPECT_EQ(timer.status().text, "电源计划不允许唤醒定时器") << value;
        }
    }
}

TEST_F(PowerCallsFake, TheWakeTimerEndsItsWaitAtItsMomentWhenWokenOrAtTheLimit) {
    morvane::platform::WakeTimer timer;
    using Wake = morvane::platform::WakeTimer::Wake;
    const auto now = std::chrono::system_clock::now();
    ASSERT_TRUE(timer.arm(now + 200ms).ok());
    EXPECT_EQ(timer.wait(now + 60s), Wake::due);
    ASSERT_TRUE(timer.arm(std::nullopt).ok());
    EXPECT_TRUE(record.has("CancelWaitableTimer"));
    EXPECT_EQ(timer.wait(std::chrono::system_clock::now() + 100ms), Wake::timed_out);
    timer.wake();
    EXPECT_EQ(timer.wait(std::nullopt), Wake::woken);
}

// The keeper's calls, as the runner makes them for its tasks.
class KeeperFake : public PowerCallsFake {
  protected:
    std::vector<morvane::StatusKind> said() {
        std::lock_guard<std::mutex> lock(said_mutex);
        return kinds;
    }
    bool says(morvane::StatusKind kind) {
        const auto all = said();
        return std::find(all.begin(), all.end(), kind) != all.end();
    }
    morvane::AwakeKeeper::Report report = [this](const morvane::StatusLine& line) {
        std::lock_guard<std::mutex> lock(said_mutex);
        kinds.push_back(line.kind);
    };
    std::mutex said_mutex;
    std::vector<morvane::StatusKind> kinds;
};

TEST_F(KeeperFake, ADateTaskKeepsTheMachineAwakeOnTheKeepersThreadUntilItHasRun) {
    morvane::AwakeKeeper keeper(report);
    const std::time_t due = std::time(nullptr) + 7200;
    keeper.track(0, true, true);
    keeper.moment(0, due, true);
    keeper.start();
    ASSERT_TRUE(eventually([&] { return record.has(hold_flags); }));
    EXPECT_TRUE(eventually([&] { return says(morvane::StatusKind::kept_awake); }));
    // Woken 60 s before the moment, for its warning.
    EXPECT_TRUE(eventually(
        [&] { return record.has("SetWaitableTimer " + due_of(due - 60) + " resume 1"); }));
    EXPECT_TRUE(record.has("SetProcessInformation 4 size 12 version 1 control 1 state 0"));

    keeper.moment(0, std::nullopt, false);
    ASSERT_TRUE(eventually([&] { return record.has(release_flags); }));
    EXPECT_TRUE(eventually([&] { return says(morvane::StatusKind::awake_released); }));
    EXPECT_TRUE(eventually([&] { return record.has("CancelWaitableTimer"); }));
    // Held and released on one thread, not the caller's.
    std::lock_guard<std::mutex> lock(record.mutex);
    std::vector<DWORD> holders;
    for (size_t i = 0; i < record.calls.size(); ++i)
        if (record.calls[i].rfind("SetThreadExecutionState", 0) == 0)
            holders.push_back(record.threads[i]);
    ASSERT_EQ(holders.size(), 2u);
    EXPECT_EQ(holders[0], holders[1]);
    EXPECT_NE(holders[0], GetCurrentThreadId());
}

TEST_F(KeeperFake, ARepeatingTaskWakesTheMachineForEachWarningButNeverKeepsItAwake) {
    morvane::AwakeKeeper keeper(report);
    const std::time_t first = std::time(nullptr) + 3600;
    keeper.track(0, false, true);
    keeper.moment(0, first, true);
    keeper.start();
    ASSERT_TRUE(eventually(
        [&] { return record.has("SetWaitableTimer " + due_of(first - 60) + " resume 1"); }));
    // Its next moment is armed in its place.
    keeper.moment(0, first + 86400, true);
    ASSERT_TRUE(eventually([&] {
        return record.has("SetWaitableTimer " + due_of(first + 86400 - 60) + " resume 1");
    }));
    EXPECT_FALSE(record.has(hold_flags));
    EXPECT_FALSE(says(morvane::StatusKind::kept_awake));
}

TEST_F(KeeperFake, TheEarliestWarningOfSeveralTasksIsArmedAndASleepTaskWakesNothing) {
    morvane::AwakeKeeper keeper(report);
    const std::time_t now = std::time(nullptr);
    keeper.track(0, false, true);
    keeper.track(1, false, true);
    keeper.track(2, true, false);  // 睡眠 on a date: kept awake, never woken for
    keeper.moment(0, now + 7200, true);
    keeper.moment(1, now + 3600, true);
    keeper.moment(2, now + 600, true);
    keeper.start();
    ASSERT_TRUE(eventually(
        [&] { return record.has("SetWaitableTimer " + due_of(now + 3600 - 60) + " resume 1"); }));
    EXPECT_FALSE(record.has("SetWaitableTimer " + due_of(now + 600 - 60) + " resume 1"));
    EXPECT_TRUE(eventually([&] { return record.has(hold_flags); }));
}

TEST_F(KeeperFake, AMachineThatCannotBeWokenIsSaidOnce) {
    record.wake_alarm = false;
    morvane::AwakeKeeper keeper(report);
    const std::time_t now = std::time(nullptr);
    keeper.track(0, false, true);
    keeper.moment(0, now + 3600, true);
    keeper.start();
    ASSERT_TRUE(eventually([&] { return says(morvane::StatusKind::cannot_wake); }));
    keeper.moment(0, now + 7200, true);
    ASSERT_TRUE(eventually(
        [&] { return record.has("SetWaitableTimer " + due_of(now + 7200 - 60) + " resume 0"); }));
    const auto all = said();
    EXPECT_EQ(std::count(all.begin(), all.end(), morvane::StatusKind::cannot_wake), 1);
}

}  // namespace
