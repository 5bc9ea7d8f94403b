#pragma once

#include <QString>
#include <QStringList>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/status_line.h"
#include "core/task_file.h"
#include "mapping/mapping.h"
#include "qt/window_layout.h"
#include "save/task_file_guard.h"
#include "script/row_report.h"
#include "script/script.h"

class QTimer;
class QWidget;

namespace morvane {

class Clock;
class TriggerPage;

// The editor's task list: one row per task under the buttons of the main
// window, each with its record. Rows change only here; the task file only
// through the list, which reads it at start-up and hands its records to
// save_tasks on Save.
class Entry {
  public:
    // `base` is the window whose registered names lead to the form; the rows
    // lie on `canvas` and the list reads the time from `clock`. Whenever the
    // number of rows changes, `fit_rows` is told the y just under the last
    // row, and the window sizes itself to that.
    Entry(QWidget* base, QWidget* canvas, Clock& clock, std::function<void(int rows_end)> fit_rows);

    // A row is a few widgets, and a window of many thousands of them takes
    // minutes to build: a task file of more records shows the first ones
    // only, and the rest are kept, unseen and unchanged, for Save.
    static constexpr size_t most_rows_shown = 1000;

    // Rows start directly under the Add and Save buttons.
    static constexpr int first_row_y = window_layout::first_row_y;
    static constexpr int row_height = window_layout::row_height;
    // Where row k (from 0) lies: the one rule for adding, deleting and the
    // window's height.
    static int row_y(size_t k);
    // Where the rows start on their parent: first_row_y in the full layout;
    // the compact one gives them a list of their own.
    void set_rows_top(int top);

    // The selected action and trigger tabs and the trigger page's parameters
    // as the "act" and "fac" members of a new task record, or one message. The limit
    // of five tasks lives here only, so a task file may bring more.
    Result<Json> check() const;

    void build_entry(TaskRecord conf, bool from_file = false);
    // Without a record: the Add button, through check. With one: a stored
    // task, always added.
    void add_entry(std::optional<TaskRecord> from_file = std::nullopt);
    void del_entry(QWidget* row);
    // The window's Save: the rows' records through save_tasks.
    void save();
    void recovery();

    // What each row's task will really do as of the window's clock: "已停用"
    // for a row whose tick box is off, that nothing runs without a runner,
    // what the runner reported of it (row_report), or its next moment.
    // Computed once, and again when a row or the runner's report changes or
    // the first text shown changes by time alone (relabel_at).
    // Until Save a changed row shows what the runner does with the task as
    // last saved, and a mark that it is not saved.
    void refresh_next_moments();

    // The records of the task file after the rows shown, in file order, as
    // they were read: Save writes them after the rows, unchanged.
    const std::vector<TaskRecord>& records_not_shown() const { return not_shown; }
    // What the window says of them: none when every record is a row.
    std::optional<std::string> not_shown_note() const;

    // The row's record as Save would write it: its name (the default name
    // when emptied) and its tick box.
    TaskRecord record_of(QWidget* row) const;
    // Whether the row differs from the task as last saved or read: a new
    // row always does.
    bool row_changed(QWidget* row) const;
    // Whether anything shown differs from the task file as last saved or
    // read, a deleted row included.
    bool unsaved() const;
    // Told whenever unsaved() may have changed.
    std::function<void()> changed = [] {};
    // Whose runner runs, and what the status file of this folder's runner
    // says of each task by its place in the task file (empty for any
    // other); the rows are told again when either changes, and then only:
    // true when they were.
    bool take_runner_report(RunnerSeen seen, std::map<std::size_t, TaskReport> reports);
    RunnerSeen runner_seen = RunnerSeen::none;
    std::map<std::size_t, TaskReport> runner_reports;
    // The next action of a task this folder's runner carries out, as the rows
    // show it: when and which action (关机); none when none is known ahead.
    struct NextAction {
        std::time_t at;
        std::string action;
        friend bool operator==(const NextAction& a, const NextAction& b) {
            return a.at == b.at && a.action == b.action;
        }
    };
    std::optional<NextAction> next_action;
    // Whether the running runner said it cannot wake the machine from sleep.
    bool runner_cannot_wake = false;
    // The date tasks the running runner has run (task_date_ran lines).
    std::vector<StatusLine> runner_date_runs;
    // When the first label changes by time alone: the earliest moment shown
    // that lies ahead. A single-shot timer relabels then; none: never.
    std::optional<std::time_t> relabel_at;

    QWidget* base;
    std::vector<QWidget*> entry_list;
    int length = 0;

  private:
    // Adds "睡眠中不会唤醒" to the rows of the shutdown and restart tasks.
    void note_no_wake();
    QWidget* canvas;
    QTimer* relabel;
    int rows_top = first_row_y;
    int row_top(size_t k) const { return rows_top + row_height * static_cast<int>(k); }
    // When each condition task was first seen met: its warning counts down
    // from then.
    std::map<std::size_t, std::time_t> met_seen;
    Clock& clock;
    std::function<void(int rows_end)> fit_rows;

    struct ActFac {
        QStringList act_source;
        QStringList fac_source;
    };
    Result<ActFac> _get_act_fac(const QString& act_name, const QString& fac_name) const;
    // The parameters of one side: those of the page the value source leads
    // to, or an empty object for a tab that takes no input.
    Result<Json> _check(const QStringList& value_source, const QString& name) const;

    std::time_t now() const;
    // The page of the trigger tab shown, when it is one the editor carries
    // out.
    TriggerPage* current_trigger_page() const;

    // The task file as last read or saved.
    TaskFileGuard file_guard;
    // How many records the task file held when last saved or read.
    size_t saved_rows = 0;
    std::vector<TaskRecord> not_shown;
    // Every row is as saved now.
    void mark_saved();
    void row_edited();
};

}  // namespace morvane
