#include "main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <filesystem>

#include "backend/platform/autostart.h"
#include "core/date_time.h"
#include "core/whole_file.h"
#include "qt/act_qt.h"
#include "qt/base_qt.h"
#include "qt/condition_page.h"
#include "qt/countdown_page.h"
#include "qt/local_text.h"
#include "qt/message_box.h"
#include "qt/timed_page.h"
#include "qt/window_layout.h"
#include "script/messages.h"
#include "script/runner_lines.h"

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
    try {
        return parse_runner_status(read_whole_file(runner_status_path, most_status_bytes));
    } catch (const file_io::Error&) {
        return std::nullopt;
    }
}

// The text in as many lines as the label's height holds, cut with "…"
// where even they do not hold it all; measured by the label itself, as it
// lays its text out.
void show_in_lines(QLabel* label, const QString& text) {
    auto fits = [&](const QString& shown) {
        label->setText(shown);
        return label->heightForWidth(label->width()) <= label->height();
    };
    if (fits(text)) return;
    int shortest = 0;
    int longest = text.size();
    while (shortest < longest) {
        const int mid = (shortest + longest + 1) / 2;
        if (fits(text.left(mid) + "…"))
            shortest = mid;
        else
            longest = mid - 1;
    }
    label->setText(text.left(shortest) + "…");
}

// The status line in the window's font where it holds the text, else in a
// smaller one (down to two thirds) that holds two lines of it, and cut
// only where even that does not.
void show_status_text(QLabel* label, const QString& text) {
    // A label's own font, which on Windows is not its parent's.
    const QFont usual = QApplication::font(label);
    label->setFont(usual);
    label->setText(text);
    const bool in_points = usual.pointSizeF() > 0;
    const qreal size = in_points ? usual.pointSizeF() : usual.pixelSize();
    QFont font = usual;
    for (qreal smaller = size; label->heightForWidth(label->width()) > label->height() &&
                               smaller - 0.5 >= size * 2 / 3;) {
        smaller -= 0.5;
        if (in_points)
            font.setPointSizeF(smaller);
        else
            font.setPixelSize(static_cast<int>(smaller));
        label->setFont(font);
    }
    show_in_lines(label, text);
}

QString joined(const std::vector<StatusLine>& lines) {
    QStringList list;
    for (const StatusLine& line : lines) list << QString::fromStdString(chinese_status_line(line));
    return list.join("；");
}

}  // namespace

MainWindow::ScreenSpace MainWindow::screen_space = available_geometry;
MainWindow::RunnerLookup MainWindow::find_runner = find_processes;
MainWindow::RunnerFolder MainWindow::runner_folder = platform::process_folder;
MainWindow::RunnerAlive MainWindow::runner_alive = platform::process_running;

MainWindow::MainWindow(QWidget* parent, Clock* clock)
    : QWidget(parent),
      own_clock(clock ? nullptr : std::make_unique<SystemClock>()),
      clock(clock ? *clock : *own_clock) {
    scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(canvas);
    form->setGeometry(0, 0, window_layout::width, Entry::first_row_y);
    layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(scroll);
    setWindowTitle("Morvane");
    ui_tab_act();
    ui_tab_fac();
    ui_btn();
    ui_status();
    fit_to_screen();
    entry.changed = [this] { show_unsaved(); };
    entry.recovery();

    // What the window shows depends on the time and on the runner, so it is
    // looked at again every second.
    auto* every_second = new QTimer(this);
    connect(every_second, &QTimer::timeout, this, [this] { refresh(); });
    every_second->start(1000);
}

