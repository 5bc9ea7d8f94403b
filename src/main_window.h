#pragma once

#include <QRect>
#include <QWidget>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "backend/clock.h"
#include "backend/runner_status.h"
#include "common/validators.h"
#include "qt/entry_qt.h"

class QLabel;
class QScrollArea;

namespace morvane {

// The editor's one window: action tabs above, trigger tabs below, the Add and
// Save buttons with the runner's status line beside them, and one row per
// task under them. Fixed pixel geometry on a canvas, no layout manager; the
// canvas scrolls when the screen is shorter than it.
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

    // [width, height] of the canvas; it ends under the last task row.
    std::array<int, 2> size_shadow = {1000, Entry::row_y(0)};

    // Resizes the canvas to size_shadow and the window to as much of it as
    // the screen holds: all of it on a tall screen.
    void fit_to_screen();

    // Looks again at the runner and at the rows' moments; every second.
    void refresh();

  private:
    std::unique_ptr<Clock> own_clock;

  public:
    Clock& clock;
    // Everything the window shows lies on the canvas.
    QWidget* canvas = new QWidget;
    // The list says where its rows end; the window grows or shrinks to that.
    Entry entry{this, canvas, clock, [this](int rows_end) {
                    size_shadow[1] = rows_end;
                    fit_to_screen();
                }};

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void ui_tab_act();
    void ui_tab_fac();
    void ui_btn();
    void ui_status();
    void refresh_status();

    QScrollArea* scroll = nullptr;
    QLabel* status_line = nullptr;
    const Validators validators{this};
};

}  // namespace morvane
