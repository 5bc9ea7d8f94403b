#include "main_window.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>

#include "backend/notice_status.h"
#include "core/date_time.h"
#include "core/whole_file.h"
#include "qt/base_qt.h"
#include "qt/fac_qt.h"

namespace morvane {
namespace {

QRect available_geometry(const QWidget* window) {
    const QScreen* screen = window->screen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1 << 16, 1 << 16);
}

// The status file only mirrors the runner's standard error, so a file that
// cannot be read, or one planted in its place (a FIFO would hold the window
// at every look), is no status.
std::optional<RunnerStatus> read_status_file() {
    constexpr std::uintmax_t most_status_bytes = 16 * 1024 * 1024;
    try {
        return parse_runner_status(read_whole_file(runner_status_path, most_status_bytes));
    } catch (const file_io::Error&) {
        return std::nullopt;
    }
}

QString joined(const std::vector<std::string>& lines) {
    QStringList list;
    for (const std::string& line : lines) list << QString::fromStdString(line);
    return list.join("；");
}

}  // namespace

MainWindow::ScreenSpace MainWindow::screen_space = available_geometry;
MainWindow::RunnerLookup MainWindow::find_runner = find_processes;

MainWindow::MainWindow(QWidget* parent, Clock* clock)
    : QWidget(parent),
      own_clock(clock ? nullptr : std::make_unique<SystemClock>()),
      clock(clock ? *clock : *own_clock) {
    scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(canvas);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
    fit_to_screen();
    setWindowTitle("Morvane");
    ui_tab_act();
    ui_tab_fac();
    ui_btn();
    ui_status();
    entry.recovery();

    // What the window shows depends on the time and on the runner, so it is
    // looked at again every second.
    auto* every_second = new QTimer(this);
    connect(every_second, &QTimer::timeout, this, [this] { refresh(); });
    every_second->start(1000);
}

void MainWindow::fit_to_screen() {
    canvas->setFixedSize(size_shadow[0], size_shadow[1]);
    const QRect space = screen_space(this);
    // The title bar and borders, once a window manager has framed the window.
    const QSize frame = isVisible()
                            ? (frameGeometry().size() - geometry().size()).expandedTo(QSize(0, 0))
                            : QSize(0, 0);
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll);
    int height = std::min(size_shadow[1], space.height() - frame.height());
    int width = size_shadow[0] + (height < size_shadow[1] ? bar : 0);
    width = std::min(width, space.width() - frame.width());
    setMaximumSize(size_shadow[0] + bar, size_shadow[1]);
    resize(width, height);
    if (isVisible() && frameGeometry().bottom() > space.bottom())
        move(x(), std::max(space.top(), space.bottom() - frameGeometry().height()));
}

// Only a shown window has a frame; a window manager may add it later still,
// but then the window it frames is the one fitted here.
void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    fit_to_screen();
}

void MainWindow::refresh() {
    refresh_status();
    entry.refresh_next_moments();
}

void MainWindow::ui_tab_act() {
    auto* tabs = BaseQt::make_on<QTabWidget>(this, canvas, "ta1");
    tabs->setGeometry(0, 0, 1000, 300);
    const char* const pages[][2] = {
        {"ta1", "关机"}, {"ta2", "重启"},   {"ta3", "睡眠"},
        {"ta4", "休眠"}, {"ta5", "局域网"}, {"ta6", "自定义"},
    };
    for (const auto& [name, title] : pages) BaseQt::add_tab(tabs, new QWidget, title, name);
}

void MainWindow::ui_tab_fac() {
    auto* tabs = BaseQt::make_on<QTabWidget>(this, canvas, "ta2");
    tabs->setGeometry(0, 300, 1000, 460);
    const char* const pages[][2] = {{"ta1", "倒计时"}, {"ta2", "定时"}, {"ta3", "自定义"}};
    for (const auto& [name, title] : pages) BaseQt::add_tab(tabs, new QWidget, title, name);
    BaseQt::set_value(BaseQt::child(tabs, "ta1"), "time", 0);
    ui_tab_fac_1(this, validators, clock);
    ui_tab_fac_2(this, validators);
}

void MainWindow::ui_btn() {
    auto* add = new QPushButton("添加", canvas);
    add->setGeometry(700, 760, 150, 40);
    connect(add, &QPushButton::clicked, this, [this] { entry.add_entry(); });
    auto* save = new QPushButton("保存", canvas);
    save->setGeometry(850, 760, 150, 40);
    connect(save, &QPushButton::clicked, this, [this] { entry.save(); });

    // Add is the default button: Enter in any field of the form adds the
    // task. Outside a dialog Qt leaves that to the window.
    add->setDefault(true);
    for (auto* field : BaseQt::child(this, "ta2")->findChildren<QLineEdit*>())
        connect(field, &QLineEdit::returnPressed, this, [this] { entry.add_entry(); });
}

void MainWindow::ui_status() {
    status_line = BaseQt::make_on<QLabel>(this, canvas, "la1");
    status_line->setGeometry(0, 760, 700, 40);
    status_line->setContentsMargins(8, 0, 8, 0);
    refresh_status();
}

// The runner that matters is the one the status file speaks of; any other
// runner found (a moment after a Save, the next one is starting) is told by
// its start alone.
void MainWindow::refresh_status() {
    const std::vector<RunningProcess> runners =
        find_runner(platform::image_name(platform::start_runner_command().program));
    const std::optional<RunnerStatus> status = read_status_file();
    QString text;
    QString details;
    if (runners.empty()) {
        text = "执行程序未运行：已保存的任务不会执行";
        if (status && !status->problems().empty())
            details = "上次启动：" + joined(status->problems());
    } else {
        auto runner = std::max_element(
            runners.begin(), runners.end(), [&](const RunningProcess& a, const RunningProcess& b) {
                const bool a_known = status && a.pid == status->pid;
                const bool b_known = status && b.pid == status->pid;
                return a_known != b_known ? b_known : a.started < b.started;
            });
        const bool described = status && runner->pid == status->pid;
        text = "执行程序运行中（自 " + local_text(described ? status->started : runner->started) +
               " 起）";
        if (described && !status->problems().empty()) details = joined(status->problems());
        // The latest answer to a warning comes first: it tells what becomes
        // of the next action.
        if (described)
            if (const auto answer = latest_answer(status->lines))
                details = QString::fromStdString(*answer) +
                          (details.isEmpty() ? QString() : "；" + details);
    }
    if (!details.isEmpty()) text += "；" + details;
    status_line->setStyleSheet(runners.empty() ? "color: red;" : "");
    status_line->setText(status_line->fontMetrics().elidedText(
        text, Qt::ElideRight, status_line->contentsRect().width()));
    status_line->setToolTip(text);
}

}  // namespace morvane
