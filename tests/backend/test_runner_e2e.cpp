#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "core/date_time.h"
#include "core/task_file.h"
#include "eventually.h"
#include "temp_folder.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using morvane::Json;

extern char** environ;

namespace {

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string local_text(std::time_t moment) {
    return morvane::format_date_time(morvane::to_local(moment));
}

Json task(const char* action, Json parameters, bool enabled = true) {
    return Json{{"act", Json::array({action, Json::object()})},
                {"fac", Json::array({parameters.contains("run_date") ? "倒计时" : "定时",
                                     std::move(parameters)})},
                {"name", "task"},
                {"is_enable", enabled}};
}

Json date_task(const char* action, std::time_t moment, bool enabled = true) {
    return task(action, {{"trigger", "date"}, {"run_date", local_text(moment)}}, enabled);
}

// Every test runs the runner from a copy in a fresh folder, with a recording
// `shutdown` first on PATH; a test that starts runners ends them all.
class RunnerTest : public ::testing::Test {
  protected:
    // A runner ends every process of its own image name. The copies get a
    // name of this test program's own, so runners started elsewhere on the
    // machine neither end them nor are ended by them.
    const std::string image = "drennet-" + std::to_string(::getpid());

    void SetUp() override {
        // A parameterised test's name holds a '/', which must not make a
        // folder that the clean-up leaves behind.
        std::string test_name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(test_name.begin(), test_name.end(), '/', '-');
        root = fs::temp_directory_path() /
               ("morvane-e2e-" + std::to_string(::getpid()) + "-" + test_name);
        work = root / "work";
        calls = root / "calls";
        log_at_call = root / "log-at-call";
        fs::remove_all(root);
        fs::create_directories(root / "bin");
        fs::create_directories(work);
        fs::copy_file(DRENNET, work / image);

        recorder = root / "bin" / "shutdown";
        std::ofstream(recorder) << "#!/bin/sh\n"
                                   "# Records the call and the action log as it stood.\n"
                                   "printf '%s\\n' \"$*\" >> '"
                                << calls.string() << "'\ncat logs > '" << log_at_call.string()
                                << "' 2>/dev/null\nexit 0\n";
        fs::permissions(recorder, fs::perms::owner_all);
        path = (root / "bin").string() + ":" + std::getenv("PATH");
    }

    void TearDown() override {
        for (pid_t pid : runners) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        fs::remove_all(root);
    }

    // The file execvp would run for `name` with this PATH.
    fs::path resolve(const std::string& name) const {
        std::istringstream entries(path);
        for (std::string entry; std::getline(entries, entry, ':');) {
            fs::path candidate = fs::path(entry.empty() ? "." : entry) / name;
            if (access(candidate.c_str(), X_OK) == 0 && fs::is_regular_file(candidate))
                return candidate;
        }
        return {};
    }

    // Starts the copy in `folder`, only once `shutdown` is known to be the
    // recorder. -1 when it could not start.
    pid_t start_runner(const fs::path& folder) {
        fs::path found = resolve("shutdown");
        if (found != recorder) {
            ADD_FAILURE() << "shutdown on PATH is " << found << ", not the recorder";
            return -1;
        }
        std::vector<std::string> environment{"PATH=" + path};
        for (char** variable = environ; *variable; ++variable)
            if (std::string(*variable).rfind("PATH=", 0) != 0) environment.push_back(*variable);
        std::vector<char*> envp;
        for (auto& variable : environment) envp.push_back(variable.data());
        envp.push_back(nullptr);

        fs::path errors = root / ("stderr-" + std::to_string(runners.size()));
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        std::string program = "./" + image;
        char* argv[] = {program.data(), nullptr};
        pid_t pid = -1;
        int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0) {
            ADD_FAILURE() << "cannot start the runner: " << std::strerror(error);
            return -1;
        }
        runners.push_back(pid);
        error_files[pid] = errors;
        return pid;
    }
    pid_t start_runner() { return start_runner(work); }

    std::string errors_of(pid_t pid) { return read_all(error_files[pid]); }

    // The runner's summary, once it has written a line for every record.
    std::vector<std::string> summary(pid_t pid, size_t records) {
        bool written = eventually([&] { return lines_of(errors_of(pid)).size() >= records; });
        EXPECT_TRUE(written) << "the runner wrote: " << errors_of(pid);
        return lines_of(errors_of(pid));
    }

    // How the runner ended; nullopt while it still runs.
    std::optional<int> ended(pid_t pid, bool wait) {
        int status = 0;
        auto reaped = [&] { return waitpid(pid, &status, WNOHANG) == pid; };
        if (wait ? !eventually(reaped) : !reaped()) return std::nullopt;
        runners.erase(std::find(runners.begin(), runners.end(), pid));
        return status;
    }
    bool still_running(pid_t pid) {
        std::this_thread::sleep_for(300ms);
        return !ended(pid, false);
    }

