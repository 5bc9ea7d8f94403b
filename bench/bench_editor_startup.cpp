// The editor's start-up, from constructing the main window (which reads the
// task file into rows) until the window is shown, offscreen: with five
// stored tasks, and with a task file of 100,000 records, which the runner
// reads in about a second. The application object and Qt's font database
// exist already, as they do by the time a real start reaches the window.
// The peak memory of the whole process is given as well.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <string>

#include "main_window.h"
#include "qt/message_box.h"

namespace {

const char five_tasks[] =
    R"([{"act": ["关机", {}], "fac": ["倒计时", {"trigger": "date", "run_date": "2099-01-01 08:00:00"}], "name": "一", "is_enable": true}, )"
    R"({"act": ["重启", {}], "fac": ["定时", {"trigger": "cron", "hour": 23, "minute": 30}], "name": "二", "is_enable": true}, )"
    R"({"act": ["关机", {}], "fac": ["定时", {"trigger": "cron", "day_of_week": 4, "hour": 18}], "name": "三", "is_enable": false}, )"
    R"({"act": ["重启", {}], "fac": ["倒计时", {"trigger": "date", "run_date": "2001-01-01 08:00:00"}], "name": "四", "is_enable": true}, )"
    R"({"act": ["关机", {}], "fac": ["定时", {"trigger": "cron", "month": 2, "day": 30}], "name": "五", "is_enable": true}])";

// Date tasks far ahead, each of its own moment.
std::string many_tasks(int count) {
    std::string text = "[";
    for (int i = 0; i < count; ++i) {
        if (i > 0) text += ", ";
        text +=
            R"({"act": ["关机", {}], "fac": ["倒计时", {"trigger": "date", "run_date": "2099-01-01 )" +
            std::to_string(10 + i / 3600 % 14) + ":" + std::to_string(10 + i / 60 % 50) + ":" +
            std::to_string(10 + i % 50) + R"("}], "name": "t)" + std::to_string(i) +
            R"(", "is_enable": true})";
    }
    return text + "]";
}

void start_up(benchmark::State& state, const std::string& tasks) {
    QTemporaryDir folder;
    QDir::setCurrent(folder.path());
    QFile file("config.json");
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(tasks.data(), static_cast<qint64>(tasks.size())) < 0) {
        state.SkipWithError("cannot write config.json");
        return;
    }
    file.close();
    for (auto _ : state) {
        auto window = std::make_unique<morvane::MainWindow>();
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get())) state.SkipWithError("window not shown");
        state.PauseTiming();
        window.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_MB"] = static_cast<double>(usage.ru_maxrss) / 1024;
    QDir::setCurrent(QDir::tempPath());
}

void editor_start_up_five_tasks(benchmark::State& state) { start_up(state, five_tasks); }
BENCHMARK(editor_start_up_five_tasks)->Unit(benchmark::kMillisecond);

void editor_start_up_many_tasks(benchmark::State& state) {
    start_up(state, many_tasks(static_cast<int>(state.range(0))));
}
// One round each: before the editor bounded its rows, 100,000 took minutes.
BENCHMARK(editor_start_up_many_tasks)
    ->Arg(1000)
    ->Arg(100000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    benchmark::Initialize(&argc, argv);
    QApplication app(argc, argv);
    // A file of more records than rows says so in a box, which waits for
    // nobody here.
    morvane::MessageBox::answer_in_advance(true);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
