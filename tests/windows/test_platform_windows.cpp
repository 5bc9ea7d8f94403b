// The Windows implementation of the platform layer, as a Windows program.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "backend/platform.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using morvane::platform::Command;
using morvane::platform::WallClockTimer;

namespace {

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class TempFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              fs::u8path("morvane-平台-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST(CommandText, ThisSystemUsesTheWindowsTable) {
    EXPECT_EQ(&morvane::platform::commands(), &morvane::platform::windows_commands());
    EXPECT_EQ(morvane::platform::shutdown_command().text(), "shutdown -f -s -t 0");
    EXPECT_EQ(morvane::platform::restart_command().text(), "shutdown -r -f -t 0");
}

TEST(ImageName, IsTheFileNamePartOfArgumentZeroInAnyWindowsForm) {
    for (auto [argument, name] : {std::pair{".\\drennet.exe", "drennet.exe"},
                                  {"C:\\Users\\张三\\关机\\drennet.exe", "drennet.exe"},
                                  {"C:drennet.exe", "drennet.exe"},
                                  {"../bin/drennet.exe", "drennet.exe"},
                                  {"drennet.exe", "drennet.exe"}})
        EXPECT_EQ(morvane::platform::image_name(argument), name) << argument;
}

TEST(ArgumentZero, IsReadInFullFromTheWideCommandLine) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::string zero = morvane::platform::argument_zero("ignored");
    EXPECT_EQ(morvane::platform::image_name(zero), fs::path(self).filename().u8string());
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

TEST_F(TempFolder, AppendLineCreatesTheFileAndAppends) {
    const std::string log = (dir / "logs").u8string();
    EXPECT_TRUE(morvane::platform::append_line(log, "first 中文\n").ok());
    EXPECT_TRUE(morvane::platform::append_line(log, "second\n").ok());
    EXPECT_EQ(read_all(dir / "logs"), "first 中文\nsecond\n");
}

TEST_F(TempFolder, AppendLineFromManyThreadsKeepsEveryLineWhole) {
    const std::string log = (dir / "logs").u8string();
    std::vector<std::thread> writers;
    for (int t = 0; t < 8; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i)
                morvane::platform::append_line(log, std::to_string(t) + "-" + std::to_string(i) +
                                                        std::string(200, 'x') + "\n");
        });
    for (auto& writer : writers) writer.join();
    std::set<std::string> lines;
    std::istringstream in(read_all(dir / "logs"));
    for (std::string line; std::getline(in, line);) {
        EXPECT_EQ(line.size() - line.find('x'), 200u) << line;
        lines.insert(line);
    }
    EXPECT_EQ(lines.size(), 8u * 50u);
}

TEST_F(TempFolder, AppendLineReportsAFileThatCannotBeOpened) {
    auto status = morvane::platform::append_line((dir / "missing" / "logs").u8string(), "x\n");
    EXPECT_FALSE(status.ok());
    EXPECT_NE(status.text.find("cannot open"), std::string::npos) << status.text;
}

TEST(WallClockTimerTest, ReturnsAtTheMomentAndNeverBefore) {
    WallClockTimer timer;
    auto moment = std::chrono::system_clock::now() + 50ms;
    EXPECT_EQ(timer.wait_until(moment), WallClockTimer::Wake::due);
    EXPECT_GE(std::chrono::system_clock::now(), moment);
}

TEST(WallClockTimerTest, AMomentAlreadyPastIsDueAtOnce) {
    WallClockTimer timer;
    EXPECT_EQ(timer.wait_until(std::chrono::system_clock::now() - 1h), WallClockTimer::Wake::due);
    EXPECT_EQ(timer.wait_until(std::chrono::system_clock::time_point{}), WallClockTimer::Wake::due);
}

TEST(WallClockTimerTest, WakeEndsAWaitWithOrWithoutAMoment) {
    WallClockTimer timer;
    for (auto moment : {std::optional(std::chrono::system_clock::now() + 1h),
                        std::optional<WallClockTimer::TimePoint>()}) {
        std::thread waker([&] {
            std::this_thread::sleep_for(20ms);
            timer.wake();
        });
        EXPECT_EQ(timer.wait_until(moment), WallClockTimer::Wake::woken);
        waker.join();
    }
    timer.wake();
    EXPECT_EQ(timer.wait_until(std::nullopt), WallClockTimer::Wake::woken)
        << "a wake before the wait is kept";
}

}  // namespace
