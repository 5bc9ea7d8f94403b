// The editor's start-up with five stored tasks, from constructing the main
// window (which reads the task file into rows) until the window is shown,
// offscreen. The application object and Qt's font database exist already, as
// they do by the time a real start reaches the window.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "main_window.h"

namespace {

const char five_tasks[] =
    R"([{"act": ["关机", {}], "fac": ["倒计时", {"trigger": "date", "run_date": "2099-01-01 08:00:00"}], "name": "一", "is_enable": true}, )"
    R"({"act": ["重启", {}], "fac": ["定时", {"trigger": "cron", "hour": 23, "minute": 30}], "name": "二", "is_enable": true}, )"
    R"({"act": ["关机", {}], "fac": ["定时", {"trigger": "cron", "day_of_week": 4, "hour": 18}], "name": "三", "is_enable": false}, )"
    R"({"act": ["重启", {}], "fac": ["倒计时", {"trigger": "date", "run_date": "2001-01-01 08:00:00"}], "name": "四", "is_enable": true}, )"
    R"({"act": ["关机", {}], "fac": ["定时", {"trigger": "cron", "month": 2, "day": 30}], "name": "五", "is_enable": true}])";

void editor_start_up_five_tasks(benchmark::State& state) {
    QTemporaryDir folder;
    QDir::setCurrent(folder.path());
    QFile file("config.json");
    if (!file.open(QIODevice::WriteOnly) || file.write(five_tasks) < 0) {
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
    QDir::setCurrent(QDir::tempPath());
}
BENCHMARK(editor_start_up_five_tasks)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    benchmark::Initialize(&argc, argv);
    QApplication app(argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
