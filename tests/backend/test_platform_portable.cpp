// Cases of the platform layer that read the same on every system; both the
// Linux stand-in's tests and the Windows build's tests run them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "backend/platform/platform.h"
#include "backend/platform/program_lookup.h"
#include "backend/runner/runner_status.h"
#include "eventually.h"
#include "temp_folder.h"

using namespace std::chrono_literals;
using morvane::platform::WallClockTimer;

namespace {

// What a Windows machine answers of its power states, and what sleep and
// hibernation make of it. Modern Standby has no S3 and still sleeps.
TEST(PowerCheck, ReadsTheMachinesAnswers) {
    using morvane::platform::PowerCapabilities;
    using morvane::platform::PowerState;
    struct Case {
        const char* machine;
        PowerCapabilities answers;
        const char* sleep;
        const char* hibernate;
    };
    const char* const no_sleep = "本机不支持睡眠（既没有 S3 睡眠，也没有现代待机）";
    const char* const no_hibernation = "本机不支持休眠";
    const char* const hibernation_off = "本机未启用休眠（管理员可运行 powercfg /hibernate on）";
    const Case cases[] = {
        {"S3 only", {true, false, false, false}, "", no_hibernation},
        {"S4 without a hibernation file", {false, true, false, false}, no_sleep, hibernation_off},
        {"S3 and S4 with its file", {true, true, true, false}, "", ""},
        {"Modern Standby", {false, false, false, true}, "", no_hibernation},
        {"Modern Standby and hibernation", {false, true, true, true}, "", ""},
        {"nothing", {}, no_sleep, no_hibernation},
    };
    for (const Case& c : cases) {
        const auto sleep = morvane::platform::power_check(PowerState::sleep, c.answers);
        const auto hibernate = morvane::platform::power_check(PowerState::hibernate, c.answers);
        EXPECT_EQ(sleep.ok(), *c.sleep == 0) << c.machine;
        EXPECT_EQ(sleep.text, c.sleep) << c.machine;
        EXPECT_EQ(hibernate.ok(), *c.hibernate == 0) << c.machine;
        EXPECT_EQ(hibernate.text, c.hibernate) << c.machine;
    }
}

TEST_F(TempFolder, AppendLineCreatesTheFileAndAppends) {
    const std::string log = (dir / "logs").u8string();
    EXPECT_TRUE(morvane::platform::append_line(log, "first 中文\n").ok());
    EXPECT_TRUE(morvane::platform::append_line(log, "second\n").ok());
    EXPECT_EQ(read_all(dir / "logs"), "first 中文\nsecond\n");
}

TEST_F(TempFolder, AppendLineFromManyThreadsKeepsEveryLineWhole) {
    const std::string log = (dir / "logs").u8string();
    const auto line_of = [](int writer, int i) {
        return std::to_string(writer) + "-" + std::to_string(i) + std::string(200, 'a' + writer);
    };
    std::vector<std::thread> writers;
    for (int t = 0; t < 8; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i) morvane::platform::append_line(log, line_of(t, i) + "\n");
        });
    for (auto& writer : writers) writer.join();

    std::multiset<std::string> lines;
    std::istringstream in(read_all(dir / "logs"));
    for (std::string line; std::getline(in, line);) lines.insert(line);
    for (int t = 0; t < 8; ++t)
        for (int i = 0; i < 100; ++i) EXPECT_EQ(lines.count(line_of(t, i)), 1u) << line_of(t, i);
    EXPECT_EQ(lines.size(), 8u * 100u);
}

// Left to flush_file, the line is in the file at once for every reader.
TEST_F(TempFolder, AppendLineLeftForLaterIsReadAtOnceAndFlushedByFlushFile) {
    const std::string log = (dir / "logs").u8string();
    EXPECT_TRUE(morvane::platform::append_line(log, "first\n", false).ok());
    EXPECT_EQ(read_all(dir / "logs"), "first\n");
    EXPECT_TRUE(morvane::platform::flush_file(log).ok());
    EXPECT_EQ(read_all(dir / "logs"), "first\n");
    auto missing = morvane::platform::flush_file((dir / "missing").u8string());
    EXPECT_FALSE(missing.ok());
    EXPECT_NE(missing.text.find("cannot open"), std::string::npos) << missing.text;
}

