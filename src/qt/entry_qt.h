#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

#include "backend/platform.h"
#include "core/task_file.h"
#include "mapping/mapping.h"
#include "script/script.h"

class QWidget;

namespace morvane {

class MainWindow;

// The editor's task list: one row per task under the buttons of the main
// window, each with its record. Rows and the task file change only here.
class Entry {
  public:
    explicit Entry(MainWindow* base);

    // The selected action and trigger tabs and the trigger page's input as the
    // "act" and "fac" members of a new task record, or one message. The limit
    // of five tasks lives here only, so a task file may bring more.
    Checked check() const;

    void build_entry(TaskRecord conf, bool from_file = false);
    // Without a record: the Add button, through check. With one: a stored
    // task, always added.
    void add_entry(std::optional<TaskRecord> from_file = std::nullopt);
    void del_entry(QWidget* row);
    void save();
    void recovery();
    platform::Status activate_job();

    MainWindow* base;
    std::vector<QWidget*> entry_list;
    int length = 0;

  private:
    struct ActFac {
        QStringList act_source;
        QStringList fac_source;
        std::string error;
    };
    ActFac _get_act_fac(const QString& act_name, const QString& fac_name) const;
    Checked _check(const QStringList& value_source, const TabMap& table, const QString& name) const;

    // Each row's next moment, as of now; time has moved on since the last
    // look, so every row is looked at again.
    void refresh_next_moments();

    // Set when the task file could not be read at start-up: the first Save
    // keeps it as config.json.bak instead of writing over it.
    bool keep_unreadable_file = false;
};

}  // namespace morvane
