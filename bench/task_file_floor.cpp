// The floor of the runner's start-up: a program that only reads the task
// file in its working folder with the runner's own reader, a record at a
// time, and keeps nothing of it. bench/runner.sh scale times it beside the
// runner. It says how many records it read and its peak memory, which the
// shell cannot read once it has ended.
#include <cstdio>
#include <fstream>
#include <string>

#include "core/task_file.h"

int main() {
    std::size_t records = 0;
    try {
        morvane::read_task_records([&records](morvane::TaskRecord&&) { ++records; });
    } catch (const morvane::TaskFileError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::ifstream status("/proc/self/status");
    std::string peak;
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) peak = line;
    std::printf("%zu records, %s\n", records, peak.c_str());
    return 0;
}