TEST_F(TempFolder, AppendLineReportsAFileThatCannotBeOpened) {
    auto status = morvane::platform::append_line((dir / "missing" / "logs").u8string(), "x\n");
    EXPECT_FALSE(status.ok());
    EXPECT_NE(status.text.find("cannot open"), std::string::npos) << status.text;
}

// With the finest timer the system has, and with the tick alone.
class WallClockTimerPrecision : public testing::TestWithParam<bool> {};

TEST_P(WallClockTimerPrecision, ReturnsAtTheMomentAndNeverBefore) {
    WallClockTimer timer(GetParam());
    for (auto ahead : {50ms, 5ms, 500ms}) {
        auto moment = std::chrono::system_clock::now() + ahead;
        // A setting of the clock anywhere on the machine (a time daemon's
        // step) rightly ends a wait early: the caller then waits again.
        auto wake = timer.wait_until(moment);
        while (wake == WallClockTimer::Wake::clock_changed) wake = timer.wait_until(moment);
        EXPECT_EQ(wake, WallClockTimer::Wake::due);
        EXPECT_GE(std::chrono::system_clock::now(), moment);
    }
}

INSTANTIATE_TEST_SUITE_P(FinestOrTick, WallClockTimerPrecision, testing::Bool(),
                         [](const auto& info) { return info.param ? "Finest" : "Tick"; });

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
}

TEST(WallClockTimerTest, AWakeBeforeTheWaitIsKept) {
    WallClockTimer timer;
    timer.wake();
    EXPECT_EQ(timer.wait_until(std::nullopt), WallClockTimer::Wake::woken);
}

TEST(FindProcesses, FindsThisProgramByItsImageName) {
    const auto found = morvane::find_processes(OWN_IMAGE_NAME);
    const auto self = std::find_if(found.begin(), found.end(), [](const auto& process) {
        return process.pid == morvane::platform::own_process_id();
    });
    ASSERT_NE(self, found.end());
    EXPECT_LE(self->started, std::time(nullptr));
    EXPECT_GT(self->started, std::time(nullptr) - 3600);
    EXPECT_TRUE(morvane::find_processes("no-such-program-here").empty());
}

// One look for every name, each answered in its place.
TEST(ProgramsRunning, FindsThisProgramAmongNamesThatRunNot) {
    const auto running =
        morvane::programs_running({"no-such-program-here", OWN_IMAGE_NAME, "nor-this-one"});
    ASSERT_TRUE(running);
    EXPECT_EQ(*running, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(morvane::programs_running({}), std::vector<bool>{});
}

// The lines as the file holds them.
std::vector<std::string> texts(const std::vector<morvane::StatusLine>& lines) {
    std::vector<std::string> texts;
    for (const morvane::StatusLine& line : lines) texts.push_back(morvane::status_text(line));
    return texts;
}

TEST(RunnerStatusFile, ReadsBackWhatTheRunnerWrites) {
    const std::time_t started = 1800000000;
    const std::string text = morvane::runner_status_head(started, 4242) +
                             "drennet: ending earlier runners: process 7: denied\n"
                             "task 0: next 2027-01-15 16:00:00\n"
                             "task 1: skipped: \"act\": no action named \"注销\"\n"
                             "task 2: missed 2027-01-15 17:00:00: the machine was asleep\n";
    const auto status = morvane::parse_runner_status(text);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->started, started);
    EXPECT_EQ(status->pid, 4242u);
    EXPECT_EQ(status->lines.size(), 4u);
    EXPECT_EQ(
        texts(status->problems()),
        std::vector<std::string>({"drennet: ending earlier runners: process 7: denied",
                                  "task 1: skipped: \"act\": no action named \"注销\"",
                                  "task 2: missed 2027-01-15 17:00:00: the machine was asleep"}));
    EXPECT_FALSE(morvane::parse_runner_status(""));
    EXPECT_FALSE(morvane::parse_runner_status("pid 4242\nstarted 2027-01-15 16:00:00\n"));
    EXPECT_FALSE(morvane::parse_runner_status("started 2027-01-15 16:00:00\npid \n"));
}

