// Sleep and hibernation by the Windows runner under wine: what the machine
// answers (the recording powrprof.dll answers from a table each test
// chooses) and what the runner then calls, or why it does not.
#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "runner_on_wine.h"

namespace {

using GetPwrCapabilitiesCall = BOOLEAN(WINAPI*)(SYSTEM_POWER_CAPABILITIES*);
using SetSuspendStateCall = BOOLEAN(WINAPI*)(BOOLEAN, BOOLEAN, BOOLEAN);

// Catches the broadcast that sends a Modern Standby machine to standby (the
// display off, WM_SYSCOMMAND SC_MONITORPOWER 2), on a hidden top-level
// window of its own thread, which a broadcast reaches as it reaches any.
class DisplayOffWatch {
  public:
    DisplayOffWatch() {
        thread_ = std::thread([this] { run(); });
        while (!ready_) std::this_thread::yield();
    }
    ~DisplayOffWatch() {
        PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
        thread_.join();
    }
    bool seen() const { return seen_; }
    bool listening() const { return window_ != nullptr; }

  private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
        auto* self = reinterpret_cast<DisplayOffWatch*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (message == WM_SYSCOMMAND && (w & 0xFFF0) == SC_MONITORPOWER) {
            if (self && l == 2) self->seen_ = true;
            return 0;
        }
        return DefWindowProcW(window, message, w, l);
    }
    void run() {
        thread_id_ = GetCurrentThreadId();
        WNDCLASSW kind{};
        kind.lpfnWndProc = procedure;
        kind.hInstance = GetModuleHandleW(nullptr);
        kind.lpszClassName = L"MorvaneDisplayOffWatch";
        RegisterClassW(&kind);
        window_ = CreateWindowExW(0, kind.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 1, 1, nullptr,
                                  nullptr, kind.hInstance, nullptr);
        if (window_) SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue exists now
        ready_ = true;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
        if (window_) DestroyWindow(window_);
    }

    std::thread thread_;
    std::atomic<DWORD> thread_id_{0};
    std::atomic<HWND> window_{nullptr};
    std::atomic<bool> ready_{false};
    std::atomic<bool> seen_{false};
};

class PowerOnWine : public RunnerOnWine {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(RunnerOnWine::SetUp());
        table = folder / "power-capabilities";
        suspends = folder / "suspend-calls";
        ASSERT_TRUE(SetEnvironmentVariableW(L"MORVANE_POWER_CAPABILITIES", table.c_str()));
        ASSERT_TRUE(SetEnvironmentVariableW(L"MORVANE_SUSPEND_RECORD", suspends.c_str()));
        ASSERT_NO_FATAL_FAILURE(check_power_recorder_answers());
    }

    void machine(const char* answers) const { write_bytes(table, std::string(answers) + "\n"); }

    // The powrprof.dll every program of the prefix loads is the recorder: it
    // answers from this test's table, a byte at AoAc's place included, and
    // records a suspension instead of making one. Nothing starts otherwise.
    void check_power_recorder_answers() {
        HMODULE powrprof = LoadLibraryW(L"powrprof.dll");
        ASSERT_NE(powrprof, nullptr);
        ASSERT_NE(GetProcAddress(powrprof, "MorvanePowerRecorder"), nullptr)
            << "the prefix's powrprof.dll is not the recorder; nothing was started";
        auto get = reinterpret_cast<GetPwrCapabilitiesCall>(
            reinterpret_cast<void*>(GetProcAddress(powrprof, "GetPwrCapabilities")));
        auto set = reinterpret_cast<SetSuspendStateCall>(
            reinterpret_cast<void*>(GetProcAddress(powrprof, "SetSuspendState")));
        ASSERT_TRUE(get && set);
        machine("S4,AOAC");
        SYSTEM_POWER_CAPABILITIES answer{};
        ASSERT_TRUE(get(&answer));
        EXPECT_FALSE(answer.SystemS3);
        EXPECT_TRUE(answer.SystemS4);
        EXPECT_FALSE(answer.HiberFilePresent);
        EXPECT_EQ(reinterpret_cast<const unsigned char*>(&answer)[20], 1);
        ASSERT_TRUE(set(FALSE, FALSE, FALSE));
        ASSERT_EQ(read_all(suspends), "SetSuspendState 0 0 0\n");
        fs::remove(suspends);
        fs::remove(table);
        FreeLibrary(powrprof);
    }

    std::string status() const { return read_all(folder / "drennet.status"); }
    bool status_says(const std::string& line) const {
        return status().find("\n" + line + "\n") != std::string::npos;
    }
    static bool logged_as(const std::string& log, const char* action) {
        return std::regex_match(log, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d(\.\d{6})?-)" +
                                                std::string(action) + R"(-\(\)-\{\}\n)"));
    }

    fs::path table;
    fs::path suspends;
};