void MainWindow::fit_to_screen() {
    const QRect space = screen_space(this);
    // The title bar and borders, once a window manager has framed the window.
    const QSize frame = isVisible()
                            ? (frameGeometry().size() - geometry().size()).expandedTo(QSize(0, 0))
                            : QSize(0, 0);
    const QSize room = space.size() - frame;
    const bool compact_now = size_shadow[0] > room.width() || size_shadow[1] > room.height();
    if (compact_now != is_compact || !form->parentWidget()) {
        is_compact = compact_now;
        // The form leaves the canvas for a place of its own above the rows.
        if (is_compact) {
            layout->insertWidget(0, form);
        } else {
            layout->removeWidget(form);
            form->setParent(canvas);
            form->move(0, 0);
        }
        form->show();
        lay_out_form(is_compact);
        entry.set_rows_top(is_compact ? 0 : Entry::first_row_y);
    }
    const int rows_height = size_shadow[1] - Entry::first_row_y;
    if (!is_compact) {
        canvas->setFixedSize(size_shadow[0], size_shadow[1]);
        setMaximumSize(size_shadow[0], size_shadow[1]);
        resize(size_shadow[0], size_shadow[1]);
    } else {
        canvas->setFixedSize(size_shadow[0], rows_height);
        const int height = std::min(form->height() + rows_height, room.height());
        const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll);
        const int width = size_shadow[0] + (form->height() + rows_height > height ? bar : 0);
        setMaximumSize(size_shadow[0] + bar, form->height() + rows_height);
        resize(std::min(width, room.width()), height);
    }
    if (isVisible() && frameGeometry().bottom() > space.bottom())
        move(x(), std::max(space.top(), space.bottom() - frameGeometry().height()));
}

void MainWindow::lay_out_form(bool compact) {
    auto* actions = BaseQt::child_as<QTabWidget>(this, "ta1");
    // The action pages keep their tab bar and their text, whole: the line
    // that says whether this machine can sleep is read before Add.
    int text_height = 0;
    for (int i = 0; i < actions->count(); ++i)
        if (auto* text = actions->widget(i)->findChild<QLabel*>())
            text_height = std::max(text_height, text->heightForWidth(text->width()));
    const int actions_height = compact ? actions->tabBar()->sizeHint().height() + 28 + text_height
                                       : window_layout::actions_height;
    actions->setGeometry(0, 0, window_layout::width, actions_height);
    BaseQt::child(this, "ta2")
        ->setGeometry(0, actions_height, window_layout::width, window_layout::triggers_height);
    const int buttons_y = actions_height + window_layout::triggers_height;
    add_button->setGeometry(window_layout::add_x, buttons_y, window_layout::button_width,
                            window_layout::button_height);
    save_button->setGeometry(window_layout::save_x, buttons_y, window_layout::button_width,
                             window_layout::button_height);
    status_line->setGeometry(0, buttons_y, window_layout::add_x, window_layout::button_height);
    form->setFixedSize(window_layout::width,
                       compact ? buttons_y + window_layout::button_height : Entry::first_row_y);
}

void MainWindow::rows_ended(int rows_end) {
    const bool grew = rows_end > size_shadow[1];
    size_shadow[1] = rows_end;
    fit_to_screen();
    // A new row is brought into sight, so that Add is seen to add.
    if (grew && !entry.entry_list.empty())
        scroll->ensureWidgetVisible(entry.entry_list.back(), 0, 0);
}

void MainWindow::show_unsaved() {
    unsaved_shown = entry.unsaved();
    setWindowTitle(unsaved_shown ? "Morvane *" : "Morvane");
    refresh_status();
}

namespace {

// The status file's size and modification time; none when it is missing.
std::optional<std::pair<std::uintmax_t, std::int64_t>> status_file_stamp() {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(runner_status_path, error);
    if (error) return std::nullopt;
    const auto written = std::filesystem::last_write_time(runner_status_path, error);
    if (error) return std::nullopt;
    return std::make_pair(size, static_cast<std::int64_t>(written.time_since_epoch().count()));
}

}  // namespace

