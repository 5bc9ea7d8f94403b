#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <ostream>
#include <sstream>
#include <thread>
#include <variant>

#include "backend/platform/platform.h"
#include "backend/runner/actions.h"
#include "backend/runner/runner_status.h"
#include "eventually.h"
#include "temp_folder.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using morvane::platform::Command;

extern char** environ;

namespace {

// The power actions' lines are the actions' own (test_actions).
TEST(CommandText, BothSystemsRenderTheirCommandLines) {
    const auto& start_runner = morvane::platform::start_runner_commands();
    EXPECT_EQ(start_runner.windows.text(), ".\\drennet.exe");
    EXPECT_EQ(start_runner.posix.text(), "./drennet");
    // An argument with a space, or none at all, is quoted.
    EXPECT_EQ((Command{"taskkill", {"/fi", "imagename eq drennet.exe", ""}}).text(),
              "taskkill /fi \"imagename eq drennet.exe\" \"\"");
}

TEST(CommandText, ThisSystemUsesTheLinuxLines) {
    EXPECT_EQ(morvane::platform::start_runner_command(), (Command{"./drennet", {}}));
    const morvane::platform::SystemCommand both{{"windows", {}}, {"posix", {}}};
    EXPECT_EQ(&morvane::platform::on_this_system(both), &both.posix);
    const auto& map = morvane::func_map();
    ASSERT_EQ(map.size(), 4u);
    const Command lines[] = {{"shutdown", {"-P", "now"}},
                             {"shutdown", {"-r", "now"}},
                             {"systemctl", {"suspend"}},
                             {"systemctl", {"hibernate"}}};
    for (size_t i = 0; i < map.size(); ++i)
        EXPECT_EQ(std::get<Command>(morvane::platform::on_this_system(map[i].does)), lines[i]);
}

// On Linux systemd decides when asked, so the machine never refuses ahead:
// the editor adds the task and the runner reports systemctl's failure.
TEST(PowerCheck, LinuxLeavesSleepAndHibernationToSystemd) {
    for (auto state :
         {morvane::platform::PowerState::sleep, morvane::platform::PowerState::hibernate})
        EXPECT_TRUE(morvane::platform::can_enter(state).ok());
    for (const morvane::FuncEntry& entry : morvane::func_map())
        EXPECT_TRUE(morvane::available(entry).ok()) << entry.name;
    EXPECT_EQ(morvane::machine_line(morvane::func_map()[0]), "");
    EXPECT_EQ(morvane::machine_line(morvane::func_map()[2]),
              "本机能否睡眠由 systemctl suspend 到时决定，失败时写入 drennet.status");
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

// A program named without a folder is found only through absolute PATH
// entries: an empty or relative entry means the working folder, where
// anyone may have put a file of that name.
class ProgramSearch : public TempFolder {
  protected:
    void SetUp() override {
        TempFolder::SetUp();
        const char* old = std::getenv("PATH");
        old_path = old ? old : "";
        old_folder = fs::current_path();
        fs::create_directories(dir / "bin");
        fs::create_directories(dir / "abs");
        for (const auto& folder : {dir, dir / "bin"}) plant(folder, "planted");
        plant(dir / "abs", "found");
        fs::current_path(dir);
    }
    void TearDown() override {
        fs::current_path(old_folder);
        setenv("PATH", old_path.c_str(), 1);
        TempFolder::TearDown();
    }
    // A program that writes down which one it is.
    void plant(const fs::path& folder, const std::string& what) {
        std::ofstream(folder / program)
            << "#!/bin/sh\necho " << what << " >> '" << (dir / "ran").string() << "'\n";
        fs::permissions(folder / program, fs::perms::owner_all);
    }

    const std::string program = "morvane-planted-" + std::to_string(::getpid());
    std::string old_path;
    fs::path old_folder;
};

TEST_F(ProgramSearch, RunCommandNeverLooksInTheWorkingFolder) {
    const std::string abs = (dir / "abs").string();
    const std::pair<std::string, const char*> cases[] = {
        {"", nullptr},          {":/usr/bin", nullptr},
        {"/usr/bin:", nullptr}, {"/usr/bin::/bin", nullptr},
        {".", nullptr},         {"./:/usr/bin", nullptr},
        {"bin", nullptr},       {"bin:" + abs, "found"},
        {":" + abs, "found"},   {"." + abs, nullptr},
        {abs + "/", "found"},
    };
    for (const auto& [path, ran] : cases) {
        fs::remove(dir / "ran");
        setenv("PATH", path.c_str(), 1);
        auto status = morvane::platform::run_command({program, {}});
        EXPECT_EQ(status.code, ran ? 0 : 127) << "PATH=" << path << ": " << status.text;
        EXPECT_EQ(read_all(dir / "ran"), ran ? std::string(ran) + "\n" : "") << "PATH=" << path;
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
// other process on the machine can match it. They are ended as a runner ends
// the runners before it: every one started before the one spared, here a
// process started after them.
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
    // The same program, run as user `uid`; root alone may start one.
    pid_t start_as(uid_t uid, const std::string& name) {
        fs::path program = dir / name;
        if (!fs::exists(program)) fs::copy_file("/bin/sleep", program);
        fs::permissions(dir, fs::perms(0755));
        pid_t pid = fork();
        if (pid == 0) {
            if (setgid(uid) == 0 && setuid(uid) == 0)
                execl(program.c_str(), program.c_str(), "600", static_cast<char*>(nullptr));
            _exit(127);
        }
        started.push_back(pid);
        return pid;
    }

    std::vector<pid_t> started;
};

TEST_F(EndOthers, EndsEveryProcessOfThatNameButTheSparedOne) {
    const std::string name = unique("mvsl");
    pid_t first = start(name), second = start(name), spared = start(name);
    pid_t other = start(unique("mvot"));
    auto status = morvane::platform::end_earlier_processes(name, spared);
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
    morvane::platform::end_earlier_processes(name, start(unique("mvlater")));
    EXPECT_EQ(ended_by(pid), SIGKILL);
}

// The kernel keeps only the first 15 bytes of a process's name; the whole
// name of the program file decides.
TEST_F(EndOthers, MatchesANameLongerThanTheKernelKeepsAndOnlyThatName) {
    const std::string name = unique("mv-instance-") + "-A";
    const std::string sibling = unique("mv-instance-") + "-B";
    pid_t pid = start(name);
    pid_t other = start(sibling);
    morvane::platform::end_earlier_processes(name, start(unique("mvlater")));
    EXPECT_EQ(ended_by(pid), SIGKILL);
    EXPECT_TRUE(still_running(other));
}

TEST(OwnImageName, IsThisProgramsFileName) {
    EXPECT_EQ(morvane::platform::own_image_name(), "test_platform");
}

// A process of another user cannot be ended by this one; it is named in the
// status, not passed over in silence.
TEST_F(EndOthers, AProcessThatCannotBeEndedIsReported) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    const std::string name = unique("mvroot");
    pid_t pid = start(name);
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const std::string nobody = "65534";
    char* argv[] = {const_cast<char*>(END_OTHERS_AS), const_cast<char*>(nobody.c_str()),
                    const_cast<char*>(name.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, report[1], 1);
    posix_spawn_file_actions_addclose(&actions, report[0]);
    pid_t checker = -1;
    const int error = posix_spawn(&checker, END_OTHERS_AS, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(report[1]);
    ASSERT_EQ(error, 0) << END_OTHERS_AS;
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    close(report[0]);
    int status = 0;
    waitpid(checker, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(text.rfind("0 ", 0), 0u) << text;
    EXPECT_NE(text.find("process " + std::to_string(pid) + ": "), std::string::npos) << text;
    EXPECT_TRUE(still_running(pid));
}

// What stands where the log would be: made from the log's path and a file
// that a link may point to.
struct NotARegularFile {
    const char* what;
    std::function<void(const fs::path& log, const fs::path& target)> make;
};

void PrintTo(const NotARegularFile& c, std::ostream* out) { *out << c.what; }

class AppendLineRefuses : public TempFolder,
                          public ::testing::WithParamInterface<NotARegularFile> {};

// The action log is appended to only as a regular file, never through a
// link, and opening it never waits: a FIFO named so would otherwise hold the
// action, and with it the shutdown, for good.
TEST_P(AppendLineRefuses, WhatIsNotARegularFileWithoutWaiting) {
    const fs::path log = dir / "logs";
    const fs::path target = dir / "target";
    const char* what = GetParam().what;
    GetParam().make(log, target);
    auto appended = std::async(std::launch::async,
                               [&] { return morvane::platform::append_line(log, "line\n"); });
    if (appended.wait_for(10s) != std::future_status::ready) {
        // Let the stuck open go, so the test ends.
        int reader = open(log.c_str(), O_RDONLY | O_NONBLOCK);
        ADD_FAILURE() << what << ": the append waited";
        appended.wait();
        close(reader);
        return;
    }
    auto status = appended.get();
    EXPECT_FALSE(status.ok()) << what;
    EXPECT_NE(status.text.find("cannot open"), std::string::npos) << what << ": " << status.text;
    if (fs::exists(target))
        EXPECT_EQ(read_all(target), "kept\n") << what;
    else
        EXPECT_FALSE(fs::exists(target)) << what;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, AppendLineRefuses,
    ::testing::Values(
        NotARegularFile{"FIFO", [](const fs::path& log,
                                   const fs::path&) { ASSERT_EQ(mkfifo(log.c_str(), 0644), 0); }},
        NotARegularFile{"LinkToAFile",
                        [](const fs::path& log, const fs::path& target) {
                            std::ofstream(target) << "kept\n";
                            fs::create_symlink(target, log);
                        }},
        NotARegularFile{
            "LinkToNothing",
            [](const fs::path& log, const fs::path& target) { fs::create_symlink(target, log); }},
        NotARegularFile{"Folder",
                        [](const fs::path& log, const fs::path&) { fs::create_directory(log); }}),
    [](const auto& info) { return std::string(info.param.what); });

// A full disk, as a file size limit: an append that cannot be written whole
// leaves the file as it was, so the next line after room was made is whole
// and starts a line of its own.
TEST_F(TempFolder, AppendLineOnAFullDiskLeavesOnlyWholeLines) {
    const fs::path log = dir / "logs";
    const std::string first = "2026-12-24 12:07:02.000104-act_1-()-{}\n";
    const std::string line = "2026-12-24 12:07:03.000299-act_1-()-{}\n";
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto old_handler = signal(SIGXFSZ, SIG_IGN);
    // Room for part of the line, and for none of it.
    for (size_t room : {size_t{2}, size_t{0}}) {
        fs::remove(log);
        ASSERT_TRUE(morvane::platform::append_line(log, first).ok());
        rlimit limit = old;
        limit.rlim_cur = first.size() + room;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        auto status = morvane::platform::append_line(log, line);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
        EXPECT_FALSE(status.ok()) << room;
        EXPECT_NE(status.text.find("cannot write"), std::string::npos) << status.text;
        EXPECT_EQ(read_all(log), first) << room << " bytes of room";

        EXPECT_TRUE(morvane::platform::append_line(log, line).ok());
        EXPECT_EQ(read_all(log), first + line) << room << " bytes of room";
    }
    signal(SIGXFSZ, old_handler);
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

// Another user's program of the runner's name runs none of this user's
// tasks: the editor must not take it for a runner.
TEST_F(EndOthers, FindProcessesCountsOnlyThisUsersProcesses) {
    if (geteuid() != 0) GTEST_SKIP() << "starting another user's process needs root";
    const std::string name = unique("mvus");
    const uid_t nobody = 65534;
    pid_t strangers = start_as(nobody, name);
    ASSERT_TRUE(eventually([&] {
        std::ifstream status("/proc/" + std::to_string(strangers) + "/status");
        std::string text((std::istreambuf_iterator<char>(status)), {});
        return text.find("Uid:\t65534") != std::string::npos &&
               morvane::platform::image_name(
                   fs::read_symlink("/proc/" + std::to_string(strangers) + "/exe")) == name;
    }));
    EXPECT_TRUE(morvane::find_processes(name).empty());
    pid_t own = start(name);
    ASSERT_TRUE(eventually([&] { return !morvane::find_processes(name).empty(); }));
    const auto found = morvane::find_processes(name);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(static_cast<pid_t>(found[0].pid), own);
}

}  // namespace

// The editor tells a runner of another folder by the folder it works in.
TEST(ProcessFolder, IsTheWorkingFolder) {
    const fs::path folder = morvane::test::new_test_folder("morvane-folder-");
    const fs::path before = fs::current_path();
    fs::current_path(folder);
    const auto found = morvane::platform::process_folder(morvane::platform::own_process_id());
    fs::current_path(before);
    ASSERT_TRUE(found);
    EXPECT_TRUE(fs::equivalent(*found, folder)) << *found;
    fs::remove_all(folder);
    // A process that does not exist has none.
    EXPECT_FALSE(morvane::platform::process_folder(0x7ffffff0));
}
