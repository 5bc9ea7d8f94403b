// Starting the runner at logon, and the clock readings the runner decides
// with, as they read on every system; both the Linux stand-in's tests and the
// Windows build's tests run them.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "backend/platform/autostart.h"
#include "backend/platform/boot_clock.h"
#include "temp_folder.h"

using namespace std::chrono_literals;
namespace platform = morvane::platform;

namespace {

// One runner serves the machine, so the last registration decides.
TEST_F(TempFolder, StartAtLogonIsOneRegistrationThatTheLastCallDecides) {
    const std::string first = (dir / std::filesystem::u8path("任务")).u8string();
    const std::string second = (dir / "two words").u8string();
    ASSERT_TRUE(platform::set_start_at_logon(true, first).ok());
    auto entry = platform::start_at_logon_entry();
    ASSERT_TRUE(entry);
    EXPECT_NE(entry->find(first), std::string::npos) << *entry;
    EXPECT_NE(entry->find(platform::at_logon_option), std::string::npos) << *entry;

    ASSERT_TRUE(platform::set_start_at_logon(true, second).ok());
    entry = platform::start_at_logon_entry();
    ASSERT_TRUE(entry);
    EXPECT_NE(entry->find(second), std::string::npos) << *entry;
    EXPECT_EQ(entry->find(first), std::string::npos) << *entry;

    const auto removed = platform::set_start_at_logon(false, second);
    EXPECT_TRUE(removed.ok()) << removed.text;
    EXPECT_EQ(platform::start_at_logon_entry(), std::nullopt);
    const auto again = platform::set_start_at_logon(false);
    EXPECT_TRUE(again.ok()) << again.text;
}

// Without a folder, the working folder's runner is registered.
TEST_F(TempFolder, StartAtLogonWithoutAFolderRegistersTheWorkingFolder) {
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    const auto registered = platform::set_start_at_logon(true);
    std::filesystem::current_path(before);
    ASSERT_TRUE(registered.ok()) << registered.text;
    auto entry = platform::start_at_logon_entry();
    ASSERT_TRUE(entry);
    EXPECT_NE(entry->find(dir.u8string()), std::string::npos) << *entry;
    EXPECT_TRUE(platform::set_start_at_logon(false).ok());
}

TEST(BootClock, TheSystemStartedBeforeNow) {
    EXPECT_LT(platform::boot_time(), std::chrono::system_clock::now());
}

// The scheduler takes a second or more of sleep as a sleep; readings taken a
// moment apart must never look like one.
TEST(BootClock, TimeAsleepHoldsStillWhileTheMachineIsAwake) {
    const auto before = platform::time_asleep();
    std::this_thread::sleep_for(200ms);
    const auto after = platform::time_asleep();
    EXPECT_GE(before, 0ms);
    EXPECT_LT(after - before, 100ms);
    EXPECT_GT(after - before, -100ms);
}

}  // namespace
