#pragma once

// A process list of a test's own, laid out as /proc is: one folder per
// process with its stat, status and cmdline, and its exe link when its
// program file can be read. programs_running_in reads it as it reads /proc,
// so a test can have 10,000 processes, scripts and zombies without making
// any.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

struct FakeProcess {
    int pid = 0;
    // The program file's path; none when it cannot be read, as for another
    // user's process or a zombie.
    std::string exe;
    std::vector<std::string> argv;
    // The state letter in stat: S sleeping, Z a zombie.
    char state = 'S';
    // The kernel's name; by default the program file's name, 15 bytes of it.
    std::string comm;
    unsigned uid = static_cast<unsigned>(getuid());
};

inline FakeProcess fake_process(std::string exe, std::vector<std::string> argv, char state = 'S',
                                std::string comm = {},
                                unsigned uid = static_cast<unsigned>(getuid())) {
    return {0, std::move(exe), std::move(argv), state, std::move(comm), uid};
}

inline void write_fake_process(const std::filesystem::path& root, const FakeProcess& process) {
    const std::filesystem::path folder = root / std::to_string(process.pid);
    std::filesystem::create_directories(folder);
    std::string comm = process.comm;
    if (comm.empty()) comm = std::filesystem::path(process.exe).filename().string().substr(0, 15);
    std::ofstream(folder / "stat") << process.pid << " (" << comm << ") " << process.state << " 1 "
                                   << process.pid << " " << process.pid
                                   << " 0 -1 4194560 100 0 0 0 0 0 0 0 20 0 1 0 12345 "
                                      "1000000 100 18446744073709551615\n";
    std::ofstream(folder / "status")
        << "Name:\t" << comm << "\nUmask:\t0022\nState:\t" << process.state
        << " (sleeping)\nTgid:\t" << process.pid << "\nPid:\t" << process.pid << "\nUid:\t"
        << process.uid << "\t" << process.uid << "\t" << process.uid << "\t" << process.uid
        << "\nGid:\t0\t0\t0\t0\n";
    std::ofstream cmdline(folder / "cmdline", std::ios::binary);
    for (const std::string& argument : process.argv) cmdline << argument << '\0';
    if (!process.exe.empty()) std::filesystem::create_symlink(process.exe, folder / "exe");
}
