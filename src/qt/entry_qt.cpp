#include "qt/entry_qt.h"

#include <QTabWidget>

#include "main_window.h"
#include "qt/base_qt.h"
#include "qt/message_box.h"

namespace morvane {
namespace {

constexpr int max_rows_from_form = 5;

QString current_title(QWidget* window, const QString& tabs_name) {
    auto* tabs = BaseQt::child_as<QTabWidget>(window, tabs_name);
    return tabs->tabText(tabs->currentIndex());
}

}  // namespace

Entry::Entry(MainWindow* base) : base(base) {}

Entry::ActFac Entry::_get_act_fac(const QString& act_name, const QString& fac_name) const {
    ActFac found;
    auto act = act_map().find(act_name);
    if (act == act_map().end())
        found.error += "动作[" + act_name.toStdString() + "]未实现\n";
    else
        found.act_source = act->second.source;
    auto fac = fac_map().find(fac_name);
    if (fac == fac_map().end())
        found.error += "触发[" + fac_name.toStdString() + "]未实现\n";
    else
        found.fac_source = fac->second.source;
    return found;
}

Checked Entry::_check(const QStringList& value_source, const TabMap& table,
                      const QString& name) const {
    if (value_source.isEmpty()) return Checked::success(Json::object());
    return table.at(name).check(BaseQt::resolve(base, value_source));
}

Checked Entry::check() const {
    // A full list refuses before anything else is looked at, whatever the
    // form holds.
    if (length >= max_rows_from_form) return Checked::failure("只能存在5条任务");
    const QString act_name = current_title(base, "ta1");
    const QString fac_name = current_title(base, "ta2");
    ActFac sides = _get_act_fac(act_name, fac_name);
    if (!sides.error.empty()) return Checked::failure(sides.error);
    Checked act = _check(sides.act_source, act_map(), act_name);
    if (!act.ok()) return act;
    Checked fac = _check(sides.fac_source, fac_map(), fac_name);
    if (!fac.ok()) return fac;

    Json record;
    record["act"] = Json::array({act_name.toStdString(), std::move(act.value)});
    record["fac"] = Json::array({fac_name.toStdString(), std::move(fac.value)});
    return Checked::success(std::move(record));
}

void Entry::add_entry() {
    Checked made = check();
    if (!made.ok()) {
        MessageBox::critical(base, "错误", QString::fromStdString(made.error));
        return;
    }
    ++length;
}

}  // namespace morvane
