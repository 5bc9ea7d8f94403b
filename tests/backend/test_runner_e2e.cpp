#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <thread>
#include <utility>

#include "backend/platform/platform.h"
#include "core/date_time.h"
#include "core/task_file.h"
#include "core/trigger.h"
#include "end_to_end.h"
#include "eventually.h"
#include "faulty_x_server.h"
#include "temp_folder.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using morvane::Json;
using morvane::test::date_task;
using morvane::test::lines_of;
using morvane::test::local_text;
using morvane::test::task;

extern char** environ;

namespace {

// Every test runs the runner from a copy in a fresh folder, with a recording
// `shutdown` and a recording `systemctl` (sleep and hibernation) first on
// PATH; a test that starts runners ends them all.
class RunnerTest : public ::testing::Test {
  protected:
    // A runner ends every process of its own image name. The copies get a
    // name of this test program's own, so runners started elsewhere on the
    // machine neither end them nor are ended by them.
    const std::string image = "drennet-" + std::to_string(::getpid());

    void SetUp() override {
        root = morvane::test::new_test_folder("morvane-e2e-");
        work = root / "work";
        calls = root / "calls";
        log_at_call = root / "log-at-call";
        fs::create_directories(root / "bin");
        fs::create_directories(work);
        // The start-up lock and the logon registration are the test's own.
        runtime = root / "runtime";
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        config_home = root / "config";
        fs::copy_file(DRENNET, work / image);
        // Its reader of the X server's idle time, beside it as the build and
        // the package put it.
        fs::copy_file(DRENNET_IDLE, work / "drennet-idle");

        recorder = root / "bin" / "shutdown";
        std::ofstream(recorder) << morvane::test::shutdown_recorder_script(calls, log_at_call);
        fs::permissions(recorder, fs::perms::owner_all);
        systemctl = root / "bin" / "systemctl";
        std::ofstream(systemctl) << morvane::test::shutdown_recorder_script(calls, log_at_call);
        fs::permissions(systemctl, fs::perms::owner_all);
        // The session actions' commands, recorded the same way.
        for (const char* name : {"loginctl", "xset"}) {
            session_recorders.push_back(root / "bin" / name);
            std::ofstream(session_recorders.back())
                << morvane::test::shutdown_recorder_script(calls, log_at_call);
            fs::permissions(session_recorders.back(), fs::perms::owner_all);
        }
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

    // The environment of a runner: this one, with `path` as PATH and the
    // test's own runtime and configuration folders.
    std::vector<std::string> runner_environment() const {
        std::vector<std::string> environment{"PATH=" + path, "XDG_RUNTIME_DIR=" + runtime.string(),
                                             "XDG_CONFIG_HOME=" + config_home.string()};
        for (char** variable = environ; *variable; ++variable) {
            const std::string text = *variable;
            if (text.rfind("PATH=", 0) != 0 && text.rfind("XDG_RUNTIME_DIR=", 0) != 0 &&
                text.rfind("XDG_CONFIG_HOME=", 0) != 0)
                environment.push_back(text);
        }
        return environment;
    }

    // Starts the copy in `folder`, only once `shutdown` is known to be the
    // recorder. -1 when it could not start. `program` is the copy's file,
    // relative to `folder` or whole; `argument_zero` what it is told its name
    // is; `arguments` what follows.
    pid_t start_runner(const fs::path& folder, const std::string& program,
                       const std::string& argument_zero,
                       const std::vector<std::string>& arguments = {}) {
        for (const auto& [name, expected] : {std::pair{"shutdown", recorder},
                                             {"systemctl", systemctl},
                                             {"loginctl", session_recorders.at(0)},
                                             {"xset", session_recorders.at(1)}})
            if (fs::path found = resolve(name); found != expected) {
                ADD_FAILURE() << name << " on PATH is " << found << ", not the recorder";
                return -1;
            }
        auto environment = runner_environment();
        std::vector<char*> envp;
        for (auto& variable : environment) envp.push_back(variable.data());
        envp.push_back(nullptr);

        fs::path errors = root / ("stderr-" + std::to_string(started++));
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        std::string file = (fs::path(".") / program).string();
        std::vector<std::string> words{argument_zero};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        // A process group of its own, as the editor's runners have a session
        // of their own: a stopped runner left in the test's group would get a
        // hang-up from the kernel whenever that group loses its link to the
        // session (the orphaned process group rule).
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        pid_t pid = -1;
        int error =
            posix_spawn(&pid, file.c_str(), &actions, &attributes, argv.data(), envp.data());
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0) {
            ADD_FAILURE() << "cannot start the runner: " << std::strerror(error);
            return -1;
        }
        runners.push_back(pid);
        error_files[pid] = errors;
        return pid;
    }
    pid_t start_runner(const fs::path& folder) { return start_runner(folder, image, "./" + image); }
    pid_t start_runner() { return start_runner(work); }

    std::string errors_of(pid_t pid) { return read_all(error_files[pid]); }

    // The runner's summary, once it has written a line for every record.
    // The summary's lines, which come first; lines the runner writes later
    // (a warning not shown) are not part of it.
    std::vector<std::string> summary(pid_t pid, size_t records) {
        bool written = eventually([&] { return lines_of(errors_of(pid)).size() >= records; });
        EXPECT_TRUE(written) << "the runner wrote: " << errors_of(pid);
        std::vector<std::string> lines = lines_of(errors_of(pid));
        if (lines.size() > records) lines.resize(records);
        return lines;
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

    pid_t start_runner_as_stranger(rlim_t processes);
    uid_t stranger = 0;

    void write_tasks(const std::vector<Json>& records) {
        morvane::write_task_file(records, work / "config.json");
    }

    fs::path root;
    fs::path work;
    fs::path runtime;
    fs::path config_home;
    fs::path recorder;
    fs::path systemctl;
    std::vector<fs::path> session_recorders;
    fs::path calls;
    fs::path log_at_call;
    std::string path;
    std::vector<pid_t> runners;
    std::map<pid_t, fs::path> error_files;
    int started = 0;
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
                                           PowerAction{"重启", "act_2", "-r now"},
                                           PowerAction{"睡眠", "act_3", "suspend"},
                                           PowerAction{"休眠", "act_4", "hibernate"}));

// A task of the 自定义 or 局域网 tab, due at `moment`.
Json chosen_task(const char* tab, Json parameters, std::time_t moment) {
    Json record = date_task(tab, moment);
    record["act"][1] = std::move(parameters);
    return record;
}

struct ChosenAction {
    const char* name;
    const char* action;
    const char* logged_as;
    // The recorder's line: the command's arguments.
    const char* command;
};

class ChosenActionTest : public RunnerTest, public ::testing::WithParamInterface<ChosenAction> {};

// Each goes to its own command, with its own name and its parameters in the
// log's line.
TEST_P(ChosenActionTest, RunsItsCommandAndLogsItsParameters) {
    const ChosenAction& p = GetParam();
    const std::time_t due = std::time(nullptr) + 2;
    const Json parameters = {{"action", p.action}};
    write_tasks({chosen_task("自定义", parameters, due)});
    pid_t runner = start_runner();
    ASSERT_GT(runner, 0);
    EXPECT_EQ(summary(runner, 1), std::vector<std::string>{"task 0: next " + local_text(due)});
    ASSERT_TRUE(eventually([&] { return fs::exists(log_at_call); })) << errors_of(runner);
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(std::regex_match(read_all(calls), std::regex(p.command))) << read_all(calls);
    const std::string log = read_all(work / "logs");
    const std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d(\.\d{6})?-)" +
                          std::string(p.logged_as) + R"(-\(\)-\{"action": ")" + p.action +
                          "\"\\}\n");
    EXPECT_TRUE(std::regex_match(log, line)) << log;
    EXPECT_TRUE(still_running(runner));
}

