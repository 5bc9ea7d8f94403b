#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include "core/task_file.h"

class QTabWidget;

namespace morvane {

// What a path of names leads to: a registered widget, or a value kept with
// one (the countdown page's "time", a task row's "conf").
struct Named {
    QWidget* widget = nullptr;
    Json* value = nullptr;

    explicit operator bool() const { return widget || value; }
};

// The named widget factory. Each parent keeps a table from short name to
// child, apart from Qt's ownership: names are unique per parent only, a later
// registration under a taken name replaces the entry (the earlier widget
// lives on as a Qt child that no name reaches), and the table dies with its
// parent.
class BaseQt {
  public:
    template <typename Kind>
    static Kind* make(QWidget* parent, const QString& name = {}) {
        auto* widget = new Kind(parent);
        enrol(parent, name, widget);
        return widget;
    }

    // Makes the widget under the Qt parent `parent` and registers it on
    // `holder`: the main window names the controls that lie on its
    // scrolling canvas.
    template <typename Kind>
    static Kind* make_on(QWidget* holder, QWidget* parent, const QString& name) {
        auto* widget = new Kind(parent);
        enrol(holder, name, widget);
        return widget;
    }

    // Pages are shown in the order they are added; the first is current.
    static void add_tab(QTabWidget* container, QWidget* page, const QString& title,
                        const QString& name = {});

    static QWidget* child(const QWidget* parent, const QString& name);

    template <typename Kind>
    static Kind* child_as(const QWidget* parent, const QString& name) {
        return qobject_cast<Kind*>(child(parent, name));
    }

    static void set_value(QWidget* holder, const QString& name, Json value);
    static Json* value(const QWidget* holder, const QString& name);

    // Walks the path one name at a time from `from`; the last name may be a
    // kept value. Empty when any name is not found.
    static Named resolve(QWidget* from, const QStringList& path);

  private:
    static void enrol(QWidget* parent, const QString& name, QWidget* child);
};

}  // namespace morvane