    void write_tasks(const std::vector<Json>& records) {
        morvane::write_task_file(records, work / "config.json");
    }

    fs::path root;
    fs::path work;
    fs::path recorder;
    fs::path calls;
    fs::path log_at_call;
    std::string path;
    std::vector<pid_t> runners;
    std::map<pid_t, fs::path> error_files;
};

}  // namespace

namespace {

struct PowerAction {
    const char* action;
    const char* logged_as;
    const char* command;
};

class PowerActionTest : public RunnerTest, public ::testing::WithParamInterface<PowerAction> {};

// The log line is on disk when the command runs, and the runner stays
// running after its task.
TEST_P(PowerActionTest, ADateTaskTwoSecondsAheadLogsItsLineThenRunsItsCommandOnce) {
    const PowerAction& p = GetParam();
    const std::time_t due = std::time(nullptr) + 2;
    write_tasks({date_task(p.action, due)});
    pid_t runner = start_runner();
    ASSERT_GT(runner, 0);
    EXPECT_EQ(summary(runner, 1), std::vector<std::string>{"task 0: next " + local_text(due)});

    ASSERT_TRUE(eventually([&] { return fs::exists(log_at_call); })) << errors_of(runner);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(read_all(calls), std::string(p.command) + "\n");

    const std::string log = read_all(work / "logs");
    const std::regex line(R"((\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)(\.\d{6})?-)" +
                          std::string(p.logged_as) + R"(-\(\)-\{\}\n)");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(log, match, line)) << log;
    auto stamp = morvane::parse_date_time(match[1].str());
    ASSERT_TRUE(stamp);
    EXPECT_GE(morvane::to_epoch(*stamp), due) << "fired early: " << log;
    EXPECT_EQ(read_all(log_at_call), log);
    EXPECT_TRUE(still_running(runner));
}

INSTANTIATE_TEST_SUITE_P(Actions, PowerActionTest,
                         ::testing::Values(PowerAction{"关机", "act_1", "-P now"},
                                           PowerAction{"重启", "act_2", "-r now"}));

TEST_F(RunnerTest, TasksDueAtTheSameMomentEachLogAWholeLineAndRun) {
    const std::time_t due = std::time(nullptr) + 2;
    write_tasks({date_task("关机", due), date_task("重启", due), date_task("关机", due)});
    pid_t runner = start_runner();
    ASSERT_GT(runner, 0);
    summary(runner, 3);
    ASSERT_TRUE(eventually([&] { return lines_of(read_all(calls)).size() >= 3; }))
        << errors_of(runner);

    auto calls_made = lines_of(read_all(calls));
    std::sort(calls_made.begin(), calls_made.end());
    EXPECT_EQ(calls_made, (std::vector<std::string>{"-P now", "-P now", "-r now"}));
    const std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d(\.\d{6})?-act_[12]-\(\)-\{\})");
    auto logged = lines_of(read_all(work / "logs"));
    ASSERT_EQ(logged.size(), 3u);
    for (const auto& l : logged) EXPECT_TRUE(std::regex_match(l, line)) << l;
}

TEST_F(RunnerTest, ASecondRunnerEndsTheFirstAndTheFirstNeverEndsTheSecond) {
    write_tasks({date_task("关机", std::time(nullptr) + 3600)});
    pid_t first = start_runner();
    ASSERT_GT(first, 0);
    summary(first, 1);
    pid_t second = start_runner();
    ASSERT_GT(second, 0);
    summary(second, 1);

    auto status = ended(first, true);
    ASSERT_TRUE(status) << "the first runner still runs";
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
    EXPECT_TRUE(still_running(second));
}

// The task file is read before earlier runners are ended, so a bad one
// leaves the schedule that was running alone.
TEST_F(RunnerTest, AMissingOrBrokenTaskFileExitsAndLeavesTheEarlierRunnerRunning) {
    write_tasks({date_task("关机", std::time(nullptr) + 3600)});
    pid_t earlier = start_runner();
    ASSERT_GT(earlier, 0);
    summary(earlier, 1);

    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"missing", std::nullopt},
        {"not JSON", "[{\"act\": "},
        {"not a list", "{}"},
        {"a task that is not an object", "[1]"},
    };
    for (const auto& [name, content] : cases) {
        fs::remove(work / "config.json");
        if (content) std::ofstream(work / "config.json") << *content;
        pid_t runner = start_runner();
        ASSERT_GT(runner, 0);
        auto status = ended(runner, true);
        ASSERT_TRUE(status) << name << ": the runner did not exit";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) != 0) << name;
        EXPECT_NE(errors_of(runner).find("config.json"), std::string::npos)
            << name << ": " << errors_of(runner);
    }
    EXPECT_TRUE(still_running(earlier));
}