// Scanning every process is what costs: it is done again only when the
// status file changes (a runner started, here or by another editor of this
// folder) or a runner seen has ended (another one may have ended it).
bool MainWindow::look_at_runner() {
    const auto stamp = status_file_stamp();
    bool again = !looked || stamp != status_stamp;
    for (const RunningProcess& runner : runners_seen)
        if (!runner_alive(runner.pid)) again = true;
    if (!again) return false;
    looked = true;
    status_stamp = stamp;
    status_seen = read_status_file();
    runners_seen = find_runner(platform::image_name(platform::start_runner_command().program));
    return true;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!entry.unsaved()) return QWidget::closeEvent(event);
    const int chosen = MessageBox::choose(this, "未保存的修改",
                                          "有未保存的修改：不保存，执行程序仍按上次保存的任务执行。"
                                          "\n关闭前保存吗？",
                                          {"保存", "不保存", "取消"});
    if (chosen == 0) entry.save();
    // A Save refused or failed keeps the window open with the edits.
    if (chosen == 2 || (chosen == 0 && entry.unsaved()))
        event->ignore();
    else
        QWidget::closeEvent(event);
}

// Only a shown window has a frame; a window manager may add it later still,
// but then the window it frames is the one fitted here.
void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    fit_to_screen();
}

void MainWindow::refresh() {
    refresh_status();
    if (entry.relabel_at && std::chrono::system_clock::to_time_t(clock.now()) >= *entry.relabel_at)
        entry.refresh_next_moments();
    countdown->cd_show_expired(std::chrono::system_clock::to_time_t(clock.now()));
    timed->keep_preview_current(std::chrono::system_clock::to_time_t(clock.now()));
}

void MainWindow::ui_tab_act() {
    auto* tabs = BaseQt::make_on<QTabWidget>(this, form, "ta1");
    tabs->setGeometry(0, 0, window_layout::width, window_layout::actions_height);
    const std::vector<ActTab> pages = act_tabs();
    for (size_t i = 0; i < pages.size(); ++i)
        BaseQt::add_tab(tabs, act_page(pages[i]), pages[i].title, QString("ta%1").arg(i + 1));
}

void MainWindow::ui_tab_fac() {
    auto* tabs = BaseQt::make_on<QTabWidget>(this, form, "ta2");
    tabs->setGeometry(0, window_layout::actions_height, window_layout::width,
                      window_layout::triggers_height);
    // A page that gives a trigger's parameters is carried out once fac_map
    // names its path.
    countdown = new CountdownPage(validators, clock);
    BaseQt::add_tab(tabs, countdown, "倒计时", "ta1");
    timed = new TimedPage(validators, clock);
    BaseQt::add_tab(tabs, timed, "定时", "ta2");
    BaseQt::add_tab(tabs, new ConditionPage, "自定义", "ta3");
}

void MainWindow::ui_btn() {
    auto* add = add_button = new QPushButton("添加", form);
    add->setGeometry(window_layout::add_x, window_layout::buttons_y, window_layout::button_width,
                     window_layout::button_height);
    connect(add, &QPushButton::clicked, this, [this] { entry.add_entry(); });
    auto* save = save_button = new QPushButton("保存", form);
    save->setGeometry(window_layout::save_x, window_layout::buttons_y, window_layout::button_width,
                      window_layout::button_height);
    connect(save, &QPushButton::clicked, this, [this] { entry.save(); });

    // Add is the default button: Enter in any field of the form adds the
    // task. Outside a dialog Qt leaves that to the window.
    add->setDefault(true);
    for (auto* field : BaseQt::child(this, "ta2")->findChildren<QLineEdit*>())
        connect(field, &QLineEdit::returnPressed, this, [this] { entry.add_entry(); });

    // A keyboard user starts in the countdown's first field, the form that
    // opens; Tab leads through its four fields, then (past the hidden pages)
    // to 添加 and 保存, as the widgets were made.
    QWidget* countdown = BaseQt::resolve(this, {"ta2", "ta1"}).widget;
    BaseQt::child(countdown, "te1")->setFocus();
}

void MainWindow::ui_status() {
    status_line = BaseQt::make_on<QLabel>(this, form, "la1");
    status_line->setGeometry(0, window_layout::buttons_y, window_layout::add_x,
                             window_layout::button_height);
    status_line->setContentsMargins(8, 0, 8, 0);
    // A long line goes on in a second one rather than being cut.
    status_line->setWordWrap(true);
    refresh_status();
}

