// Which programs run, by the rule a user expects: a program by its file's
// name, a script by its own, a zombie not at all. Over a process list of the
// test's own (fake_proc.h), and over the real one with processes the test
// starts.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "backend/platform/program_lookup.h"
#include "backend/platform/program_lookup_posix.h"
#include "eventually.h"
#include "fake_proc.h"
#include "temp_folder.h"

namespace {

struct Case {
    const char* label;
    FakeProcess process;
    const char* name;
    bool running;
};

class FakeProcessList : public TempFolder {};

TEST_F(FakeProcessList, AProgramByItsFileAScriptByItsOwnNameAZombieNotAtAll) {
    const unsigned other = static_cast<unsigned>(getuid()) + 1;
    const Case cases[] = {
        {"a program", fake_process("/usr/bin/ffmpeg", {"ffmpeg", "-i", "a.mkv"}), "ffmpeg", true},
        {"another program", fake_process("/usr/bin/ffmpeg", {"ffmpeg"}), "ffprobe", false},
        {"a program deleted while it runs",
         fake_process("/opt/x/transcode (deleted)", {"./transcode"}), "transcode", true},
        {"through a link, by the name it was started as",
         fake_process("/usr/bin/python3.11", {"python3"}), "python3", true},
        {"a script run as sh myscript.sh", fake_process("/usr/bin/dash", {"sh", "myscript.sh"}),
         "myscript.sh", true},
        {"a script started through its #! line",
         fake_process("/usr/bin/bash", {"/bin/bash", "./myscript.sh", "--fast"}), "myscript.sh",
         true},
        {"a script with an option to its interpreter",
         fake_process("/usr/bin/python3.11", {"python3", "-u", "/home/u/tool.py", "x"}), "tool.py",
         true},
        {"a script's argument is not the script",
         fake_process("/usr/bin/python3.11", {"python3", "/home/u/tool.py", "data.csv"}),
         "data.csv", false},
        {"the interpreter itself still runs", fake_process("/usr/bin/dash", {"sh", "myscript.sh"}),
         "dash", true},
        {"a program's argument names no script",
         fake_process("/usr/bin/ffmpeg", {"ffmpeg", "myscript.sh"}), "myscript.sh", false},
        // A zombie's program file cannot be read, only its kernel name.
        {"a zombie", fake_process("", {}, 'Z', "ffmpeg"), "ffmpeg", false},
        {"a script's zombie", fake_process("", {}, 'Z', "myscript.sh"), "myscript.sh", false},
        {"no program file: by the kernel's name", fake_process("", {}, 'S', "a-rather-long-n"),
         "a-rather-long-name", true},
        {"another user's program", fake_process("/usr/bin/ffmpeg", {"ffmpeg"}, 'S', "", other),
         "ffmpeg", false},
        {"another user's script",
         fake_process("/usr/bin/dash", {"sh", "myscript.sh"}, 'S', "", other), "myscript.sh",
         false},
    };
    int pid = 100;
    for (const Case& c : cases) {
        const std::filesystem::path root = dir / std::to_string(pid);
        FakeProcess process = c.process;
        process.pid = pid++;
        write_fake_process(root, process);
        const auto running = morvane::programs_running_in(root.string(), {c.name});
        ASSERT_TRUE(running) << c.label;
        EXPECT_EQ(running->at(0), c.running) << c.label;
    }
}

// One look answers for every name, each in its place, a name given twice
// in both.
TEST_F(FakeProcessList, OneLookAnswersForEveryName) {
    for (int i = 0; i < 300; ++i) {
        const std::string name = "worker-" + std::to_string(i % 100);
        FakeProcess process = fake_process("/usr/bin/" + name, {name});
        process.pid = 1000 + i;
        write_fake_process(dir, process);
    }
    FakeProcess script = fake_process("/usr/bin/bash", {"bash", "nightly.sh"});
    script.pid = 2000;
    write_fake_process(dir, script);
    const std::vector<std::string> names = {"worker-7", "nightly.sh", "worker-100", "worker-99",
                                            "worker-7"};
    const auto running = morvane::programs_running_in(dir.string(), names);
    ASSERT_TRUE(running);
    EXPECT_EQ(*running, (std::vector<bool>{true, true, false, true, true}));
    EXPECT_EQ(morvane::programs_running_in(dir.string(), {}), std::vector<bool>{});
    EXPECT_EQ(morvane::programs_running_in((dir / "none").string(), {"worker-7"}), std::nullopt);
}

// The real process list, with processes of the test's own: a script run
// both ways, and a zombie, which is matched by its kernel name unless it is
// known to have ended.
class RealProcessList : public TempFolder {
  protected:
    RealProcessList() : TempFolder("morvane-lookup-") {}
    void TearDown() override {
        for (const pid_t child : children) {
            kill(-child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        TempFolder::TearDown();
    }
    // Each child leads a process group of its own, which the test ends
    // whole: a script's own children go with it.
    pid_t start(const std::vector<std::string>& argv) {
        const pid_t child = fork();
        if (child == 0) {
            setpgid(0, 0);
            std::vector<char*> args;
            for (const std::string& argument : argv)
                args.push_back(const_cast<char*>(argument.c_str()));
            args.push_back(nullptr);
            if (chdir(dir.c_str()) != 0) _exit(127);
            execv(args[0], args.data());
            _exit(127);
        }
        children.push_back(child);
        return child;
    }
    std::vector<pid_t> children;
};

bool runs(const std::string& name) {
    const auto running = morvane::programs_running({name});
    return running && running->at(0);
}

TEST_F(RealProcessList, AScriptByItsNameAZombieNotAtAll) {
    const std::string script = "morvane-" + std::to_string(getpid()) + ".sh";
    {
        std::ofstream out(dir / script);
        out << "#!/bin/sh\nsleep 600\n";
    }
    std::filesystem::permissions(dir / script, std::filesystem::perms::owner_all);
    EXPECT_FALSE(runs(script));
    const pid_t by_sh = start({"/bin/sh", script});
    ASSERT_TRUE(eventually([&] { return runs(script); }));
    kill(by_sh, SIGKILL);
    waitpid(by_sh, nullptr, 0);
    // Its sleep goes on, but the script is gone.
    ASSERT_TRUE(eventually([&] { return !runs(script); }));
    start({(dir / script).string()});
    ASSERT_TRUE(eventually([&] { return runs(script); }));

    // A zombie: a program that has ended and that its parent, this test,
    // has not reaped.
    const std::string zombie = "mz-" + std::to_string(getpid());
    std::filesystem::copy_file("/bin/true", dir / zombie);
    const pid_t ended = start({(dir / zombie).string()});
    ASSERT_TRUE(eventually([&] {
        siginfo_t info{};
        return waitid(P_PID, static_cast<id_t>(ended), &info, WEXITED | WNOWAIT) == 0 &&
               info.si_pid == ended;
    }));
    EXPECT_FALSE(runs(zombie));
}

}  // namespace
