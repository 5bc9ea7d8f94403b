#pragma once

#include <QString>
#include <QStringList>
#include <string>

#include "mapping/mapping.h"
#include "script/script.h"

namespace morvane {

class MainWindow;

// The editor's task list under the buttons of the main window, and the check
// that turns the form into a new task.
class Entry {
  public:
    explicit Entry(MainWindow* base);

    // The selected action and trigger tabs and the trigger page's input as the
    // "act" and "fac" members of a new task record, or one message.
    Checked check() const;

    // The Add button.
    void add_entry();

    MainWindow* base;
    int length = 0;

  private:
    struct ActFac {
        QStringList act_source;
        QStringList fac_source;
        std::string error;
    };
    ActFac _get_act_fac(const QString& act_name, const QString& fac_name) const;
    Checked _check(const QStringList& value_source, const TabMap& table, const QString& name) const;
};

}  // namespace morvane
