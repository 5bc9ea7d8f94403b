// Reading and writing a task file far larger than the editor ever makes
// (10,000 records), to show that neither step is where time goes, and one
// Save of the editor's usual five tasks, where the cost is the file system's
// (creating, flushing and renaming the file), not the text's.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "core/task_file.h"

namespace {

std::vector<morvane::TaskRecord> many_records(int count) {
    std::vector<morvane::TaskRecord> records;
    for (int i = 0; i < count; ++i) {
        morvane::TaskRecord params;
        params["trigger"] = i % 2 ? "date" : "cron";
        if (i % 2)
            params["run_date"] = morvane::LocalDateTime{2027, 1, 1 + i % 28, 12, 0, i % 60};
        else
            params["minute"] = i % 60;
        morvane::TaskRecord record;
        record["act"] = morvane::Json::array({i % 3 ? "关机" : "重启", morvane::Json::object()});
        record["fac"] = morvane::Json::array({i % 2 ? "倒计时" : "定时", params});
        record["name"] = "任务 " + std::to_string(i);
        record["is_enable"] = i % 5 != 0;
        records.push_back(std::move(record));
    }
    return records;
}

const std::filesystem::path bench_file =
    std::filesystem::temp_directory_path() / "morvane-bench-config.json";

void BM_WriteTaskFile(benchmark::State& state) {
    const auto records = many_records(static_cast<int>(state.range(0)));
    for (auto _ : state) morvane::write_task_file(records, bench_file);
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(bench_file));
}
BENCHMARK(BM_WriteTaskFile)->Arg(5)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ReadTaskFile(benchmark::State& state) {
    morvane::write_task_file(many_records(10000), bench_file);
    // As the editor reads it: the bytes by the task file's rules, parsed whole.
    for (auto _ : state)
        benchmark::DoNotOptimize(morvane::parse_task_list(morvane::read_task_file_bytes(bench_file),
                                                          bench_file.string()));
    std::filesystem::remove(bench_file);
}
BENCHMARK(BM_ReadTaskFile)->Unit(benchmark::kMillisecond);

}  // namespace
