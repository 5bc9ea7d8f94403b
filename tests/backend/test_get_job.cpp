// The runner's schedule from its records, with a clock that only the test
// moves: what gen_params says of each record, and the jobs it adds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "backend/platform/platform.h"
#include "backend/runner/get_job.h"
#include "core/date_time.h"
#include "eventually.h"
#include "fake_notices.h"
#include "manual_clock.h"
#include "temp_folder.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using morvane::Json;
using TimePoint = morvane::Clock::TimePoint;

namespace {

TimePoint at(int year, int month, int day, int hour, int minute, int second) {
    return std::chrono::system_clock::from_time_t(
        morvane::to_epoch({year, month, day, hour, minute, second}));
}

// Each test works in a folder of its own, which takes the action log, with a
// recording `shutdown` as the only one PATH finds; the clock starts half a
// second into 12:00:30 on 24 December 2026, an hour after the system started.
class GetJobTest : public TempFolder {
  protected:
    GetJobTest() : TempFolder("morvane-get-job-") {}

    void SetUp() override {
        TempFolder::SetUp();
        calls = dir / "calls";
        fs::create_directories(dir / "bin");
        const fs::path recorder = dir / "bin" / "shutdown";
        std::ofstream(recorder) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << calls.string()
                                << "'\n";
        fs::permissions(recorder, fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        old_path = path ? path : "";
        setenv("PATH", (dir / "bin").c_str(), 1);
        old_folder = fs::current_path();
        fs::current_path(dir);
        // Nothing is scheduled until `shutdown` is known to be the recorder.
        ASSERT_TRUE(morvane::platform::run_command({"shutdown", {"probe"}}).ok());
        ASSERT_EQ(read_all(calls), "probe\n") << "shutdown is not the recorder";
        fs::remove(calls);
        job.emplace(clock, notices, sampler);
    }

    void TearDown() override {
        job.reset();
        fs::current_path(old_folder);
        setenv("PATH", old_path.c_str(), 1);
        TempFolder::TearDown();
    }

    // The summary's lines, each of which must end.
    std::vector<std::string> schedule(const std::vector<const char*>& records,
                                      bool at_logon = false) {
        for (const char* record : records) job->take(Json::parse(record));
        const std::string summary = job->gen_params(at_logon);
        EXPECT_TRUE(summary.empty() || summary.back() == '\n') << summary;
        std::vector<std::string> lines;
        for (size_t from = 0; from < summary.size();) {
            const size_t end = summary.find('\n', from);
            if (end == std::string::npos) break;
            lines.push_back(summary.substr(from, end - from));
            from = end + 1;
        }
        return lines;
    }

    void advance_to(TimePoint moment) {
        clock.advance(std::chrono::duration_cast<std::chrono::milliseconds>(moment - clock.now()));
    }

    ManualClock clock{at(2026, 12, 24, 12, 0, 30) + 500ms};
    FakeNotices notices;
    morvane::SystemConditionSampler sampler;
    std::optional<morvane::GetJob> job;
    fs::path calls;
    fs::path old_folder;
    std::string old_path;
};

// One line per record, in file order, numbered from 0.
TEST_F(GetJobTest, TheSummarySaysWhatBecomesOfEachRecordInFileOrder) {
    struct Case {
        const char* record;
        const char* line;
    };
    const Case cases[] = {
        {R"({"act": ["关机", {}], "fac": ["倒计时", {"trigger": "date", "run_date": "2026-12-24 13:00:00"}], "name": "n", "is_enable": true})",
         "next 2026-12-24 13:00:00"},
        {R"({"is_enable": false})", "disabled"},
        // An hour past, far beyond the grace.
        {R"({"act": ["关机", {}], "fac": ["倒计时", {"trigger": "date", "run_date": "2026-12-24 11:30:00"}], "name": "n", "is_enable": true})",
         "never"},
        {R"({"act": ["注销", {}], "fac": ["倒计时", {"trigger": "date", "run_date": "2026-12-24 13:00:00"}], "name": "n", "is_enable": true})",
         R"(skipped: "act": no action named "注销")"},
        {R"({"act": ["关机", {}], "fac": ["倒计时", {"trigger": "date", "run_date": "2026-02-30 09:05:00"}], "name": "n", "is_enable": true})",
         R"(skipped: "run_date" "2026-02-30 09:05:00" is not a date and time laid out as "%Y-%m-%d %H:%M:%S")"},
        {R"({"act": ["重启", {}], "fac": ["定时", {"trigger": "cron", "hour": 23, "minute": 30}], "name": "n", "is_enable": true})",
         "next 2026-12-24 23:30:00"},
        {R"({"act": ["关机", {}], "fac": ["定时", {"trigger": "cron", "month": 2, "day": 30}], "name": "n", "is_enable": true})",
         "never"},
        {R"({"act": ["关机", {}], "fac": ["倒计时", {"trigger": "date", "run_date": "2026-12-24 12:10:00"}], "name": "n", "is_enable": false})",
         "disabled"},
        {R"({"act": ["关机", {}], "fac": ["倒计时", {"trigger": "date", "run_date": "2026-12-24 13:00:00"}], "name": "n"})",
         R"(skipped: "is_enable" is missing)"},
        // Only the JSON value false is "disabled"; the runner does not guess.
        {R"({"act": ["关机", {}], "fac": ["倒计时", {"trigger": "date", "run_date": "2026-12-24 13:00:00"}], "name": "n", "is_enable": "false"})",
         R"(skipped: "is_enable" is neither true nor false)"},
        {R"({"act": ["关机", {}], "fac": ["倒计时", {"trigger": "date", "run_date": "2026-12-24 13:00:00"}], "name": "n", "is_enable": 0})",
         R"(skipped: "is_enable" is neither true nor false)"},
        {R"({"act": ["关机"], "fac": ["倒计时", {"trigger": "date", "run_date": "2026-12-24 13:00:00"}], "name": "n", "is_enable": true})",
         R"(skipped: "act" is not a pair of a text and an object)"},
    };
    std::vector<const char*> records;
    for (const Case& c : cases) records.push_back(c.record);
    const std::vector<std::string> summary = schedule(records);
    ASSERT_EQ(summary.size(), std::size(cases));
    for (size_t i = 0; i < summary.size(); ++i)
        EXPECT_EQ(summary[i], "task " + std::to_string(i) + ": " + cases[i].line)
            << cases[i].record;
    // The scheduler was started, and sleeps until the first job's warning.
    EXPECT_EQ(clock.settled(), at(2026, 12, 24, 13, 0, 0) - morvane::notice_lead);
}

// A condition task's summary line says it waits, and how; the scheduler then
// wakes to sample it.
TEST_F(GetJobTest, AConditionRecordWaits) {
    const std::vector<std::string> summary = schedule({
        R"({"act": ["关机", {}], "fac": ["自定义", {"trigger": "condition", "condition": "program_ended", "program": "morvane-no-such-program"}], "name": "n", "is_enable": true})",
        R"({"act": ["关机", {}], "fac": ["自定义", {"trigger": "condition", "condition": "cpu_idle", "percent": 10, "minutes": 5}], "name": "n", "is_enable": true})",
        R"({"act": ["关机", {}], "fac": ["自定义", {"trigger": "condition", "condition": "cpu_idle", "percent": 0, "minutes": 5}], "name": "n", "is_enable": true})",
    });
    const std::vector<std::string> expected = {
        "task 0: waiting: program morvane-no-such-program not seen",
        "task 1: waiting: cpu 0 %, 300 s to go",
        R"(task 2: skipped: "percent" 0 is out of range 1-99)",
    };
    EXPECT_EQ(summary, expected);
    EXPECT_EQ(clock.settled(), clock.now() + morvane::condition_sample_interval);
}

// A runner started at logon may follow the very shutdown a condition brought:
// it watches no condition, and with nothing else to do never wakes.
TEST_F(GetJobTest, ARunnerStartedAtLogonWatchesNoCondition) {
    const std::vector<std::string> summary = schedule(
        {R"({"act": ["关机", {}], "fac": ["自定义", {"trigger": "condition", "condition": "cpu_idle", "percent": 10, "minutes": 5}], "name": "n", "is_enable": true})"},
        true);
    EXPECT_EQ(summary, std::vector<std::string>{"task 0: not watched, started at logon"});
    EXPECT_FALSE(clock.settled());
}

// The test is made on "is_enable" as read, before the record is validated.
TEST_F(GetJobTest, ADisabledRecordIsSkippedEvenWhenItWouldNotValidate) {
    const char* const broken[] = {
        R"({})",
        R"({"act": "关机"})",
        R"({"act": ["注销", {}], "name": "n"})",
        R"({"act": ["关机", {}], "fac": ["定时", {"trigger": "cron"}], "name": 7})",
        R"({"act": ["关机", {}], "fac": ["倒计时", {"trigger": "date", "run_date": "tomorrow"}], "name": "n"})",
    };
    std::vector<std::string> disabled;
    for (const char* record : broken) {
        Json r = Json::parse(record);
        r["is_enable"] = false;
        disabled.push_back(r.dump());
        // Enabled, the same record is refused: it really does not validate.
        r["is_enable"] = true;
        EXPECT_FALSE(morvane::validate_config(r).ok()) << record;
    }
    std::vector<const char*> records;
    for (const std::string& r : disabled) records.push_back(r.c_str());
    const std::vector<std::string> summary = schedule(records);
    ASSERT_EQ(summary.size(), disabled.size());
    for (size_t i = 0; i < summary.size(); ++i)
        EXPECT_EQ(summary[i], "task " + std::to_string(i) + ": disabled") << disabled[i];
    // Nothing was scheduled.
    EXPECT_EQ(clock.settled(), std::nullopt);
}

// A date and a calendar pattern of hour and minute alone (the other five
// members not given): each is warned a minute ahead with its name and action,
// runs its own action at its moment, with the log line first, and the
// calendar job goes on to the next day.
TEST_F(GetJobTest, EachEnabledRecordBecomesAJobThatRunsItsActionAtItsMoment) {
    const auto summary = schedule({
        R"({"act": ["重启", {}], "fac": ["定时", {"trigger": "cron", "hour": 23, "minute": 30}], "name": "n", "is_enable": true})",
        R"({"act": ["关机", {}], "fac": ["倒计时", {"trigger": "date", "run_date": "2026-12-24 13:00:00"}], "name": "午休", "is_enable": true})",
    });
    ASSERT_EQ(summary.size(), 2u);
    EXPECT_EQ(clock.settled(), at(2026, 12, 24, 12, 59, 0));
    EXPECT_FALSE(fs::exists(calls));

    advance_to(at(2026, 12, 24, 12, 59, 0));
    ASSERT_TRUE(notices.reach(1));
    const morvane::NoticeRequest warned = notices.requests()[0];
    EXPECT_EQ(warned.moment, std::chrono::system_clock::to_time_t(at(2026, 12, 24, 13, 0, 0)));
    ASSERT_EQ(warned.tasks.size(), 1u);
    EXPECT_EQ(warned.tasks[0].name, "午休");
    EXPECT_EQ(warned.tasks[0].action, "关机");
    EXPECT_EQ(clock.settled(), at(2026, 12, 24, 13, 0, 0));

    advance_to(at(2026, 12, 24, 13, 0, 0));
    EXPECT_TRUE(eventually([&] { return read_all(calls) == "-P now\n"; })) << read_all(calls);
    EXPECT_EQ(read_all("logs"), "2026-12-24 13:00:00-act_1-()-{}\n");
    EXPECT_TRUE(notices.reach_closed(0));
    EXPECT_EQ(clock.settled(), at(2026, 12, 24, 23, 29, 0));

    advance_to(at(2026, 12, 24, 23, 30, 0));
    EXPECT_TRUE(eventually([&] { return read_all(calls) == "-P now\n-r now\n"; }))
        << read_all(calls);
    EXPECT_EQ(read_all("logs"),
              "2026-12-24 13:00:00-act_1-()-{}\n2026-12-24 23:30:00-act_2-()-{}\n");
    EXPECT_EQ(clock.settled(), at(2026, 12, 25, 23, 29, 0));
}

}  // namespace
