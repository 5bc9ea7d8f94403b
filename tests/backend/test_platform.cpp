#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <thread>

#include "backend/platform.h"
#include "backend/runner_status.h"
#include "eventually.h"
#include "temp_folder.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using morvane::platform::Command;

extern char** environ;

namespace {

TEST(CommandText, BothTablesRenderTheirCommandLines) {
    const auto& windows = morvane::platform::windows_commands();
    EXPECT_EQ(windows.start_runner.text(), ".\\drennet.exe");
    EXPECT_EQ(windows.shutdown.text(), "shutdown -f -s -t 0");
    EXPECT_EQ(windows.restart.text(), "shutdown -r -f -t 0");
    EXPECT_EQ(morvane::platform::windows_end_others_command("drennet.exe", 4242).text(),
              "taskkill /f /fi \"imagename eq drennet.exe\" /fi \"pid ne 4242\"");

    const auto& posix = morvane::platform::posix_commands();
    EXPECT_EQ(posix.start_runner.text(), "./drennet");
    EXPECT_EQ(posix.shutdown.text(), "shutdown -P now");
    EXPECT_EQ(posix.restart.text(), "shutdown -r now");
}

TEST(CommandText, ThisSystemUsesTheLinuxTable) {
    EXPECT_EQ(morvane::platform::start_runner_command(), (Command{"./drennet", {}}));
    EXPECT_EQ(morvane::platform::shutdown_command(), (Command{"shutdown", {"-P", "now"}}));
    EXPECT_EQ(morvane::platform::restart_command(), (Command{"shutdown", {"-r", "now"}}));
}

TEST(ImageName, IsTheFileNamePartOfArgumentZero) {
    const std::pair<const char*, const char*> cases[] = {
        {"./drennet", "drennet"},
        {"drennet", "drennet"},
        {"/opt/morvane/drennet", "drennet"},
        {"dir/", ""},
    };
    for (const auto& [argument, name] : cases)
        EXPECT_EQ(morvane::platform::image_name(argument), name) << argument;
}

TEST_F(TempFolder, RunCommandReturnsTheExitCodeOrWhyItCouldNotRun) {
    struct Case {
        Command command;
        int code;
    };
    const Case cases[] = {
        {{"sh", {"-c", "exit 0"}}, 0},
        {{"sh", {"-c", "exit 3"}}, 3},
        {{"sh", {"-c", "kill -9 $$"}}, 128 + SIGKILL},
        {{(dir / "no-such-program").string(), {}}, 127},
        {{"morvane-no-such-program-on-path", {}}, 127},
    };
    for (const auto& c : cases) {
        auto status = morvane::platform::run_command(c.command);
        EXPECT_EQ(status.code, c.code) << c.command.text();
        EXPECT_EQ(status.ok(), c.code == 0);
        if (!status.ok()) {
            EXPECT_NE(status.text.find(c.command.text()), std::string::npos);
        }
    }
}

TEST_F(TempFolder, StartDetachedReportsAProgramThatCannotStart) {
    auto status = morvane::platform::start_detached({(dir / "drennet").string(), {}});
    EXPECT_FALSE(status.ok());
    EXPECT_NE(status.text.find("No such file"), std::string::npos) << status.text;
}

// The started program writes down its process ID, its session and where its
// standard streams go, then ends; it must not stay behind as a zombie.
TEST_F(TempFolder, StartDetachedRunsInItsOwnSessionWithoutStreamsAndIsReaped) {
    const fs::path report = dir / "report";
    const std::string script = "exec >'" + report.string() +
                               ".tmp'; echo $$; cut -d' ' -f6 /proc/$$/stat; "
                               "readlink /proc/$$/fd/0 /proc/$$/fd/2; mv '" +
                               report.string() + ".tmp' '" + report.string() + "'";
    auto status = morvane::platform::start_detached({"sh", {"-c", script}});
    ASSERT_TRUE(status.ok()) << status.text;
    ASSERT_TRUE(eventually([&] { return fs::exists(report); }));

    std::istringstream lines(read_all(report));
    std::string pid, session, in, err;
    lines >> pid >> session >> in >> err;
    EXPECT_EQ(session, pid);
    EXPECT_EQ(in, "/dev/null");
    EXPECT_EQ(err, "/dev/null");
    EXPECT_TRUE(eventually([&] { return !fs::exists("/proc/" + pid); }))
        << "process " << pid << " was not reaped";
}

// Sleeping copies of a program under a name of the test's own, so that no
// other process on the machine can match it.
class EndOthers : public TempFolder {
  protected:
    pid_t start(const std::string& name) {
        fs::path program = dir / name;
        if (!fs::exists(program)) fs::copy_file("/bin/sleep", program);
        std::string path = program.string();
        char* argv[] = {path.data(), const_cast<char*>("600"), nullptr};
        pid_t pid = 0;
        EXPECT_EQ(posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ), 0);
        started.push_back(pid);
        return pid;
    }
    // SIGKILL when it was ended, 0 while it still runs.
    int ended_by(pid_t pid) {
        int status = 0;
        bool done = eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; });
        return done && WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    bool still_running(pid_t pid) {
        std::this_thread::sleep_for(100ms);
        return waitpid(pid, nullptr, WNOHANG) == 0;
    }
    void TearDown() override {
        for (pid_t pid : started) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        TempFolder::TearDown();
    }
    std::string unique(const std::string& stem) { return stem + std::to_string(::getpid()); }

    std::vector<pid_t> started;
};