// The runner that matters is the one the status file speaks of; any other
// runner found (a moment after a Save, the next one is starting) is told by
// its start alone.
void MainWindow::refresh_status() {
    look_at_runner();
    const std::vector<RunningProcess>& runners = runners_seen;
    const std::optional<RunnerStatus>& status = status_seen;
    QString text;
    QString details;
    // The rows take their moments from a runner of this folder only.
    RunnerSeen seen = RunnerSeen::none;
    std::map<std::size_t, TaskReport> reports;
    bool cannot_wake = false;
    std::vector<StatusLine> date_runs;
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
        bool described = status && runner->pid == status->pid;
        text = "执行程序运行中（自 " + local_text(described ? status->started : runner->started) +
               " 起）";
        // Runners end each other whatever folder they serve: one started
        // from another folder carries out that folder's tasks, not these.
        const std::optional<std::string> folder = runner_folder(runner->pid);
        std::error_code error;
        seen = RunnerSeen::this_folder;
        if (folder &&
            !std::filesystem::equivalent(*folder, std::filesystem::current_path(error), error)) {
            described = false;
            seen = RunnerSeen::other_folder;
            text = "执行程序运行中，但执行的是另一个文件夹的任务：" +
                   QString::fromStdString(*folder) + "；在此保存后，它将改为执行本文件夹的任务";
        } else if (described) {
            if (runner_has_no_tasks(status->lines)) text = "执行程序运行中，没有任务";
            const std::optional<std::time_t> hold = logon_hold_until(status->lines);
            if (hold && *hold > std::chrono::system_clock::to_time_t(clock.now()))
                text += "；登录后暂缓：" +
                        QString::fromStdString(format_date_time(to_local(*hold)).substr(11)) +
                        " 前不执行";
            if (runner_keeps_awake(status->lines)) text += "；保持唤醒：有任务在等待";
            if (!status->problems().empty()) details = joined(status->problems());
            // The latest answer to a warning comes first: it tells what
            // becomes of the next action.
            if (const auto answer = latest_answer(status->lines))
                details = QString::fromStdString(*answer) +
                          (details.isEmpty() ? QString() : "；" + details);
        }
        if (described) {
            reports = runner_task_reports(status->lines);
            cannot_wake = runner_cannot_wake(status->lines);
            date_runs = runner_date_runs(status->lines);
        }
    }
    const bool notes_changed =
        cannot_wake != entry.runner_cannot_wake || date_runs != entry.runner_date_runs;
    entry.runner_cannot_wake = cannot_wake;
    entry.runner_date_runs = std::move(date_runs);
    if (!entry.take_runner_report(seen, std::move(reports)) && notes_changed)
        entry.refresh_next_moments();
    if (!details.isEmpty()) text += "；" + details;
    if (platform::start_at_logon_turned_off()) text += "；登录时启动已被用户关闭";
    if (const std::optional<std::string> note = entry.not_shown_note())
        text = QString::fromStdString(*note) + "；" + text;
    if (unsaved_shown) text = "有未保存的修改；" + text;
    text = next_action_text() + text;
    // Setting a style sheet polishes the label again: only when it changes.
    const QString style = runners.empty() ? "color: red;" : "";
    if (status_line->styleSheet() != style) status_line->setStyleSheet(style);
    if (status_line->toolTip() == text) return;
    show_status_text(status_line, text);
    status_line->setToolTip(text);
}

// Computed again only when the action or the time left as shown changes:
// a text in minutes at most once a minute.
QString MainWindow::next_action_text() {
    const std::time_t now = std::chrono::system_clock::to_time_t(clock.now());
    if (!(entry.next_action == next_shown.action) || now >= next_shown.until ||
        now < next_shown.since) {
        next_shown = {entry.next_action, now, now, QString()};
        if (const auto& next = entry.next_action; next && next->at > now) {
            const TimeLeft left = time_left(next->at, now);
            next_shown.until = left.until;
            next_shown.text = QString::fromStdString("下一次：" + next->action + " " +
                                                     moment_words(next->at, now) + "（还有 " +
                                                     left.text + "）；");
        }
    }
    return next_shown.text;
}

}  // namespace morvane