struct Machine {
    const char* name;
    const char* answers;
    const char* action;
    const char* logged_as;
    // What SetSuspendState was given, or empty: not called.
    const char* suspend_call;
    // The status file's line when the runner could not, or empty.
    const char* refusal;
    bool display_off;
};

void PrintTo(const Machine& machine, std::ostream* out) { *out << machine.name; }

class PowerActionOnEachMachine : public PowerOnWine,
                                 public ::testing::WithParamInterface<Machine> {};

// The moment comes: one log line, then what this machine answers decides.
TEST_P(PowerActionOnEachMachine, FiresAsTheMachineAnswers) {
    const Machine& m = GetParam();
    machine(m.answers);
    DisplayOffWatch display;
    ASSERT_TRUE(display.listening());
    const std::time_t due = std::time(nullptr) + 2;
    write_tasks({date_task(m.action, due)});
    Process& runner = start_runner();
    ASSERT_TRUE(eventually([&] { return summary_written(runner, 1); })) << runner.error_text();
    EXPECT_EQ(summary(runner), std::vector<std::string>{"task 0: next " + local_text(due)});

    if (*m.suspend_call) {
        ASSERT_TRUE(eventually([&] { return !read_all(suspends).empty(); }))
            << "no SetSuspendState; the runner said: " << runner.error_text();
    }
    if (*m.refusal) {
        ASSERT_TRUE(eventually([&] { return status_says(m.refusal); })) << status();
    }
    if (m.display_off) {
        ASSERT_TRUE(eventually([&] { return display.seen(); }))
            << "no display-off broadcast; the runner said: " << runner.error_text();
    }
    EXPECT_EQ(read_all(suspends), *m.suspend_call ? std::string(m.suspend_call) + "\n" : "");
    EXPECT_TRUE(logged_as(read_all(folder / "logs"), m.logged_as)) << read_all(folder / "logs");
    // No action refused (the warning's own line, with no notice program
    // beside this copy of the runner, is no refusal).
    if (!*m.refusal) {
        EXPECT_EQ(status().find("drennet: act_"), std::string::npos) << status();
    }
    EXPECT_EQ(read_all(record), "") << "a sleep is never a shutdown";
    EXPECT_TRUE(runner.running());
}

const char no_sleep[] =
    "drennet: act_3: 动作[睡眠]不可用：本机不支持睡眠（既没有 S3 睡眠，也没有现代待机）";
const char no_hibernation[] = "drennet: act_4: 动作[休眠]不可用：本机不支持休眠";
const char hibernation_off[] =
    "drennet: act_4: 动作[休眠]不可用：本机未启用休眠（管理员可运行 powercfg /hibernate on）";