TEST_F(EndOthers, EndsEveryProcessOfThatNameButTheSparedOne) {
    const std::string name = unique("mvsl");
    pid_t first = start(name), second = start(name), spared = start(name);
    pid_t other = start(unique("mvot"));
    auto status = morvane::platform::end_other_processes(name, spared);
    EXPECT_TRUE(status.ok()) << status.text;
    EXPECT_EQ(ended_by(first), SIGKILL);
    EXPECT_EQ(ended_by(second), SIGKILL);
    EXPECT_TRUE(still_running(spared));
    EXPECT_TRUE(still_running(other));
}

TEST_F(EndOthers, FindsAProcessWhoseProgramFileIsGone) {
    const std::string name = unique("mvgone");
    pid_t pid = start(name);
    fs::remove(dir / name);
    morvane::platform::end_other_processes(name, morvane::platform::own_process_id());
    EXPECT_EQ(ended_by(pid), SIGKILL);
}

// The kernel keeps only the first 15 bytes of a process's name.
TEST_F(EndOthers, MatchesANameLongerThanTheKernelKeeps) {
    const std::string name = unique("mv") + "-a-long-program-name";
    pid_t pid = start(name);
    morvane::platform::end_other_processes(name, morvane::platform::own_process_id());
    EXPECT_EQ(ended_by(pid), SIGKILL);
}

// The editor looks for the runner as a runner looks for earlier ones: by the
// whole file name of the program each process runs, deleted or not.
TEST_F(EndOthers, FindProcessesByTheirWholeProgramFileName) {
    const std::string name = unique("mv") + "-a-long-program-name";
    const std::time_t before = std::time(nullptr);
    pid_t first = start(name), second = start(name);
    start(unique("mvot"));
    ASSERT_TRUE(eventually([&] { return morvane::find_processes(name).size() == 2; }));
    const std::time_t after = std::time(nullptr);
    std::vector<pid_t> pids;
    for (const auto& found : morvane::find_processes(name)) {
        pids.push_back(static_cast<pid_t>(found.pid));
        EXPECT_GE(found.started, before - 1);
        EXPECT_LE(found.started, after + 1);
    }
    std::sort(pids.begin(), pids.end());
    EXPECT_EQ(pids, std::vector<pid_t>({std::min(first, second), std::max(first, second)}));
    // The kernel's name holds only the first 15 bytes, which another program
    // may share.
    EXPECT_TRUE(morvane::find_processes(name.substr(0, 15)).empty());

    fs::remove(dir / name);
    EXPECT_EQ(morvane::find_processes(name).size(), 2u);
}

}  // namespace
