#pragma once

#include <QWidget>
#include <array>
#include <memory>

#include "backend/scheduler.h"
#include "common/validators.h"
#include "qt/entry_qt.h"

namespace morvane {

// The editor's one window: action tabs above, trigger tabs below, the Add and
// Save buttons, and one row per task under them. Fixed pixel geometry, no
// layout manager.
class MainWindow : public QWidget {
  public:
    // The window reads the time from `clock`, the same kind of clock the
    // runner's scheduler reads; the system's wall clock when none is given.
    explicit MainWindow(QWidget* parent = nullptr, Clock* clock = nullptr);

    // [width, height]; the window is resized to it after every change. Each
    // task row adds 50 to the height.
    std::array<int, 2> size_shadow = {1000, 800};

  private:
    std::unique_ptr<Clock> own_clock;

  public:
    Clock& clock;
    Entry entry{this};

  private:
    void ui_tab_act();
    void ui_tab_fac();
    void ui_btn();

    const Validators validators{this};
};

}  // namespace morvane