INSTANTIATE_TEST_SUITE_P(
    Actions, ChosenActionTest,
    ::testing::Values(ChosenAction{"lock", "lock", "act_5", "lock-session\n"},
                      ChosenAction{"sign_out", "sign_out", "act_6", "terminate-session \\S+\n"},
                      ChosenAction{"screen_off", "screen_off", "act_7", "dpms force off\n"}),
    [](const ::testing::TestParamInfo<ChosenAction>& info) {
        return std::string(info.param.name);
    });

// The program gets its arguments split by the Windows rules, starts in its
// own folder, is not waited for, and its exit code reaches the status file.
TEST_F(RunnerTest, ARunProgramTaskStartsItsProgramAndReportsItsExitCode) {
    const fs::path folder = root / "my tools";
    fs::create_directories(folder);
    const fs::path program = folder / "back up.sh";
    const fs::path said = root / "said";
    std::ofstream(program) << "#!/bin/sh\npwd > '" << said.string() << "'\n"
                           << "for a in \"$@\"; do printf '[%s]\\n' \"$a\" >> '" << said.string()
                           << "'; done\nexit 7\n";
    fs::permissions(program, fs::perms::owner_all);
    const std::time_t due = std::time(nullptr) + 2;
    write_tasks({chosen_task("自定义",
                             {{"action", "run"},
                              {"program", program.string()},
                              {"arguments", R"(/full "D:\My Files" "say \"hi\"" a\\b)"},
                              {"folder", ""}},
                             due)});
    pid_t runner = start_runner();
    ASSERT_GT(runner, 0);
    summary(runner, 1);
    const std::string exited = "drennet: act_8: exited with 7: " + program.string() + "\n";
    ASSERT_TRUE(eventually([&] {
        return read_all(work / "drennet.status").find(exited) != std::string::npos;
    })) << read_all(work / "drennet.status");
    EXPECT_EQ(read_all(said),
              folder.string() + "\n[/full]\n[D:\\My Files]\n[say \"hi\"]\n[a\\\\b]\n");
    const std::string status = read_all(work / "drennet.status");
    EXPECT_TRUE(std::regex_search(status, std::regex("drennet: act_8: started process \\d+: ")))
        << status;
    EXPECT_LT(status.find("started process"), status.find(exited));
    EXPECT_NE(read_all(work / "logs").find("-act_8-()-{\"action\": \"run\", \"program\": "),
              std::string::npos);
    EXPECT_TRUE(still_running(runner));
}

// A program that is not there is a line in the status file, and the runner
// goes on.
TEST_F(RunnerTest, ARunProgramTaskWhoseProgramIsGoneSaysSo) {
    const std::string gone = (root / "gone.sh").string();
    write_tasks({chosen_task(
        "自定义", {{"action", "run"}, {"program", gone}, {"arguments", ""}, {"folder", ""}},
        std::time(nullptr) + 2)});
    pid_t runner = start_runner();
    ASSERT_GT(runner, 0);
    summary(runner, 1);
    const std::string line = "drennet: act_8: could not start: " + gone + ": ";
    ASSERT_TRUE(eventually([&] {
        return read_all(work / "drennet.status").find(line) != std::string::npos;
    })) << read_all(work / "drennet.status");
    EXPECT_TRUE(still_running(runner));
}