// Anyone who may write the folder may write this file: a head that is not
// the runner's own is no status, and reading it never throws.
TEST(RunnerStatusFile, AMalformedProcessIdIsNoStatus) {
    const char* const pids[] = {
        "99999999999999999999999",  // beyond 64 bits
        "9999999999999999999",      // 19 digits
        "4294967296999",            // beyond a process ID on Windows, within 64 bits there
        "-1",
        "+4242",
        " 4242",
        "4242 ",
        "0042",
        "42a",
        "４２",
    };
    for (const char* pid : pids) {
        const std::string text =
            std::string("started 2027-01-15 16:00:00\npid ") + pid + "\ntask 0: never\n";
        std::optional<morvane::RunnerStatus> status;
        EXPECT_NO_THROW(status = morvane::parse_runner_status(text)) << pid;
        // A process ID of more than 32 bits is one where IDs are that wide.
        if (std::string(pid) == "4294967296999" && sizeof(morvane::platform::ProcessId) > 4)
            continue;
        EXPECT_FALSE(status) << pid;
    }
    // The largest process ID of 32 bits, as Windows gives them, is one.
    const auto largest =
        morvane::parse_runner_status("started 2027-01-15 16:00:00\npid 4294967295\n");
    ASSERT_TRUE(largest);
    EXPECT_EQ(largest->pid, 4294967295u);
}

// Moments missed later are reported from the timer's thread while start-up
// may still add its own lines: every line lands whole, after the head.
TEST_F(TempFolder, TheStatusMirrorKeepsEveryLineFromAnyThread) {
    const auto here = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    {
        morvane::StatusMirror mirror(1800000000, 4242);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&mirror, t] {
                for (int i = 0; i < 25; ++i)
                    mirror.add("task " + std::to_string(t) + ": missed " + std::to_string(i) +
                               "\n");
            });
        for (auto& thread : threads) thread.join();
    }
    const auto status = morvane::parse_runner_status(read_all(dir / "drennet.status"));
    std::filesystem::current_path(here);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->pid, 4242u);
    const std::vector<std::string> said = texts(status->lines);
    std::set<std::string> lines(said.begin(), said.end());
    EXPECT_EQ(said.size(), 100u);
    EXPECT_EQ(lines.size(), 100u);
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename(), "drennet.status") << "a temporary was left";
}

// A date task's line is written at once, from the action's thread, while
// the writer thread writes too: once write_now returns the file holds the
// line, and the last write holds every line.
TEST_F(TempFolder, WriteNowPutsTheLinesInTheFileBeforeItReturns) {
    const auto here = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    {
        morvane::StatusMirror mirror(1800000000, 4242);
        mirror.add("task 0: next 2027-01-15 16:00:00\ntask 1: next 2027-01-15 16:00:00\n");
        mirror.start_up_done();
        std::vector<std::thread> threads;
        for (int t = 0; t < 2; ++t)
            threads.emplace_back([&mirror, t] {
                for (int i = 0; i < 20; ++i) {
                    const std::string ran =
                        "task " + std::to_string(t) + ": ran for 2027-01-15 16:00:00: 关机";
                    mirror.replace_line("task " + std::to_string(t) + ": next ", ran);
                    mirror.add("task " + std::to_string(t) + ": missed " + std::to_string(i) +
                               "\n");
                    mirror.write_now();
                    EXPECT_NE(read_all("drennet.status").find(ran), std::string::npos);
                }
            });
        for (auto& thread : threads) thread.join();
    }
    const auto status = morvane::parse_runner_status(read_all(dir / "drennet.status"));
    std::filesystem::current_path(here);
    ASSERT_TRUE(status);
    const std::vector<std::string> said = texts(status->lines);
    ASSERT_EQ(said.size(), 42u);
    EXPECT_EQ(said[0], "task 0: ran for 2027-01-15 16:00:00: 关机");
    EXPECT_EQ(said[1], "task 1: ran for 2027-01-15 16:00:00: 关机");
}