TEST_F(RunnerTest, TheSummarySaysWhatBecomesOfEachRecordInFileOrder) {
    const std::time_t now = std::time(nullptr);
    Json not_valid_but_disabled = {{"act", 5}, {"is_enable", false}};
    Json unknown_action = date_task("注销", now + 3600);
    Json bad_date = task("关机", {{"trigger", "date"}, {"run_date", "2026-02-30 12:00:00"}});
    Json no_switch = date_task("关机", now + 3600);
    no_switch.erase("is_enable");

    morvane::LocalDateTime evening = morvane::to_local(now);
    evening.hour = 23;
    evening.minute = 30;
    evening.second = 0;
    std::time_t next_evening = morvane::to_epoch(evening);
    if (next_evening < now) {
        evening = morvane::to_local(now + 86400);
        evening.hour = 23;
        evening.minute = 30;
        evening.second = 0;
        next_evening = morvane::to_epoch(evening);
    }

    write_tasks({
        date_task("关机", now + 3600),
        not_valid_but_disabled,
        date_task("重启", now - 3600),
        unknown_action,
        bad_date,
        task("重启", {{"trigger", "cron"}, {"hour", 23}, {"minute", 30}}),
        task("关机", {{"trigger", "cron"}, {"month", 2}, {"day", 30}}),
        date_task("关机", now + 60, false),
        no_switch,
    });
    pid_t runner = start_runner();
    ASSERT_GT(runner, 0);
    auto lines = summary(runner, 9);
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0], "task 0: next " + local_text(now + 3600));
    EXPECT_EQ(lines[1], "task 1: disabled");
    EXPECT_EQ(lines[2], "task 2: never");
    EXPECT_EQ(lines[3], "task 3: skipped: \"act\": no action named \"注销\"");
    EXPECT_EQ(lines[4].rfind("task 4: skipped: ", 0), 0u) << lines[4];
    EXPECT_EQ(lines[5], "task 5: next " + local_text(next_evening));
    EXPECT_EQ(lines[6], "task 6: never");
    EXPECT_EQ(lines[7], "task 7: disabled");
    EXPECT_EQ(lines[8], "task 8: skipped: \"is_enable\" is missing");
    EXPECT_TRUE(still_running(runner));
    EXPECT_FALSE(fs::exists(calls));
}

// Standard error goes nowhere for a runner without a window, so the same lines
// go to drennet.status in its folder, after its start and process ID, and
// each start rewrites the file.
TEST_F(RunnerTest, TheStatusFileHoldsTheStartTheProcessAndWhatWentToStandardError) {
    const std::time_t now = std::time(nullptr);
    write_tasks({date_task("关机", now + 3600), date_task("注销", now + 3600)});
    const std::time_t before = std::time(nullptr);
    pid_t runner = start_runner();
    ASSERT_GT(runner, 0);
    const auto lines = summary(runner, 2);
    const std::time_t after = std::time(nullptr);
    const fs::path status_file = work / "drennet.status";
    ASSERT_TRUE(eventually([&] { return lines_of(read_all(status_file)).size() >= 4; }))
        << read_all(status_file);
    auto status = lines_of(read_all(status_file));
    ASSERT_EQ(status.size(), 4u) << read_all(status_file);
    EXPECT_TRUE(status[0] == "started " + local_text(before) ||
                status[0] == "started " + local_text(after))
        << status[0];
    EXPECT_EQ(status[1], "pid " + std::to_string(runner));
    EXPECT_EQ(std::vector<std::string>(status.begin() + 2, status.end()), lines);
    EXPECT_EQ(status[3], "task 1: skipped: \"act\": no action named \"注销\"");

    std::ofstream(work / "config.json") << "{}";
    pid_t failed = start_runner();
    ASSERT_GT(failed, 0);
    ASSERT_TRUE(ended(failed, true));
    status = lines_of(read_all(status_file));
    ASSERT_EQ(status.size(), 3u) << read_all(status_file);
    EXPECT_EQ(status[1], "pid " + std::to_string(failed));
    EXPECT_EQ(status[2] + "\n", errors_of(failed));
    EXPECT_EQ(status[2].rfind("drennet: config.json", 0), 0u) << status[2];
}

TEST_F(RunnerTest, WithEveryRecordDisabledTheRunnerStillEndsTheEarlierOneAndIdles) {
    write_tasks({date_task("关机", std::time(nullptr) + 3600)});
    pid_t earlier = start_runner();
    ASSERT_GT(earlier, 0);
    summary(earlier, 1);

    write_tasks({date_task("关机", std::time(nullptr) + 1, false), Json{{"is_enable", false}}});
    pid_t runner = start_runner();
    ASSERT_GT(runner, 0);
    EXPECT_EQ(summary(runner, 2),
              (std::vector<std::string>{"task 0: disabled", "task 1: disabled"}));
    EXPECT_TRUE(ended(earlier, true));
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(still_running(runner));
    EXPECT_FALSE(fs::exists(calls));
    EXPECT_FALSE(fs::exists(work / "logs"));
}

}  // namespace