// The magic packet, three times, to a listener of the test's own on
// loopback.
TEST_F(RunnerTest, AWakeTaskSendsTheMagicPacketThreeTimes) {
    const int listener = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int port = ntohs(address.sin_port);
    write_tasks({chosen_task("局域网",
                             {{"action", "wake"},
                              {"mac", "0a-1b-2c-3d-4e-5f"},
                              {"address", "localhost"},
                              {"port", port}},
                             std::time(nullptr) + 2)});
    pid_t runner = start_runner();
    ASSERT_GT(runner, 0);
    summary(runner, 1);
    std::string expected(6, '\xFF');
    for (int i = 0; i < 16; ++i) expected += "\x0a\x1b\x2c\x3d\x4e\x5f";
    ASSERT_EQ(expected.size(), 102u);
    for (int packet = 0; packet < 3; ++packet) {
        pollfd ready{listener, POLLIN, 0};
        ASSERT_EQ(poll(&ready, 1, 60'000), 1) << "packet " << packet << ": " << errors_of(runner);
        char bytes[512];
        const ssize_t got = recv(listener, bytes, sizeof bytes, 0);
        EXPECT_EQ(std::string(bytes, got > 0 ? got : 0), expected) << "packet " << packet;
    }
    close(listener);
    EXPECT_NE(read_all(work / "logs")
                  .find("-act_9-()-{\"action\": \"wake\", \"mac\": \"0A:1B:2C:3D:4E:5F\", "),
              std::string::npos)
        << read_all(work / "logs");
    EXPECT_TRUE(still_running(runner));
}

// systemd may refuse (no swap to hibernate to, a policy): the runner says so
// in its status file, which the editor shows, and goes on.
TEST_F(RunnerTest, ASleepOrHibernationThatFailsIsReportedInTheStatusFile) {
    std::ofstream(systemctl, std::ios::trunc)
        << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << calls.string() << "'\nexit 1\n";
    const std::time_t due = std::time(nullptr) + 2;
    write_tasks({date_task("睡眠", due), date_task("休眠", due)});
    pid_t runner = start_runner();
    ASSERT_GT(runner, 0);
    summary(runner, 2);
    const auto reported = [&](const std::string& line) {
        return read_all(work / "drennet.status").find(line + "\n") != std::string::npos;
    };
    EXPECT_TRUE(eventually([&] {
        return reported("drennet: act_3: systemctl suspend: exited with 1");
    })) << read_all(work / "drennet.status");
    EXPECT_TRUE(eventually([&] {
        return reported("drennet: act_4: systemctl hibernate: exited with 1");
    })) << read_all(work / "drennet.status");
    auto calls_made = lines_of(read_all(calls));
    std::sort(calls_made.begin(), calls_made.end());
    EXPECT_EQ(calls_made, (std::vector<std::string>{"hibernate", "suspend"}));
    EXPECT_TRUE(still_running(runner));
}

// Without an X display the input's idle time cannot be read: the condition
// task waits, and the status file says why, once, beside its state line.
TEST_F(RunnerTest, AConditionWithoutItsReadingWaitsAndSaysSo) {
    write_tasks({Json::parse(
        R"({"act": ["关机", {}], "fac": ["自定义", {"trigger": "condition", "condition": "user_away", "minutes": 1}], "name": "n", "is_enable": true})")});
    const char* display = std::getenv("DISPLAY");
    const std::string kept = display ? display : "";
    unsetenv("DISPLAY");
    pid_t runner = start_runner();
    if (display) setenv("DISPLAY", kept.c_str(), 1);
    ASSERT_GT(runner, 0);
    summary(runner, 1);
    const std::string told =
        "drennet: task 0: the system gives no reading of its condition, which waits until one "
        "comes\n";
    EXPECT_TRUE(eventually([&] {
        return read_all(work / "drennet.status").find(told) != std::string::npos;
    })) << read_all(work / "drennet.status");
    const std::string status = read_all(work / "drennet.status");
    EXPECT_NE(status.find("task 0: waiting: input idle 0 s, 60 s to go\n"), std::string::npos)
        << status;
    EXPECT_EQ(status.find(told), status.rfind(told)) << status;
    EXPECT_TRUE(still_running(runner));
    EXPECT_EQ(read_all(calls), "");
}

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

// A Save just after a countdown's moment starts a runner for which that
// moment is within its 60 s: the task the running runner ran is known by its
// date and action (a task put before it moves it in the file), and is not
// run again, by that runner nor by the next.
TEST_F(RunnerTest, ADateTaskThatRanIsNotRunAgainByTheRunnersOfLaterSaves) {
    const std::time_t due = std::time(nullptr) + 2;
    write_tasks({date_task("关机", due, true, "n")});
    pid_t first = start_runner();
    ASSERT_GT(first, 0);
    summary(first, 1);
    ASSERT_TRUE(eventually([&] { return fs::exists(log_at_call); })) << errors_of(first);
    const std::string ran = "task 0: ran for " + local_text(due) + ": 关机";
    ASSERT_TRUE(eventually([&] {
        return read_all(work / "drennet.status").find(ran) != std::string::npos;
    })) << read_all(work / "drennet.status");

    write_tasks({date_task("重启", morvane::test::far_ahead), date_task("关机", due, true, "n")});
    const std::vector<std::string> told = {"task 0: next " + morvane::test::far_ahead,
                                           "task 1: ran for " + local_text(due) + ": 关机"};
    for (int save = 0; save < 2; ++save) {
        pid_t later = start_runner();
        ASSERT_GT(later, 0);
        EXPECT_EQ(summary(later, 2), told) << "save " << save;
        // Its file, which the next one reads, says so too.
        ASSERT_TRUE(eventually([&] {
            const std::string status = read_all(work / "drennet.status");
            return status.find("\npid " + std::to_string(later) + "\n") != std::string::npos &&
                   status.find(told[1]) != std::string::npos;
        })) << read_all(work / "drennet.status");
    }
    EXPECT_EQ(read_all(calls), "-P now\n");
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

    // A daily pattern whose next moment is about two hours on, whatever the
    // time of day: that hour and minute come round no sooner.
    morvane::LocalDateTime evening = morvane::to_local(now + 2 * 3600);
    evening.second = 0;
    const std::time_t next_evening = morvane::to_epoch(evening);

    write_tasks({
        date_task("关机", now + 3600),
        not_valid_but_disabled,
        date_task("重启", now - 3600),
        unknown_action,
        bad_date,
        task("重启", {{"trigger", "cron"}, {"hour", evening.hour}, {"minute", evening.minute}}),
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
    // What the runner says after its summary (here that it cannot keep the
    // machine awake, with no helper beside it) may be there already.
    ASSERT_GE(status.size(), 4u) << read_all(status_file);
    EXPECT_TRUE(status[0] == "started " + local_text(before) ||
                status[0] == "started " + local_text(after))
        << status[0];
    EXPECT_EQ(status[1], "pid " + std::to_string(runner));
    EXPECT_EQ(std::vector<std::string>(status.begin() + 2, status.begin() + 4), lines);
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

// In a folder others may write to, a link planted as drennet.status would
// have the runner's text (which quotes the task file) replace the file it
// leads to: the runner writes nothing through it and says so.
TEST_F(RunnerTest, AStatusFileLinkIsNeverWrittenThrough) {
    const fs::path victim = root / "victim-bashrc";
    std::ofstream(victim) << "kept\n";
    struct Case {
        const char* what;
        fs::path holds;
    } cases[] = {{"link to a file", victim}, {"link to no file", root / "created-through-it"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path status_file = work / "drennet.status";
        fs::remove(status_file);
        fs::create_symlink(c.holds, status_file);
        write_tasks({date_task("关机", std::time(nullptr) + 3600)});
        pid_t runner = start_runner();
        ASSERT_GT(runner, 0);
        EXPECT_TRUE(eventually([&] {
            return errors_of(runner).find("task 0: next") != std::string::npos &&
                   errors_of(runner).find(
                       "drennet: drennet.status: cannot write: a symbolic "
                       "link") != std::string::npos;
        })) << errors_of(runner);
        EXPECT_TRUE(still_running(runner));
        EXPECT_TRUE(fs::is_symlink(status_file));
        EXPECT_EQ(read_all(victim), "kept\n");
        EXPECT_FALSE(fs::exists(root / "created-through-it"));
        // Nor is a temporary left beside it.
        for (const auto& entry : fs::directory_iterator(work))
            EXPECT_EQ(entry.path().filename().string().find("drennet.status.tmp"),
                      std::string::npos);
    }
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

// Two runners started at the same moment: they take turns, the later start
// ends the earlier or the earlier finds the later and leaves, and exactly
// one is left every time.
TEST_F(RunnerTest, OfTwoRunnersStartedAtOnceExactlyOneSurvives) {
    write_tasks({date_task("关机", std::time(nullptr) + 3600)});
    int rounds_wrong = 0;
    for (int round = 0; round < 30; ++round) {
        const pid_t pair[] = {start_runner(), start_runner()};
        ASSERT_GT(pair[0], 0);
        ASSERT_GT(pair[1], 0);
        // Each runner ends the others once, before it writes its summary.
        std::map<pid_t, bool> gone;
        bool settled = eventually([&] {
            for (pid_t pid : pair) {
                if (!gone[pid] && ended(pid, false)) gone[pid] = true;
                if (!gone[pid] && errors_of(pid).find("task 0:") == std::string::npos) return false;
            }
            return true;
        });
        ASSERT_TRUE(settled) << "round " << round;
        // The earlier one may be through first and still be ended by the
        // later one, once that one is a runner: wait for one to be gone.
        eventually([&] {
            for (pid_t pid : pair)
                if (!gone[pid] && ended(pid, false)) gone[pid] = true;
            return gone[pair[0]] || gone[pair[1]];
        });
        int alive = 0;
        for (pid_t pid : pair)
            if (!gone[pid]) {
                ++alive;
                kill(pid, SIGKILL);
                ended(pid, true);
            }
        if (alive != 1) ++rounds_wrong;
        EXPECT_EQ(alive, 1) << "round " << round;
    }
    EXPECT_EQ(rounds_wrong, 0) << "of 30 rounds";
}

// Argument zero is the starter's choice (`exec -a sleep drennet`); the runner
// takes its name from its program file and leaves a stranger of that name be.
TEST_F(RunnerTest, ArgumentZeroDoesNotNameWhatTheRunnerEnds) {
    const std::string stranger = "stranger-" + std::to_string(::getpid());
    fs::copy_file("/bin/sleep", root / "bin" / stranger);
    const std::string file = (root / "bin" / stranger).string();
    char* argv[] = {const_cast<char*>(file.c_str()), const_cast<char*>("600"), nullptr};
    pid_t sleeper = -1;
    ASSERT_EQ(posix_spawn(&sleeper, file.c_str(), nullptr, nullptr, argv, environ), 0);
    runners.push_back(sleeper);

    write_tasks({date_task("关机", std::time(nullptr) + 3600)});
    pid_t runner = start_runner(work, image, stranger);
    ASSERT_GT(runner, 0);
    summary(runner, 1);
    EXPECT_TRUE(still_running(sleeper)) << "the runner ended a process named as its argument zero";
    EXPECT_TRUE(still_running(runner));
}

// The kernel's name of a process keeps 15 bytes; runners whose names share
// those are still runners of different names.
TEST_F(RunnerTest, OnlyRunnersOfTheWholeSameNameAreEnded) {
    const std::string a = image + "-instance-A", b = image + "-instance-B";
    for (const auto& name : {a, b}) fs::copy_file(DRENNET, work / name);
    write_tasks({date_task("关机", std::time(nullptr) + 3600)});
    pid_t runner_b = start_runner(work, b, "./" + b);
    ASSERT_GT(runner_b, 0);
    summary(runner_b, 1);
    pid_t first_a = start_runner(work, a, "./" + a);
    ASSERT_GT(first_a, 0);
    summary(first_a, 1);
    pid_t second_a = start_runner(work, a, "./" + a);
    ASSERT_GT(second_a, 0);
    summary(second_a, 1);

    EXPECT_TRUE(ended(first_a, true)) << "the earlier runner of the same name goes on";
    EXPECT_TRUE(still_running(second_a));
    EXPECT_TRUE(still_running(runner_b)) << "a runner of another name was ended";
}

// A runner whose program file was replaced while it ran (a rebuild) is still
// a runner of that name.
TEST_F(RunnerTest, ARunnerWhoseProgramWasReplacedIsStillEnded) {
    write_tasks({date_task("关机", std::time(nullptr) + 3600)});
    pid_t first = start_runner();
    ASSERT_GT(first, 0);
    summary(first, 1);
    fs::remove(work / image);
    fs::copy_file(DRENNET, work / image);
    pid_t second = start_runner();
    ASSERT_GT(second, 0);
    summary(second, 1);
    EXPECT_TRUE(ended(first, true));
    EXPECT_TRUE(still_running(second));
}

// An empty or relative PATH entry means the working folder to execvp; a
// `shutdown` planted there never runs, only the one an absolute entry finds.
TEST_F(RunnerTest, AShutdownPlantedInTheWorkingFolderNeverRuns) {
    const fs::path planted_calls = root / "planted-calls";
    std::ofstream(work / "shutdown") << morvane::test::shutdown_recorder_script(planted_calls);
    fs::permissions(work / "shutdown", fs::perms::owner_all);
    const std::string absolute_path = path;
    for (const std::string& entries : {":" + absolute_path, ".:" + absolute_path,
                                       "work:" + absolute_path, absolute_path + ":"}) {
        fs::remove(calls);
        path = entries;
        write_tasks({date_task("关机", std::time(nullptr) + 2)});
        pid_t runner = start_runner();
        ASSERT_GT(runner, 0);
        EXPECT_TRUE(eventually([&] { return fs::exists(calls); }))
            << "PATH=" << entries << ": " << errors_of(runner);
        EXPECT_FALSE(fs::exists(planted_calls)) << "PATH=" << entries;
        fs::remove(planted_calls);
    }
}

// The log is appended to only as a regular file and never through a link; a
// FIFO named "logs" does not hold the action. The command runs either way and
// the runner says why nothing was logged.
TEST_F(RunnerTest, ALogThatIsNotARegularFileNeitherBlocksNorRedirectsTheAction) {
    const fs::path outside = root / "outside";
    std::ofstream(outside) << "kept\n";
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
    };
    const Case cases[] = {
        {"fifo", [](const fs::path& log) { mkfifo(log.c_str(), 0644); }},
        {"link", [&](const fs::path& log) { fs::create_symlink(outside, log); }},
        {"folder", [](const fs::path& log) { fs::create_directory(log); }},
    };
    // Each case a runner of its own name, so they run side by side.
    std::vector<std::pair<const Case*, pid_t>> started;
    const std::time_t due = std::time(nullptr) + 2;
    for (const auto& c : cases) {
        fs::path folder = root / c.what;
        fs::create_directories(folder);
        const std::string name = image + "-" + c.what;
        fs::copy_file(DRENNET, folder / name);
        morvane::write_task_file({date_task("关机", due)}, folder / "config.json");
        c.make(folder / "logs");
        started.push_back({&c, start_runner(folder, name, "./" + name)});
        ASSERT_GT(started.back().second, 0);
    }
    EXPECT_TRUE(eventually([&] { return lines_of(read_all(calls)).size() >= 3; }))
        << read_all(calls);
    EXPECT_EQ(lines_of(read_all(calls)), std::vector<std::string>(3, "-P now"));
    for (const auto& [c, runner] : started) {
        EXPECT_TRUE(eventually([&, runner = runner] {
            return errors_of(runner).find("logs: cannot open") != std::string::npos;
        })) << c->what
            << ": " << errors_of(runner);
        EXPECT_TRUE(still_running(runner)) << c->what;
    }
    EXPECT_EQ(read_all(outside), "kept\n");
}

const std::regex whole_line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d(\.\d{6})?-act_[12]-\(\)-\{\})");

// Every line of the log is whole and the file ends with a line break.
void expect_whole_lines(const std::string& log) {
    EXPECT_TRUE(log.empty() || log.back() == '\n') << "the log ends in a torn line";
    for (const auto& line : lines_of(log))
        EXPECT_TRUE(std::regex_match(line, whole_line)) << "torn line: " << line;
}

// A warning program that answers 跳过本次 after more output than its pipe
// holds: its end of the pipe blocks until the runner has read it all, so the
// answer is heard and the moment is skipped.
TEST_F(RunnerTest, AnAnswerAfterAFullPipeIsHonoured) {
    const fs::path notice = work / "drennet-notice";
    std::ofstream(notice) << "#!/bin/sh\nexec python3 -c \"import os; os.write(1, b'x' * 300000 + "
                             "b'\\nskip\\n')\"\n";
    fs::permissions(notice, fs::perms::owner_all);
    const std::time_t due = std::time(nullptr) + 5;
    write_tasks({date_task("关机", due)});
    pid_t runner = start_runner();
    ASSERT_GT(runner, 0);
    const std::string answered = "task 0: answered 跳过本次 at ";
    EXPECT_TRUE(eventually([&] {
        return read_all(work / "drennet.status").find(answered) != std::string::npos;
    })) << read_all(work / "drennet.status");
    // Nothing runs at the moment, nor after it.
    while (std::time(nullptr) <= due + 1) std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(fs::exists(calls)) << read_all(calls);
    EXPECT_FALSE(fs::exists(work / "logs")) << read_all(work / "logs");
    EXPECT_TRUE(still_running(runner)) << errors_of(runner);
}

// A full disk, as a file size limit on the runner: a thousand actions due at
// once all run, the log keeps only whole lines, and once there is room again
// the next line is whole too.
TEST_F(RunnerTest, AFullDiskDuringAThousandActionsLeavesWholeLinesAndLosesNoAction) {
    const std::time_t due = std::time(nullptr) + 5;
    std::vector<Json> tasks(1000, date_task("关机", due));
    // A restart every second, to log once there is room again.
    tasks.push_back(task("重启", {{"trigger", "cron"}, {"second", "*"}}));
    write_tasks(tasks);
    pid_t runner = start_runner();
    ASSERT_GT(runner, 0);
    summary(runner, tasks.size());
    // Room for 200 lines and part of one more. The recorder inherits the
    // limit; its list of calls stays below it.
    rlimit full{200 * 39 + 17, RLIM_INFINITY};
    ASSERT_EQ(prlimit(runner, RLIMIT_FSIZE, &full, nullptr), 0);

    auto power_offs = [&] {
        auto made = lines_of(read_all(calls));
        return std::count(made.begin(), made.end(), "-P now");
    };
    ASSERT_TRUE(eventually([&] { return power_offs() >= 1000; })) << power_offs() << " of 1000";
    const std::string log = read_all(work / "logs");
    expect_whole_lines(log);
    EXPECT_LE(log.size(), full.rlim_cur);
    EXPECT_LT(lines_of(log).size(), 1000u);

    rlimit room{RLIM_INFINITY, RLIM_INFINITY};
    ASSERT_EQ(prlimit(runner, RLIMIT_FSIZE, &room, nullptr), 0)
        << std::strerror(errno) << "; " << (ended(runner, false) ? "the runner ended" : "");
    ASSERT_TRUE(eventually([&] { return read_all(work / "logs").size() > log.size(); }));
    const std::string after = read_all(work / "logs");
    EXPECT_EQ(after.substr(0, log.size()), log);
    expect_whole_lines(after);
    EXPECT_EQ(power_offs(), 1000);
    EXPECT_TRUE(still_running(runner));
}

// A user ID of this test's own: the limit on a user's threads counts every
// thread of that user on the machine, outside this PID namespace too, so a
// shared one such as nobody leaves the runner less room than it was given
// whenever something else of that user runs.
uid_t unused_user_id() {
    std::random_device random;
    return static_cast<uid_t>(1'000'000'000 + random() % 1'000'000'000);
}

// Starts the runner as a user of its own, whose processes and threads the
// system limits to `processes`: root is never limited, so only root can run
// it. -1 when it could not start.
pid_t RunnerTest::start_runner_as_stranger(rlim_t processes) {
    if (geteuid() != 0) {
        ADD_FAILURE() << "needs root";
        return -1;
    }
    stranger = unused_user_id();
    // Its start-up lock in the test's runtime folder, not in /tmp.
    if (chown(runtime.c_str(), stranger, stranger) != 0) {
        ADD_FAILURE() << std::strerror(errno);
        return -1;
    }
    fs::permissions(root, fs::perms::all);
    fs::permissions(work, fs::perms::all);
    fs::permissions(recorder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    // Only the recorder's folder on PATH: a file that the other user could not
    // run must not leave the search to go on to the system's shutdown.
    path = (root / "bin").string();
    if (resolve("shutdown") != recorder) {
        ADD_FAILURE() << "shutdown on PATH is not the recorder";
        return -1;
    }
    auto environment = runner_environment();
    std::vector<char*> envp;
    for (auto& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    const fs::path errors = root / "stderr-stranger";
    int error_fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (error_fd < 0) {
        ADD_FAILURE() << std::strerror(errno);
        return -1;
    }
    const std::string program = "./" + image;
    pid_t runner = fork();
    if (runner == 0) {
        rlimit limit{processes, processes};
        if (chdir(work.c_str()) != 0 || dup2(error_fd, 2) < 0 || setgid(stranger) != 0 ||
            setrlimit(RLIMIT_NPROC, &limit) != 0 || setuid(stranger) != 0)
            _exit(126);
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        execve(program.c_str(), argv, envp.data());
        _exit(127);
    }
    close(error_fd);
    if (runner < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        return -1;
    }
    runners.push_back(runner);
    error_files[runner] = errors;
    return runner;
}

// When the system makes no more threads for the user, actions due at once
// still all run: they wait for the runner's few action threads, made at
// start-up, instead of each needing a thread of its own.
TEST_F(RunnerTest, ActionsAllRunWhenNoMoreThreadsCanBeMade) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the runner as another user";
    write_tasks(std::vector<Json>(200, date_task("关机", std::time(nullptr) + 3)));
    // Room for the runner's own threads and a few commands at a time.
    pid_t runner = start_runner_as_stranger(20);
    ASSERT_GT(runner, 0);

    EXPECT_TRUE(eventually([&] { return lines_of(read_all(calls)).size() >= 200; }))
        << lines_of(read_all(calls)).size()
        << " of 200 ran; the runner said: " << errors_of(runner);
    EXPECT_TRUE(still_running(runner)) << errors_of(runner);
    expect_whole_lines(read_all(work / "logs"));
    EXPECT_EQ(lines_of(read_all(work / "logs")).size(), 200u);
}

// With no room for one more process (a limit on the user's processes
// reached), the command cannot start: the log and drennet.status say so, and
// the runner tries again every second until there is room, within the grace.
TEST_F(RunnerTest, ACommandThatCannotStartIsToldAndTriedAgainUntilItStarts) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the runner as another user";
    const std::time_t due = std::time(nullptr) + 4;
    write_tasks({date_task("关机", due)});
    pid_t runner = start_runner_as_stranger(100);
    ASSERT_GT(runner, 0);
    // Its summary may follow a line on the test's processes of root, which
    // that user cannot look at.
    EXPECT_TRUE(eventually([&] {
        return errors_of(runner).find("task 0: next " + local_text(due) + "\n") !=
               std::string::npos;
    })) << errors_of(runner);
    // Processes of that user up to the limit, so that the runner can make no
    // more processes, nor threads, while they run; its own keep running.
    std::vector<pid_t> taking_room;
    for (int i = 0; i < 100; ++i) {
        pid_t pid = fork();
        if (pid == 0) {
            if (setgid(stranger) != 0 || setuid(stranger) != 0) _exit(1);
            for (;;) pause();
        }
        ASSERT_GT(pid, 0) << std::strerror(errno);
        taking_room.push_back(pid);
    }
    const auto make_room = [&] {
        for (pid_t pid : taking_room) kill(pid, SIGKILL);
        for (pid_t pid : taking_room) waitpid(pid, nullptr, 0);
        taking_room.clear();
    };

    const std::string status = "drennet: act_1: could not start, trying again every second until " +
                               local_text(due + morvane::late_grace_seconds) +
                               ": shutdown -P now: ";
    const auto said = [&](const std::string& line) {
        return read_all(work / "drennet.status").find(line) != std::string::npos;
    };
    EXPECT_TRUE(eventually([&] { return said(status); })) << read_all(work / "drennet.status");
    const std::regex not_started(R"(-act_1-could not start: shutdown -P now: .+)");
    const auto refused = [&] {
        const auto lines = lines_of(read_all(work / "logs"));
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return std::regex_search(line, not_started);
        });
    };
    // Tried again, and refused again.
    EXPECT_TRUE(eventually([&] { return refused() >= 2; })) << read_all(work / "logs");
    EXPECT_FALSE(fs::exists(calls));

    make_room();
    EXPECT_TRUE(eventually([&] { return read_all(calls) == "-P now\n"; }))
        << read_all(calls) << "; the runner said: " << errors_of(runner);
    EXPECT_TRUE(eventually([&] { return said("drennet: act_1: started at "); }))
        << read_all(work / "drennet.status");
    // Each try has its line, and each refused one the line after it that
    // says so; the last try started the command.
    const auto lines = lines_of(read_all(work / "logs"));
    ASSERT_GE(lines.size(), 5u) << read_all(work / "logs");
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(i % 2 == 0 ? std::regex_match(lines[i], whole_line)
                               : std::regex_search(lines[i], not_started))
            << i << ": " << lines[i];
    EXPECT_EQ(lines.size() % 2, 1u) << read_all(work / "logs");
    EXPECT_TRUE(still_running(runner)) << errors_of(runner);
}

// The runner takes --at-logon and nothing else. A mistaken argument is
// refused before the task file is read (it is missing here) or any runner
// is ended.
TEST_F(RunnerTest, AnyOtherArgumentGetsTheUsageAndLeavesTheRunningRunnerAlone) {
    write_tasks({date_task("关机", std::time(nullptr) + 3600)});
    pid_t running = start_runner();
    ASSERT_GT(running, 0);
    summary(running, 1);
    fs::remove(work / "config.json");

    const std::vector<std::vector<std::string>> cases = {{"--help"},
                                                         {"-h"},
                                                         {""},
                                                         {"--AT-LOGON"},
                                                         {"--at-logon=yes"},
                                                         {"--at-logon", "--help"},
                                                         {"--at-logon", "--at-logon"}};
    for (const auto& arguments : cases) {
        std::string label;
        for (const auto& argument : arguments) label += "[" + argument + "]";
        pid_t runner = start_runner(work, image, "./" + image, arguments);
        ASSERT_GT(runner, 0);
        auto status = ended(runner, true);
        ASSERT_TRUE(status) << label << ": the runner did not exit";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 2) << label;
        EXPECT_EQ(errors_of(runner), "usage: drennet [--at-logon]\n") << label;
    }
    EXPECT_TRUE(still_running(running));
}

// Started at logon from wherever the session starts, the runner works in its
// own folder, and a pattern of every second first runs two minutes on.
TEST_F(RunnerTest, AtLogonItWorksInItsOwnFolderAndRunsNothingForTwoMinutes) {
    write_tasks({task("重启", {{"trigger", "cron"}, {"second", "*"}})});
    const fs::path elsewhere = root / "session";
    fs::create_directories(elsewhere);
    morvane::write_task_file({date_task("关机", std::time(nullptr) + 3600)},
                             elsewhere / "config.json");

    const auto started = std::chrono::system_clock::now();
    pid_t runner =
        start_runner(elsewhere, (work / image).string(), (work / image).string(), {"--at-logon"});
    ASSERT_GT(runner, 0);
    auto lines = summary(runner, 2);
    ASSERT_EQ(lines.size(), 2u);
    const std::string prefix = "task 0: next ";
    ASSERT_EQ(lines[0].rfind(prefix, 0), 0u) << lines[0];
    auto first = morvane::parse_date_time(lines[0].substr(prefix.size()));
    ASSERT_TRUE(first) << lines[0];
    const auto first_moment = std::chrono::system_clock::from_time_t(morvane::to_epoch(*first));
    EXPECT_GE(first_moment, started + 120s) << lines[0];
    EXPECT_LE(first_moment, started + 130s) << lines[0];
    EXPECT_EQ(lines[1], "started at logon: nothing runs before " + lines[0].substr(prefix.size()));
    EXPECT_TRUE(still_running(runner));
    EXPECT_FALSE(fs::exists(calls));
    EXPECT_FALSE(fs::exists(work / "logs"));
}

// Another process of the user holding the start-up lock (in the user's
// runtime folder) makes a new runner give up after a bounded wait, say why
// in both places, and change nothing: the running runner goes on.
TEST_F(RunnerTest, AHeldStartUpLockMakesANewRunnerGiveUpAndLeavesTheRunningOneAlone) {
    write_tasks({date_task("关机", std::time(nullptr) + 3600)});
    pid_t running = start_runner();
    ASSERT_GT(running, 0);
    summary(running, 1);

    const fs::path lock = runtime / "drennet.lock";
    ASSERT_TRUE(fs::exists(lock)) << "the lock is not in the runtime folder";
    int held = open(lock.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    write_tasks({date_task("重启", std::time(nullptr) + 3600)});
    pid_t blocked = start_runner();
    ASSERT_GT(blocked, 0);
    auto status = ended(blocked, true);
    close(held);
    ASSERT_TRUE(status) << "the new runner still waits for the lock";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) != 0);
    const std::string said = "drennet: " + lock.string() + ": held by another process for 10 s";
    EXPECT_NE(errors_of(blocked).find(said), std::string::npos) << errors_of(blocked);
    const std::string file = read_all(work / "drennet.status");
    EXPECT_NE(file.find("pid " + std::to_string(blocked) + "\n"), std::string::npos) << file;
    EXPECT_NE(file.find(said), std::string::npos) << file;
    EXPECT_TRUE(still_running(running));
    EXPECT_FALSE(fs::exists(calls));
}

// How a process ended, as waitpid told it.
std::string wait_status_text(int status) {
    if (WIFEXITED(status)) return "exited with " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

// Each of two runners reads a task file of 10,000 tasks, which takes long
// enough that the earlier start is through its start-up before the later
// one; the later start still wins, every time.
TEST_F(RunnerTest, OfTwoRunnersStartedFiveMillisecondsApartTheLaterAlwaysWins) {
    write_tasks(std::vector<Json>(10000, date_task("关机", std::time(nullptr) + 3600)));
    int earlier_won = 0;
    for (int round = 0; round < 20; ++round) {
        const pid_t earlier = start_runner();
        ASSERT_GT(earlier, 0);
        std::this_thread::sleep_for(5ms);
        const pid_t later = start_runner();
        ASSERT_GT(later, 0);
        // Once the later one is through its start-up (it writes its summary
        // after ending the earlier ones) or gone, only the earlier one's end
        // is left to come.
        std::optional<int> later_end;
        ASSERT_TRUE(eventually([&] {
            if (!later_end) later_end = ended(later, false);
            return later_end || errors_of(later).find("task 9999:") != std::string::npos;
        })) << "round "
            << round;
        const bool later_gone = later_end.has_value();
        const bool earlier_gone = !later_gone && ended(earlier, true);
        if (later_gone || !earlier_gone) ++earlier_won;
        EXPECT_TRUE(!later_gone && earlier_gone)
            << "round " << round << ": the later runner "
            << (later_gone ? "ended (" + wait_status_text(*later_end) + ")" : "runs")
            << ", the earlier " << (earlier_gone ? "ended" : "runs") << "; the earlier said "
            << errors_of(earlier).substr(0, 200) << "; the later said "
            << errors_of(later).substr(0, 200);
        for (pid_t pid : {earlier, later})
            if (std::find(runners.begin(), runners.end(), pid) != runners.end()) {
                kill(pid, SIGKILL);
                ended(pid, true);
            }
    }
    EXPECT_EQ(earlier_won, 0) << "of 20 rounds";
}

struct LinkedInstall {
    const char* what;
    bool registered;         // the logon entry names the folder
    bool started_in_folder;  // the session honoured the entry's Path
};

class AtLogonThroughALink : public RunnerTest,
                            public ::testing::WithParamInterface<LinkedInstall> {};

// The folder's runner is a link to a shared install (here the copy in
// `work`, with a task file of its own): started at logon, the runner works
// in the folder that was registered, not in the install's.
TEST_P(AtLogonThroughALink, ItWorksInTheRegisteredFolder) {
    const LinkedInstall& c = GetParam();
    const std::time_t now = std::time(nullptr);
    write_tasks({date_task("关机", now + 3600)});
    const fs::path folder = root / "folder";
    const fs::path session = root / "session";
    fs::create_directories(folder);
    fs::create_directories(session);
    fs::create_symlink(work / image, folder / image);
    morvane::write_task_file({date_task("重启", now + 7200)}, folder / "config.json");
    if (c.registered) {
        fs::create_directories(config_home / "autostart");
        std::ofstream(config_home / "autostart" / "morvane.desktop")
            << "[Desktop Entry]\nType=Application\nName=Morvane\nExec=\""
            << (folder / image).string() << "\" --at-logon\nPath=" << folder.string() << "\n";
    }
    const std::string program = (folder / image).string();
    pid_t runner =
        start_runner(c.started_in_folder ? folder : session, program, program, {"--at-logon"});
    ASSERT_GT(runner, 0);
    auto lines = summary(runner, 2);
    ASSERT_GE(lines.size(), 1u) << errors_of(runner);
    EXPECT_EQ(lines[0], "task 0: next " + local_text(now + 7200)) << c.what;
    EXPECT_TRUE(eventually([&] { return fs::exists(folder / "drennet.status"); })) << c.what;
    EXPECT_FALSE(fs::exists(work / "drennet.status")) << c.what;
    EXPECT_TRUE(still_running(runner)) << c.what << ": " << errors_of(runner);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AtLogonThroughALink,
    ::testing::Values(LinkedInstall{"registered, started elsewhere", true, false},
                      LinkedInstall{"not registered, started in the folder", false, true}),
    [](const auto& info) {
        return std::string(info.param.registered ? "Registered" : "StartedInTheFolder");
    });

// A storm of missed moments: 25,000 calendar moments pass while the runner
// is stopped, far past the grace. The missed reports neither hold up a date
// due a few seconds after the runner goes on, nor grow the status file
// without bound.
TEST_F(RunnerTest, MissedMomentsStormDoesNotStarveTheScheduler) {
    constexpr int storm = 25000;
    // The start-up of 25,000 tasks must end before the moment comes: 20 s
    // is ample even under a sanitizer, and a machine too loaded for that
    // gets a second try with far more.
    std::time_t missed_at = 0;
    std::time_t probe = 0;
    std::vector<Json> tasks;
    std::vector<std::string> lines;
    pid_t runner = 0;
    for (const std::time_t margin : {20, 120}) {
        missed_at = std::time(nullptr) + margin;
        const morvane::LocalDateTime at = morvane::to_local(missed_at);
        tasks.assign(storm, task("关机", {{"trigger", "cron"},
                                          {"hour", at.hour},
                                          {"minute", at.minute},
                                          {"second", at.second}}));
        // Due once the runner goes on, with time to spare for the storm.
        probe = missed_at + morvane::late_grace_seconds + 6;
        tasks.push_back(date_task("重启", probe));
        write_tasks(tasks);
        runner = start_runner();
        ASSERT_GT(runner, 0);
        lines = summary(runner, tasks.size());
        ASSERT_EQ(kill(runner, SIGSTOP), 0);
        if (std::time(nullptr) < missed_at) break;
        kill(runner, SIGKILL);
        ended(runner, true);
        runner = 0;
    }
    ASSERT_GT(runner, 0) << "the start-up took too long for this test, twice";
    ASSERT_EQ(lines[0], "task 0: next " + local_text(missed_at));
    // Stopped until the moment is more than the grace behind.
    const auto go_on =
        std::chrono::system_clock::from_time_t(missed_at + morvane::late_grace_seconds + 1);
    while (std::chrono::system_clock::now() < go_on) std::this_thread::sleep_for(100ms);
    ASSERT_EQ(kill(runner, SIGCONT), 0);

    const bool ran = eventually([&] { return fs::exists(calls); });
    std::string how;
    if (!ran)
        if (auto status = ended(runner, false)) how = wait_status_text(*status);
    EXPECT_TRUE(ran) << "the date did not run; the runner " << how << " and said: "
                     << errors_of(runner).substr(
                            errors_of(runner).size() > 400 ? errors_of(runner).size() - 400 : 0);
    EXPECT_EQ(read_all(calls), "-r now\n");
    const std::string log = read_all(work / "logs");
    std::smatch match;
    const std::regex line(R"((\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)(\.(\d{6}))?-act_2-\(\)-\{\}\n)");
    ASSERT_TRUE(std::regex_match(log, match, line)) << log;
    auto stamp = morvane::parse_date_time(match[1].str());
    ASSERT_TRUE(stamp);
    EXPECT_GE(morvane::to_epoch(*stamp), probe);
    // How late it ran is a figure for the benchmark; shown, not judged.
    std::cout << "the date ran " << morvane::to_epoch(*stamp) - probe << " s and "
              << (match[3].matched ? match[3].str() : "0") << " us after its moment\n";

    // Every moment was reported; the file keeps the start-up whole, then a
    // count and the last hundred.
    ASSERT_TRUE(
        eventually([&] { return lines_of(errors_of(runner)).size() >= tasks.size() + storm; }));
    // Besides the missed moments the runner may say more after its summary
    // (that no warning can be shown, here where no notice program is
    // beside it): the count takes in all of them.
    const std::regex left_out(R"(drennet: (\d+) earlier lines left out)");
    std::vector<std::string> status;
    std::smatch counted;
    ASSERT_TRUE(eventually([&] {
        status = lines_of(read_all(work / "drennet.status"));
        return status.size() == 2 + tasks.size() + 1 + 100 &&
               std::regex_match(status[2 + tasks.size()], counted, left_out) &&
               std::stoul(counted[1]) >= storm - 100;
    })) << "no line counts what was left out: "
        << (status.size() > 2 + tasks.size() ? status[2 + tasks.size()] : "(too few lines)");
    EXPECT_TRUE(std::any_of(status.end() - 100, status.end(), [](const std::string& kept) {
        return kept.find(": missed ") != std::string::npos;
    })) << status.back();
    EXPECT_TRUE(still_running(runner));
}

// A display's idle time as the runner's reader gives it, or none.
std::optional<long long> idle_of(const std::string& display) {
    const std::string command =
        "echo | DISPLAY=" + display + " '" + std::string(DRENNET_IDLE) + "' 2>&1";
    FILE* reader = popen(command.c_str(), "r");
    if (!reader) return std::nullopt;
    char line[64] = "";
    const bool said = std::fgets(line, sizeof line, reader) != nullptr;
    pclose(reader);
    if (!said || line[0] < '0' || line[0] > '9') return std::nullopt;
    return std::atoll(line);
}

// The idle readers that `runner` started and that still run (a reader of an
// earlier test's runner, ended with it, is left to this test's PID namespace
// as a zombie).
int idle_readers_of(pid_t runner) {
    int count = 0;
    std::error_code error;
    for (fs::directory_iterator entry("/proc", error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string pid_part = entry->path().filename().string();
        if (pid_part.find_first_not_of("0123456789") != std::string::npos) continue;
        std::istringstream stat(read_all(entry->path() / "stat"));
        std::string pid, name, state;
        pid_t parent = 0;
        stat >> pid >> name >> state >> parent;
        if (name == "(drennet-idle)" && state != "Z" && parent == runner) ++count;
    }
    return count;
}

const Json user_away_task = Json::parse(
    R"({"act": ["关机", {}], "fac": ["自定义", {"trigger": "condition", "condition": "user_away", "minutes": 1}], "name": "away", "is_enable": true})");

const std::string unread_line =
    "drennet: task 0: the system gives no reading of its condition, which waits until one comes\n";

// The X server that a 无人使用 task reads ends, stops answering, or was never
// there while another user's listener holds its socket: the reading fails,
// which is said once, and a date task due meanwhile runs on time; the runner
// goes on, and leaves no reader behind.
class XServerFaultTest : public RunnerTest,
                         public ::testing::WithParamInterface<morvane::test::XFaultCase> {};

TEST_P(XServerFaultTest, ADateTaskRunsOnTimeAndTheFailedReadingIsSaidOnce) {
    using morvane::test::XFault;
    const XFault fault = GetParam().fault;
    morvane::test::FaultyXServer server;
    ASSERT_TRUE(server.set_up(fault));
    // The first reading, at the runner's start, then shows at least a
    // second, which a failed reading never does.
    if (fault != XFault::squatted) {
        ASSERT_TRUE(eventually([&] { return idle_of(server.display()) >= 1000; }));
    }
    // The recorder notes the moment of each call too.
    std::ofstream(recorder, std::ios::trunc) << "#!/bin/sh\nprintf '%s %s\\n' \"$(date +%s.%N)\" "
                                                "\"$*\" >> '"
                                             << calls.string() << "'\n";
    const std::time_t due = std::time(nullptr) + 15;
    write_tasks({user_away_task, date_task("关机", due)});
    setenv("DISPLAY", server.display().c_str(), 1);
    pid_t runner = start_runner();
    unsetenv("DISPLAY");
    ASSERT_GT(runner, 0);
    summary(runner, 2);
    const auto status = [&] { return read_all(work / "drennet.status"); };
    if (fault != XFault::squatted) {
        ASSERT_TRUE(eventually([&] {
            return std::regex_search(status(), std::regex("task 0: waiting: input idle [1-9]"));
        })) << status();
        EXPECT_EQ(status().find(unread_line), std::string::npos) << status();
        server.go_wrong(fault);
        ASSERT_LT(std::time(nullptr) + 4, due)
            << "the display went wrong too late to show anything";
    }

    ASSERT_TRUE(eventually([&] { return !read_all(calls).empty(); }, 60s))
        << "the date task never ran; the runner " << (ended(runner, false) ? "ended" : "still runs")
        << "; " << status();
    std::istringstream call(read_all(calls));
    double called_at = 0;
    std::string arguments;
    call >> called_at;
    std::getline(call >> std::ws, arguments);
    EXPECT_EQ(arguments, "-P now");
    const double late = called_at - static_cast<double>(due);
    std::cout << GetParam().name << ": the date task ran " << late << " s after its moment\n";
    EXPECT_GE(late, 0.0);
    // A reading takes at most its limit, beside which the task waits.
    EXPECT_LT(late,
              std::chrono::duration<double>(morvane::platform::input_idle_limit + 3s).count());

    EXPECT_TRUE(eventually([&] { return status().find(unread_line) != std::string::npos; }))
        << status();
    EXPECT_EQ(status().find(unread_line), status().rfind(unread_line)) << status();
    EXPECT_TRUE(still_running(runner)) << errors_of(runner);
    EXPECT_LE(idle_readers_of(runner), 1);
    if (fault == XFault::squatted) {
        EXPECT_GE(server.connections_taken(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, XServerFaultTest,
                         ::testing::ValuesIn(morvane::test::x_fault_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A library of an X library's name planted in the runner's folder, or in a
// folder that LD_LIBRARY_PATH names first with an empty entry (the working
// folder) before it, or named in LD_PRELOAD, is never loaded: the runner
// loads no library, and its helpers get neither variable. The planted
// library writes a mark into the working folder of whatever loads it.
TEST_F(RunnerTest, APlantedXLibraryIsNeverLoaded) {
    morvane::test::FaultyXServer server;
    ASSERT_TRUE(server.set_up(morvane::test::XFault::killed));
    ASSERT_TRUE(eventually([&] { return idle_of(server.display()) >= 1000; }));
    // The task waits, so the helper that keeps the machine awake runs too,
    // with its own library.
    fs::copy_file(DRENNET_AWAKE, work / "drennet-awake");
    const fs::path planted = root / "planted";
    fs::create_directories(planted);
    for (const char* name : {"libX11.so.6", "libXss.so.1", "libxcb.so.1", "libxcb-screensaver.so.0",
                             "libXau.so.6", "libXdmcp.so.6", "libsystemd.so.0"}) {
        fs::copy_file(PLANTED_LIBRARY, work / name);
        fs::copy_file(PLANTED_LIBRARY, planted / name);
    }
    write_tasks({user_away_task});
    setenv("DISPLAY", server.display().c_str(), 1);
    setenv("LD_LIBRARY_PATH", (":" + planted.string()).c_str(), 1);
    // A dynamic runner (the sanitizers' build) has its own loader take
    // LD_PRELOAD before any of its code runs; the static one has none.
    if (RUNNER_IS_STATIC) setenv("LD_PRELOAD", (work / "libX11.so.6").c_str(), 1);
    pid_t runner = start_runner();
    unsetenv("LD_PRELOAD");
    unsetenv("LD_LIBRARY_PATH");
    unsetenv("DISPLAY");
    ASSERT_GT(runner, 0);
    summary(runner, 1);
    const auto status = [&] { return read_all(work / "drennet.status"); };
    // Read through the system's libraries.
    EXPECT_TRUE(eventually([&] {
        return std::regex_search(status(), std::regex("task 0: waiting: input idle [1-9]"));
    })) << status();
    EXPECT_EQ(status().find(unread_line), std::string::npos) << status();
    EXPECT_FALSE(fs::exists(work / "planted-library-loaded"));
    EXPECT_TRUE(still_running(runner));
}

// An idle reader that others than its owner may change is never run: the
// reading is none, as without a display.
TEST_F(RunnerTest, AnIdleReaderOthersMayWriteIsNotRun) {
    morvane::test::FaultyXServer server;
    ASSERT_TRUE(server.set_up(morvane::test::XFault::killed));
    fs::remove(work / "drennet-idle");
    std::ofstream(work / "drennet-idle")
        << "#!/bin/sh\necho ran >> '" << (root / "ran").string() << "'\necho 1000\n";
    fs::permissions(work / "drennet-idle", fs::perms::owner_all | fs::perms::group_all |
                                               fs::perms::others_read | fs::perms::others_exec);
    write_tasks({user_away_task});
    setenv("DISPLAY", server.display().c_str(), 1);
    pid_t runner = start_runner();
    unsetenv("DISPLAY");
    ASSERT_GT(runner, 0);
    summary(runner, 1);
    EXPECT_TRUE(eventually([&] {
        return read_all(work / "drennet.status").find(unread_line) != std::string::npos;
    })) << read_all(work / "drennet.status");
    EXPECT_FALSE(fs::exists(root / "ran"));
    EXPECT_TRUE(still_running(runner));
}

}  // namespace