// The start-up's lines stay whole; of the lines after it only the last
// ones are kept, after a count of the rest, however many come.
TEST_F(TempFolder, TheStatusMirrorKeepsTheStartUpAndTheLastLinesAfterIt) {
    const auto here = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    const size_t kept = morvane::StatusMirror::later_lines_kept;
    std::string start_up;
    for (size_t i = 0; i < 2 * kept; ++i) start_up += "task " + std::to_string(i) + ": never\n";
    {
        morvane::StatusMirror mirror(1800000000, 4242);
        mirror.add(start_up);
        mirror.start_up_done();
        for (size_t i = 0; i < 10 * kept; ++i)
            mirror.add("task 0: missed " + std::to_string(i) + "\n");
        mirror.add("task 1: missed a\ntask 1: missed b\n");
    }
    const auto status = morvane::parse_runner_status(read_all(dir / "drennet.status"));
    std::filesystem::current_path(here);
    ASSERT_TRUE(status);
    const std::vector<std::string> said = texts(status->lines);
    ASSERT_EQ(said.size(), 2 * kept + 1 + kept);
    EXPECT_EQ(said[2 * kept - 1], "task " + std::to_string(2 * kept - 1) + ": never");
    EXPECT_EQ(said[2 * kept],
              "drennet: " + std::to_string(9 * kept + 2) + " earlier lines left out");
    EXPECT_EQ(status->lines[2 * kept].kind, morvane::StatusKind::lines_left_out);
    EXPECT_EQ(said[2 * kept + 1], "task 0: missed " + std::to_string(9 * kept + 2));
    EXPECT_EQ(said.back(), "task 1: missed b");
}

// A condition task's state, told again and again, stays the one line of its
// summary, in its place, and pushes none of the later lines out.
TEST_F(TempFolder, AReplacedLineKeepsItsPlaceAndPushesNothingOut) {
    const auto here = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    const size_t kept = morvane::StatusMirror::later_lines_kept;
    {
        morvane::StatusMirror mirror(1800000000, 4242);
        mirror.replace_line("task 0: waiting: ", "task 0: waiting: program a running");
        mirror.add("task 0: waiting: program a not seen\ntask 1: next 2027-01-01 00:00:00\n");
        mirror.start_up_done();
        for (size_t i = 0; i < kept; ++i) mirror.add("task 1: missed " + std::to_string(i) + "\n");
        for (int s = 10; s >= 0; --s)
            mirror.replace_line("task 0: waiting: ", "task 0: waiting: program a ended, " +
                                                         std::to_string(s) + " s to go");
    }
    const auto status = morvane::parse_runner_status(read_all(dir / "drennet.status"));
    std::filesystem::current_path(here);
    ASSERT_TRUE(status);
    ASSERT_EQ(status->lines.size(), 2 + kept);
    EXPECT_EQ(morvane::status_text(status->lines[0]),
              "task 0: waiting: program a ended, 0 s to go");
    EXPECT_EQ(morvane::status_text(status->lines[1]), "task 1: next 2027-01-01 00:00:00");
    EXPECT_EQ(morvane::status_text(status->lines[2]), "task 1: missed 0");
    EXPECT_EQ(morvane::status_text(status->lines.back()),
              "task 1: missed " + std::to_string(kept - 1));
}

// A runner that leaves the schedule to a later one leaves its file alone.
TEST_F(TempFolder, AnAbandonedStatusMirrorWritesNothingMore) {
    const auto here = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    {
        morvane::StatusMirror mirror(1800000000, 4242);
        mirror.add("drennet: something\n");
        ASSERT_TRUE(eventually([&] { return std::filesystem::exists(dir / "drennet.status"); }));
        mirror.abandon();
        std::ofstream(dir / "drennet.status", std::ios::binary) << "the later runner's\n";
        mirror.add("drennet: more\n");
    }
    std::filesystem::current_path(here);
    EXPECT_EQ(read_all(dir / "drennet.status"), "the later runner's\n");
}

}  // namespace
