#pragma once

#include <QRect>
#include <QWidget>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "backend/runner/clock.h"
#include "backend/runner/runner_status.h"
#include "common/validators.h"
#include "qt/entry_qt.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace morvane {

class CountdownPage;
class TimedPage;

// The editor's one window: action tabs above, trigger tabs below, the Add and
// Save buttons with the runner's status line beside them, and one row per
// task under them. Fixed pixel geometry, no layout manager inside. Where the
// whole does not fit the screen, a compact layout: the action tabs shrink to
// their tab bar and one line, and the rows scroll in a list of their own
// under the form and the buttons, which stay in sight.
class MainWindow : public QWidget {
  public:
    // The window reads the time from `clock`, the same kind of clock the
    // runner's scheduler reads; the system's wall clock when none is given.
    explicit MainWindow(QWidget* parent = nullptr, Clock* clock = nullptr);

    // Where the window may lie: its screen's available geometry (without
    // task bars). Tests put a screen of their own in its place.
    using ScreenSpace = QRect (*)(const QWidget* window);
    static ScreenSpace screen_space;
    // The running runners, found by the runner's own name rule. Tests put
    // their own lookup in its place.
    using RunnerLookup = std::vector<RunningProcess> (*)(const std::string& image_name);
    static RunnerLookup find_runner;
    // The folder a running runner serves. Tests put their own in its place.
    using RunnerFolder = std::optional<std::string> (*)(platform::ProcessId pid);
    static RunnerFolder runner_folder;
    // Whether a process found running still runs. Tests put their own in its
    // place.
    using RunnerAlive = bool (*)(platform::ProcessId pid);
    static RunnerAlive runner_alive;

    // [width, height] of the canvas; it ends under the last task row.
    std::array<int, 2> size_shadow = {1000, Entry::row_y(0)};

    // Resizes the canvas to size_shadow and the window to it where that fits
    // the screen; the compact layout where it does not.
    void fit_to_screen();
    bool compact() const { return is_compact; }

    // Every second: looks again at the runner when its status file changed
    // or a runner seen has ended, and relabels the rows when a moment shown
    // has passed.
    void refresh();

  private:
    std::unique_ptr<Clock> own_clock;

  public:
    Clock& clock;
    // The rows lie on the canvas; the form, the buttons and the status line
    // on `form`, which lies on the canvas too in the full layout.
    QWidget* canvas = new QWidget;
    QWidget* form = new QWidget(canvas);
    // The list says where its rows end; the window grows or shrinks to that.
    Entry entry{this, canvas, clock, [this](int rows_end) { rows_ended(rows_end); }};

  protected:
    void showEvent(QShowEvent* event) override;
    // Asks 保存 / 不保存 / 取消 while there are unsaved changes.
    void closeEvent(QCloseEvent* event) override;

  private:
    void ui_tab_act();
    void ui_tab_fac();
    void ui_btn();
    void ui_status();
    void refresh_status();
    // "下一次：关机 23:30:00（还有 2 小时 5 分）；" for the next action a
    // runner of this folder carries out; empty when none is known.
    QString next_action_text();
    // Reads the status file and looks for runners again, when needed; true
    // when it did.
    bool look_at_runner();
    void rows_ended(int rows_end);
    void show_unsaved();
    // Places the form's parts for the full or the compact layout.
    void lay_out_form(bool compact);

    bool is_compact = false;
    // The next action's text as last made: for which action, made when,
    // and shown until when.
    struct NextShown {
        std::optional<Entry::NextAction> action;
        std::time_t since = 0;
        std::time_t until = 0;
        QString text;
    } next_shown;
    bool unsaved_shown = false;
    // What the last look found, and the status file's size and time then.
    bool looked = false;
    std::optional<std::pair<std::uintmax_t, std::int64_t>> status_stamp;
    std::optional<RunnerStatus> status_seen;
    std::vector<RunningProcess> runners_seen;
    QVBoxLayout* layout = nullptr;
    QPushButton* add_button = nullptr;
    QPushButton* save_button = nullptr;
    QScrollArea* scroll = nullptr;
    QLabel* status_line = nullptr;
    CountdownPage* countdown = nullptr;
    TimedPage* timed = nullptr;
    const Validators validators{this};
};

}  // namespace morvane
