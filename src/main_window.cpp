#include "main_window.h"

#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include "qt/base_qt.h"
#include "qt/fac_qt.h"

namespace morvane {

MainWindow::MainWindow(QWidget* parent, Clock* clock)
    : QWidget(parent),
      own_clock(clock ? nullptr : std::make_unique<SystemClock>()),
      clock(clock ? *clock : *own_clock) {
    resize(size_shadow[0], size_shadow[1]);
    setWindowTitle("Morvane");
    ui_tab_act();
    ui_tab_fac();
    ui_btn();
    entry.recovery();

    // What the rows show depends on the time, so it is looked at again every
    // second.
    auto* every_second = new QTimer(this);
    connect(every_second, &QTimer::timeout, this, [this] { entry.refresh_next_moments(); });
    every_second->start(1000);
}

void MainWindow::ui_tab_act() {
    auto* tabs = BaseQt::make<QTabWidget>(this, "ta1");
    tabs->setGeometry(0, 0, 1000, 300);
    const char* const pages[][2] = {
        {"ta1", "关机"}, {"ta2", "重启"},   {"ta3", "睡眠"},
        {"ta4", "休眠"}, {"ta5", "局域网"}, {"ta6", "自定义"},
    };
    for (const auto& [name, title] : pages) BaseQt::add_tab(tabs, new QWidget, title, name);
}

void MainWindow::ui_tab_fac() {
    auto* tabs = BaseQt::make<QTabWidget>(this, "ta2");
    tabs->setGeometry(0, 300, 1000, 460);
    const char* const pages[][2] = {{"ta1", "倒计时"}, {"ta2", "定时"}, {"ta3", "自定义"}};
    for (const auto& [name, title] : pages) BaseQt::add_tab(tabs, new QWidget, title, name);
    BaseQt::set_value(BaseQt::child(tabs, "ta1"), "time", 0);
    ui_tab_fac_1(this, validators, clock);
    ui_tab_fac_2(this, validators);
}

void MainWindow::ui_btn() {
    auto* add = new QPushButton("添加", this);
    add->setGeometry(700, 760, 150, 40);
    connect(add, &QPushButton::clicked, this, [this] { entry.add_entry(); });
    auto* save = new QPushButton("保存", this);
    save->setGeometry(850, 760, 150, 40);
    connect(save, &QPushButton::clicked, this, [this] { entry.save(); });
}

}  // namespace morvane
