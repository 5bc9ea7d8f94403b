#include "qt/base_qt.h"

#include <QPointer>
#include <QTabWidget>
#include <map>

namespace morvane {
namespace {

// Lives as a Qt child of the widget whose names it holds, so it goes when
// that widget goes. It points at the children without owning them.
class NameTable : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    std::map<QString, QPointer<QWidget>> widgets;
    std::map<QString, Json> values;
};

NameTable* table_of(const QWidget* holder) {
    return holder ? holder->findChild<NameTable*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

NameTable& table_for(QWidget* holder) {
    NameTable* table = table_of(holder);
    return table ? *table : *new NameTable(holder);
}

}  // namespace

void BaseQt::enrol(QWidget* parent, const QString& name, QWidget* child) {
    // An unnamed widget (a task row) is never looked up.
    if (parent && !name.isEmpty()) table_for(parent).widgets[name] = child;
}

void BaseQt::add_tab(QTabWidget* container, QWidget* page, const QString& title,
                     const QString& name) {
    enrol(container, name, page);
    container->addTab(page, title);
}

QWidget* BaseQt::child(const QWidget* parent, const QString& name) {
    NameTable* table = table_of(parent);
    if (!table) return nullptr;
    auto found = table->widgets.find(name);
    return found == table->widgets.end() ? nullptr : found->second.data();
}

void BaseQt::set_value(QWidget* holder, const QString& name, Json value) {
    table_for(holder).values[name] = std::move(value);
}

Json* BaseQt::value(const QWidget* holder, const QString& name) {
    NameTable* table = table_of(holder);
    if (!table) return nullptr;
    auto found = table->values.find(name);
    return found == table->values.end() ? nullptr : &found->second;
}

Named BaseQt::resolve(QWidget* from, const QStringList& path) {
    QWidget* at = from;
    for (int i = 0; i < path.size(); ++i) {
        if (QWidget* next = child(at, path[i])) {
            at = next;
            continue;
        }
        if (i + 1 == path.size())
            if (Json* kept = value(at, path[i])) return {nullptr, kept};
        return {};
    }
    return {at, nullptr};
}

}  // namespace morvane

#include "base_qt.moc"
