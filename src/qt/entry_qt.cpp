#include "qt/entry_qt.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <algorithm>
#include <ctime>
#include <filesystem>
#include <iostream>

#include "backend/autostart.h"
#include "main_window.h"
#include "qt/base_qt.h"
#include "qt/message_box.h"

namespace morvane {
namespace {

constexpr int max_rows_from_form = 5;
constexpr int first_row_y = 800;
constexpr int row_height = 50;

const std::filesystem::path kept_task_file = "config.json.bak";

QString current_title(QWidget* window, const QString& tabs_name) {
    auto* tabs = BaseQt::child_as<QTabWidget>(window, tabs_name);
    return tabs->tabText(tabs->currentIndex());
}

QString text_of(const Json& value) {
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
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

void Entry::build_entry(TaskRecord conf, bool from_file) {
    auto* row = BaseQt::make<QWidget>(base);
    row->setGeometry(0, base->size_shadow[1], 1000, row_height);

    auto* label = BaseQt::make<QLabel>(row, "label");
    label->setGeometry(0, 0, 100, 50);
    label->setText("任务名称");
    auto* name = BaseQt::make<QLineEdit>(row, "name");
    name->setGeometry(100, 0, 500, 50);
    name->setText(text_of(conf["act"][0]) + "->" + text_of(conf["fac"][0]));
    auto* is_enable = BaseQt::make<QCheckBox>(row, "is_enable");
    is_enable->setGeometry(780, 0, 150, 50);
    is_enable->setChecked(true);
    is_enable->setText("启用");
    auto* btn = BaseQt::make<QPushButton>(row, "btn");
    btn->setGeometry(900, 0, 100, 50);
    QObject::connect(btn, &QPushButton::clicked, row, [this, row] { del_entry(row); });
    btn->setText("删除");
    // Not a named control: it shows, in the free space between name and tick
    // box, what the task's record says, and is set from it on refresh.
    auto* next_moment = new QLabel(row);
    next_moment->setObjectName("next_moment");
    next_moment->setGeometry(600, 0, 180, 50);
    next_moment->setAlignment(Qt::AlignCenter);

    if (from_file) {
        name->setText(text_of(conf["name"]));
        is_enable->setChecked(conf["is_enable"].get<bool>());
    }

    row->show();
    BaseQt::set_value(row, "conf", std::move(conf));
    entry_list.push_back(row);
}

void Entry::add_entry(std::optional<TaskRecord> from_file) {
    if (from_file) {
        build_entry(std::move(*from_file), true);
    } else {
        Checked made = check();
        if (!made.ok()) {
            MessageBox::critical(base, "错误", QString::fromStdString(made.error));
            return;
        }
        build_entry(std::move(made.value));
        refresh_next_moments();
    }
    base->size_shadow[1] += row_height;
    base->resize(base->size_shadow[0], base->size_shadow[1]);
    ++length;
}

void Entry::del_entry(QWidget* row) {
    entry_list.erase(std::find(entry_list.begin(), entry_list.end(), row));
    row->deleteLater();
    base->size_shadow[1] -= row_height;
    base->resize(base->size_shadow[0], base->size_shadow[1]);
    --length;
    for (size_t i = 0; i < entry_list.size(); ++i)
        entry_list[i]->move(0, first_row_y + row_height * static_cast<int>(i));
}

void Entry::save() {
    std::vector<TaskRecord> records;
    for (QWidget* row : entry_list) {
        Json& conf = *BaseQt::value(row, "conf");
        conf["name"] = BaseQt::child_as<QLineEdit>(row, "name")->text().toStdString();
        conf["is_enable"] =
            BaseQt::child_as<QCheckBox>(row, "is_enable")->checkState() != Qt::Unchecked;
        records.push_back(conf);
    }

    if (keep_unreadable_file) {
        std::error_code error;
        std::filesystem::rename(task_file_path, kept_task_file, error);
        if (error && std::filesystem::exists(task_file_path)) {
            MessageBox::critical(
                base, "错误",
                QString::fromStdString("无法保留原任务文件为 " + kept_task_file.string() +
                                       "，未保存：" + error.message()));
            return;
        }
        keep_unreadable_file = false;
    }
    try {
        write_task_file(records);
    } catch (const TaskFileError& e) {
        MessageBox::critical(base, "错误",
                             QString::fromStdString(std::string("任务未保存：") + e.what()));
        return;
    }
    std::cout << dump_task_list(records) << std::endl;
    refresh_next_moments();

    const platform::Status started = activate_job();
    if (!started.ok()) {
        MessageBox::critical(
            base, "错误",
            QString::fromStdString("任务已保存，但无法启动执行程序：" + started.text));
        return;
    }
    // Repeating tasks go on after a restart only if a runner starts at logon.
    const platform::Status at_logon =
        platform::set_start_at_logon(any_task_ahead(records, std::time(nullptr)));
    std::cout << "start at logon: " << at_logon.text << std::endl;
    if (!at_logon.ok()) {
        MessageBox::critical(base, "错误",
                             QString::fromStdString("无法设置登录时启动：" + at_logon.text));
        return;
    }
    MessageBox::information(base, "应用", "应用成功");
}

void Entry::recovery() {
    // The first start on a machine finds no task file: no tasks, no error.
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(task_file_path, error))) return;

    std::vector<TaskRecord> records;
    try {
        records = read_task_file();
        for (size_t i = 0; i < records.size(); ++i)
            if (std::string problem = task_record_problem(records[i]); !problem.empty())
                throw TaskFileError(task_file_path.string() + ": task " + std::to_string(i) + ": " +
                                    problem);
    } catch (const TaskFileError& e) {
        keep_unreadable_file = true;
        MessageBox::critical(
            base, "错误",
            QString::fromStdString(
                std::string("无法读取任务文件，现按没有任务打开；保存时原文件将保留为 ") +
                kept_task_file.string() + "。\n" + e.what()));
        return;
    }
    for (TaskRecord& record : records) add_entry(std::move(record));
    refresh_next_moments();
}

void Entry::refresh_next_moments() {
    const std::time_t now = std::time(nullptr);
    for (QWidget* row : entry_list) {
        const Json& conf = *BaseQt::value(row, "conf");
        // A runner skips an action it does not have, such as 睡眠 from a
        // stored file: that task never fires.
        const bool carried_out = act_map().count(text_of(conf["act"][0])) > 0;
        row->findChild<QLabel*>("next_moment")
            ->setText(carried_out ? QString::fromStdString(next_moment_text(conf, now))
                                  : QString("不会触发"));
    }
}

platform::Status Entry::activate_job() {
    const platform::Status status = platform::start_detached(platform::start_runner_command());
    std::cout << "runner: " << (status.ok() ? "" : "not started, ") << status.text << std::endl;
    return status;
}

}  // namespace morvane
