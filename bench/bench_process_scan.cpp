// One look at the process list for every 程序结束后 task: the cost per 1,000
// processes (the counter per_1000), over a list of the benchmark's own in
// the layout of /proc (1,000 and 10,000 processes), and over the real /proc
// with 1,000 sleeping children of its own beside whatever else runs. Every
// name is looked for and none is found, so each look reads every process.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "backend/platform/program_lookup_posix.h"
#include "fake_proc.h"

namespace {

std::vector<std::string> names(int count) {
    std::vector<std::string> wanted;
    for (int i = 0; i < count; ++i) wanted.push_back("not-running-" + std::to_string(i));
    return wanted;
}

// A list of `count` processes, half of them scripts; made once per size.
class FakeList {
  public:
    explicit FakeList(int count) {
        char folder[] = "/tmp/morvane-bench-proc-XXXXXX";
        root_ = mkdtemp(folder);
        for (int i = 0; i < count; ++i) {
            FakeProcess process =
                i % 2 ? fake_process("/usr/bin/worker", {"worker", "--id", std::to_string(i)})
                      : fake_process("/usr/bin/bash",
                                     {"/bin/bash", "./job-" + std::to_string(i) + ".sh"});
            process.pid = 100 + i;
            write_fake_process(root_, process);
        }
    }
    ~FakeList() { std::filesystem::remove_all(root_); }
    const std::string& root() const { return root_; }

  private:
    std::string root_;
};

void fake_list(benchmark::State& state) {
    const int processes = static_cast<int>(state.range(0));
    const FakeList list(processes);
    const std::vector<std::string> wanted = names(static_cast<int>(state.range(1)));
    for (auto _ : state)
        benchmark::DoNotOptimize(morvane::programs_running_in(list.root(), wanted));
    state.counters["per_1000"] =
        benchmark::Counter(processes / 1000.0, benchmark::Counter::kIsIterationInvariantRate |
                                                   benchmark::Counter::kInvert);
}
BENCHMARK(fake_list)
    ->ArgNames({"processes", "names"})
    ->Args({1'000, 1})
    ->Args({1'000, 1'000})
    ->Args({10'000, 1})
    ->Args({10'000, 1'000})
    ->Unit(benchmark::kMillisecond);

int processes_in_proc() {
    int count = 0;
    DIR* proc = opendir("/proc");
    if (!proc) return 0;
    while (const dirent* entry = readdir(proc))
        if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9') ++count;
    closedir(proc);
    return count;
}

// 1,000 children that sleep until the benchmark ends them, or it ends.
class Children {
  public:
    explicit Children(int count) {
        for (int i = 0; i < count; ++i) {
            const pid_t child = fork();
            if (child == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                for (;;) pause();
            }
            if (child > 0) children_.push_back(child);
        }
    }
    ~Children() {
        for (const pid_t child : children_) kill(child, SIGKILL);
        for (const pid_t child : children_) waitpid(child, nullptr, 0);
    }

  private:
    std::vector<pid_t> children_;
};

void real_list(benchmark::State& state) {
    const Children children(1'000);
    const int processes = processes_in_proc();
    const std::vector<std::string> wanted = names(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(morvane::programs_running_in("/proc", wanted));
    state.counters["processes"] = processes;
    state.counters["per_1000"] =
        benchmark::Counter(processes / 1000.0, benchmark::Counter::kIsIterationInvariantRate |
                                                   benchmark::Counter::kInvert);
}
BENCHMARK(real_list)->ArgNames({"names"})->Arg(1)->Arg(1'000)->Unit(benchmark::kMillisecond);

}  // namespace