INSTANTIATE_TEST_SUITE_P(
    Machines, PowerActionOnEachMachine,
    ::testing::Values(
        Machine{"S3_only_sleeps", "S3", "睡眠", "act_3", "SetSuspendState 0 0 0", "", false},
        Machine{"S3_only_does_not_hibernate", "S3", "休眠", "act_4", "", no_hibernation, false},
        Machine{"S4_with_its_file_hibernates", "S4,HIBERFILE", "休眠", "act_4",
                "SetSuspendState 1 0 0", "", false},
        Machine{"S3_and_hibernation_on_still_sleeps", "S3,S4,HIBERFILE", "睡眠", "act_3",
                "SetSuspendState 0 0 0", "", false},
        Machine{"S4_without_its_file_does_not_hibernate", "S4", "休眠", "act_4", "",
                hibernation_off, false},
        Machine{"Modern_Standby_sleeps_by_the_display", "AOAC,S4,HIBERFILE", "睡眠", "act_3", "",
                "", true},
        Machine{"nothing_does_not_sleep", "none", "睡眠", "act_3", "", no_sleep, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The machine is asked at the moment, not only when the task was added:
// hibernation turned off meanwhile is refused, with its reason.
TEST_F(PowerOnWine, HibernationTurnedOffAfterTheStartIsRefusedAtTheMoment) {
    machine("S4,HIBERFILE");
    const std::time_t due = std::time(nullptr) + 5;
    write_tasks({date_task("休眠", due)});
    Process& runner = start_runner();
    ASSERT_TRUE(eventually([&] { return summary_written(runner, 1); })) << runner.error_text();
    ASSERT_LT(std::time(nullptr), due) << "the runner took too long to start for this test";
    machine("S4");
    ASSERT_TRUE(eventually([&] { return status_says(hibernation_off); })) << status();
    EXPECT_EQ(read_all(suspends), "");
    EXPECT_TRUE(logged_as(read_all(folder / "logs"), "act_4"));
}

// A countdown task keeps the machine awake and has it woken for its warning:
// the runner's calls (SetThreadExecutionState, the waitable timer with
// resume, SetProcessInformation) all go through without a word of failure.
TEST_F(PowerOnWine, ACountdownTaskKeepsTheMachineAwakeWithoutAnError) {
    machine("S3");
    write_tasks({date_task("关机", std::time(nullptr) + 3600)});
    Process& runner = start_runner();
    ASSERT_TRUE(eventually([&] { return summary_written(runner, 1); })) << runner.error_text();
    ASSERT_TRUE(eventually([&] { return status_says("awake: kept while a task waits"); }))
        << status();
    for (const char* failure :
         {"drennet: cannot keep the machine awake", "drennet: cannot wake the machine from sleep",
          "SetProcessInformation"})
        EXPECT_EQ(status().find(failure), std::string::npos) << status();
    EXPECT_TRUE(runner.running());
}

// A machine without a wake alarm, or whose power plan turns wake timers
// off: said once, and the tasks wait as before.
struct Unwoken {
    const char* answers;
    const char* reason;
};

class UnwokenMachine : public PowerOnWine, public ::testing::WithParamInterface<Unwoken> {};

TEST_P(UnwokenMachine, SaysSoOnce) {
    machine(GetParam().answers);
    const std::time_t due = std::time(nullptr) + 3600;
    write_tasks({date_task("重启", due), date_task("关机", due + 60)});
    Process& runner = start_runner();
    ASSERT_TRUE(eventually([&] { return summary_written(runner, 2); })) << runner.error_text();
    const std::string said =
        std::string("drennet: cannot wake the machine from sleep: ") + GetParam().reason;
    ASSERT_TRUE(eventually([&] { return status_says(said); })) << status();
    const std::string text = status();
    EXPECT_EQ(text.find(said), text.rfind(said)) << text;
    EXPECT_EQ(summary(runner), (std::vector<std::string>{"task 0: next " + local_text(due),
                                                         "task 1: next " + local_text(due + 60)}));
}

INSTANTIATE_TEST_SUITE_P(Machines, UnwokenMachine,
                         ::testing::Values(Unwoken{"S3,NOWAKE", "本机没有唤醒定时器"},
                                           Unwoken{"S3,NOWAKETIMERS", "电源计划不允许唤醒定时器"}),
                         [](const auto& info) {
                             return info.index == 0 ? "no_wake_alarm" : "plan_without_wake_timers";
                         });

}  // namespace
