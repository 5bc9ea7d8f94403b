// The Windows implementation of the platform layer, as a Windows program.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <variant>

#include "backend/platform/platform.h"
#include "backend/runner/actions.h"
#include "backend/runner/clock.h"
#include "backend/runner/timer_clock.h"
#include "core/windows_text.h"
#include "temp_folder.h"

namespace fs = std::filesystem;
using morvane::platform::Command;

namespace {

TEST(CommandText, ThisSystemUsesTheWindowsLines) {
    EXPECT_EQ(&morvane::platform::on_this_system(morvane::platform::start_runner_commands()),
              &morvane::platform::start_runner_commands().windows);
    const auto& map = morvane::func_map();
    ASSERT_EQ(map.size(), 4u);
    using morvane::platform::PowerState;
    EXPECT_EQ(std::get<Command>(morvane::platform::on_this_system(map[0].does)).text(),
              "shutdown -f -s -t 0");
    EXPECT_EQ(std::get<Command>(morvane::platform::on_this_system(map[1].does)).text(),
              "shutdown -r -f -t 0");
    EXPECT_EQ(std::get<PowerState>(morvane::platform::on_this_system(map[2].does)),
              PowerState::sleep);
    EXPECT_EQ(std::get<PowerState>(morvane::platform::on_this_system(map[3].does)),
              PowerState::hibernate);
}

TEST(ImageName, IsTheFileNamePartOfAProgramPathInAnyWindowsForm) {
    for (auto [argument, name] : {std::pair{".\\drennet.exe", "drennet.exe"},
                                  {"C:\\Users\\张三\\关机\\drennet.exe", "drennet.exe"},
                                  {"C:drennet.exe", "drennet.exe"},
                                  {"../bin/drennet.exe", "drennet.exe"},
                                  {"drennet.exe", "drennet.exe"}})
        EXPECT_EQ(morvane::platform::image_name(argument), name) << argument;
}

// The timer takes a high-resolution one where the system makes it (Windows 10
// 1803 on), and keeps to the system's tick where it does not or is told to.
TEST(WallClockTimerChoice, FinestWhereTheSystemHasItTickOtherwise) {
    constexpr DWORD high_resolution = 0x2;
    HANDLE probe = CreateWaitableTimerExW(nullptr, nullptr, high_resolution, TIMER_ALL_ACCESS);
    const bool system_has_it = probe != nullptr;
    if (probe) CloseHandle(probe);
    EXPECT_EQ(morvane::platform::WallClockTimer().precise(), system_has_it);
    EXPECT_FALSE(morvane::platform::WallClockTimer(false).precise());
}

// The hidden windows of this process that watch for the clock being set.
int own_clock_change_windows() {
    int found = 0;
    EnumWindows(
        [](HWND window, LPARAM count) -> BOOL {
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            wchar_t name[64] = {};
            GetClassNameW(window, name, 64);
            if (process == GetCurrentProcessId() && std::wstring(name) == L"MorvaneTimeChange")
                ++*reinterpret_cast<int*>(count);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// Only the clock the scheduler sleeps on watches for clock changes, with a
// thread and a hidden window; the editor's clock only reads, and makes
// neither.
TEST(ClockKinds, OnlyTheClockSleptOnMakesTheHiddenWindow) {
    {
        morvane::SystemClock read;
        read.now();
        EXPECT_EQ(own_clock_change_windows(), 0);
    }
    {
        morvane::SystemTimerClock slept_on;
        EXPECT_EQ(own_clock_change_windows(), 1);
    }
    EXPECT_EQ(own_clock_change_windows(), 0);
}

// The runner's own name comes from its program file, whatever it was told.
// GetSystemTimes, GetIfTable2 and GetLastInputInfo answer, wine's too: a
// condition task without its readings would wait for ever.
TEST(ConditionReadings, TheSystemAnswersEach) {
    const auto first = morvane::platform::cpu_times();
    ASSERT_TRUE(first);
    EXPECT_LE(first->idle, first->total);
    bool moved = false;
    for (int i = 0; i < 3000 && !moved; ++i) {
        Sleep(10);
        const auto later = morvane::platform::cpu_times();
        ASSERT_TRUE(later);
        moved = later->total > first->total && later->idle >= first->idle;
    }
    EXPECT_TRUE(moved) << "the processor's times never moved on";
    EXPECT_TRUE(morvane::platform::network_bytes());
    const auto idle = morvane::platform::input_idle();
    ASSERT_TRUE(idle);
    EXPECT_GE(idle->count(), 0);
}

TEST(OwnImageName, IsThisProgramsFileName) {
    EXPECT_EQ(morvane::platform::own_image_name(), "test_platform_windows.exe");
}

// Error texts are the system's own, as UTF-8 on one line.
TEST_F(TempFolder, ErrorTextsAreOneLineOfUtf8) {
    auto missing = morvane::platform::run_command({(dir / "no-such.exe").u8string(), {}});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.text.find_first_of("\r\n"), std::string::npos) << missing.text;
    EXPECT_NE(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, missing.text.data(),
                                  static_cast<int>(missing.text.size()), nullptr, 0),
              0)
        << missing.text;
}

// What a thrown std::system_error and the registration's errors say comes
// through the same text, never the C++ library's ANSI one.
TEST(SystemText, IsOneLineOfUtf8ThroughTheCategoryToo) {
    for (DWORD error :
         {DWORD(ERROR_FILE_NOT_FOUND), DWORD(ERROR_ACCESS_DENIED), DWORD(0xE0001234)}) {
        const std::string text = morvane::windows_text::reason(error);
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
        EXPECT_NE(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                      static_cast<int>(text.size()), nullptr, 0),
                  0)
            << text;
        EXPECT_EQ(std::system_error(int(error), morvane::windows_text::category(), "step").what(),
                  "step: " + text);
    }
}

TEST_F(TempFolder, RunCommandReturnsTheExitCodeOrWhyItCouldNotRun) {
    EXPECT_EQ(morvane::platform::run_command({"cmd", {"/c", "exit", "0"}}).code, 0);
    auto failed = morvane::platform::run_command({"cmd", {"/c", "exit", "3"}});
    EXPECT_EQ(failed.code, 3);
    EXPECT_NE(failed.text.find("exited with 3"), std::string::npos) << failed.text;

    auto missing = morvane::platform::run_command({(dir / "no-such.exe").u8string(), {}});
    EXPECT_FALSE(missing.ok());
    EXPECT_NE(missing.text.find("no-such.exe"), std::string::npos) << missing.text;
}

}  // namespace
