#include "qt/entry_qt.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <ctime>

#include "backend/runner/clock.h"
#include "qt/base_qt.h"
#include "qt/condition_page.h"
#include "qt/message_box.h"
#include "qt/save_steps.h"
#include "qt/task_row.h"
#include "qt/trigger_page.h"
#include "save/save_questions.h"
#include "script/condition_words.h"
#include "script/messages.h"

namespace morvane {
namespace {

constexpr int max_rows_from_form = 5;

// The row's place in the task file the running runner read; none for a row
// added since.
std::optional<std::size_t> saved_index_of(QWidget* row) {
    const Json* index = BaseQt::value(row, "saved_index");
    if (!index || !index->is_number_unsigned()) return std::nullopt;
    return index->get<std::size_t>();
}

QString current_title(QWidget* window, const QString& tabs_name) {
    auto* tabs = BaseQt::child_as<QTabWidget>(window, tabs_name);
    return tabs->tabText(tabs->currentIndex());
}

}  // namespace

Entry::Entry(QWidget* base, QWidget* canvas, Clock& clock,
             std::function<void(int rows_end)> fit_rows)
    : base(base),
      canvas(canvas),
      relabel(new QTimer(base)),
      clock(clock),
      fit_rows(std::move(fit_rows)) {
    relabel->setSingleShot(true);
    QObject::connect(relabel, &QTimer::timeout, base, [this] { refresh_next_moments(); });
}

int Entry::row_y(size_t k) { return first_row_y + row_height * static_cast<int>(k); }

void Entry::set_rows_top(int top) {
    rows_top = top;
    for (size_t i = 0; i < entry_list.size(); ++i) entry_list[i]->move(0, row_top(i));
}

Result<Entry::ActFac> Entry::_get_act_fac(const QString& act_name, const QString& fac_name) const {
    ActFac found;
    std::string error;
    auto act = act_map().find(act_name);
    if (act == act_map().end())
        error += "动作[" + act_name.toStdString() + "]未实现\n";
    else if (const Result<void> can =
                 act->second.available ? act->second.available() : Result<void>();
             !can)
        error += can.error() + "\n";
    else
        found.act_source = act->second.source;
    auto fac = fac_map().find(fac_name);
    if (fac == fac_map().end())
        error += "触发[" + fac_name.toStdString() + "]未实现\n";
    else
        found.fac_source = fac->second.source;
    if (!error.empty()) return failure(error);
    return found;
}

Result<Json> Entry::_check(const QStringList& value_source, const QString& name) const {
    if (value_source.isEmpty()) return Json::object();
    const auto* page = dynamic_cast<const TriggerPage*>(BaseQt::resolve(base, value_source).widget);
    // A table row whose page was never built is a tab not carried out.
    if (!page) return failure("触发[" + name.toStdString() + "]未实现\n");
    return page->parameters(now());
}

TriggerPage* Entry::current_trigger_page() const {
    const auto fac = fac_map().find(current_title(base, "ta2"));
    if (fac == fac_map().end() || fac->second.source.isEmpty()) return nullptr;
    return dynamic_cast<TriggerPage*>(BaseQt::resolve(base, fac->second.source).widget);
}

Result<Json> Entry::check() const {
    // A full list refuses before anything else is looked at, whatever the
    // form holds.
    if (length >= max_rows_from_form)
        return failure("只能存在" + std::to_string(max_rows_from_form) + "条任务");
    const QString act_name = current_title(base, "ta1");
    const QString fac_name = current_title(base, "ta2");
    const Result<ActFac> sides = _get_act_fac(act_name, fac_name);
    if (!sides) return failure(sides.error());
    Result<Json> act = _check(sides->act_source, act_name);
    if (!act.ok()) return act;
    Result<Json> fac = _check(sides->fac_source, fac_name);
    if (!fac.ok()) return fac;

    Json record;
    record["act"] = Json::array({act_name.toStdString(), std::move(act).value()});
    record["fac"] = Json::array({fac_name.toStdString(), std::move(fac).value()});
    return record;
}

void Entry::build_entry(TaskRecord conf, bool from_file) {
    QWidget* row = make_task_row(
        canvas, {0, row_top(entry_list.size()), window_layout::width, row_height}, conf, from_file);
    BaseQt::set_value(row, "conf", std::move(conf));
    entry_list.push_back(row);
    QObject::connect(BaseQt::child_as<QPushButton>(row, "btn"), &QPushButton::clicked, row,
                     [this, row] { del_entry(row); });
    QObject::connect(BaseQt::child_as<QCheckBox>(row, "is_enable"), &QCheckBox::stateChanged, row,
                     [this] { row_edited(); });
    QObject::connect(BaseQt::child_as<QLineEdit>(row, "name"), &QLineEdit::textChanged, row,
                     [this] { row_edited(); });
}

void Entry::add_entry(std::optional<TaskRecord> from_file) {
    std::optional<QString> note;
    if (from_file) {
        build_entry(std::move(*from_file), true);
    } else {
        Result<Json> made = check();
        // A countdown left until its moment passed is taken from now, when
        // the user says so.
        if (!made.ok()) {
            TriggerPage* page = current_trigger_page();
            const auto question = page ? page->renew_question(now()) : std::nullopt;
            if (question) {
                if (!MessageBox::question(base, "倒计时已过期", *question, "是", "否")) return;
                page->renew(now());
                made = check();
            }
        }
        if (!made.ok()) {
            MessageBox::critical(base, "错误", QString::fromStdString(made.error()));
            return;
        }
        note = ConditionPage::note_at_add(made.value()["fac"][1]);
        build_entry(std::move(made).value());
    }
    ++length;
    fit_rows(row_y(length));
    if (!from_file) row_edited();
    // Told once the row is there: the task is added all the same.
    if (note) MessageBox::information(base, "提示", *note);
}

void Entry::del_entry(QWidget* row) {
    entry_list.erase(std::find(entry_list.begin(), entry_list.end(), row));
    row->deleteLater();
    --length;
    fit_rows(row_y(length));
    for (size_t i = 0; i < entry_list.size(); ++i) entry_list[i]->move(0, row_top(i));
    row_edited();
}

void Entry::save() {
    std::vector<TaskRecord> records;
    for (QWidget* row : entry_list) {
        Json& conf = *BaseQt::value(row, "conf");
        conf = record_of(row);
        records.push_back(conf);
    }
    records.insert(records.end(), not_shown.begin(), not_shown.end());
    SaveSteps steps = window_save_steps(
        base, [this] { return now(); }, [this] { mark_saved(); });
    // The rows as the running runner knows them, by their place in the file
    // it read.
    std::vector<std::optional<std::size_t>> read_as;
    for (QWidget* row : entry_list) read_as.push_back(saved_index_of(row));
    steps.already_ran = [this, read_as, records](std::size_t record) {
        // A date task is told by its date and action, wherever it now lies.
        if (record < records.size() && date_task_ran(records[record], runner_date_runs))
            return true;
        if (record >= read_as.size() || !read_as[record]) return false;
        const auto said = runner_reports.find(*read_as[record]);
        return said != runner_reports.end() && said->second.summary &&
               said->second.summary->kind == StatusKind::task_condition_ran;
    };
    show_outcome(base, save_tasks(records, file_guard, steps));
}

void Entry::recovery() {
    Result<std::optional<std::vector<TaskRecord>>> records = file_guard.load();
    if (!records) {
        MessageBox::critical(
            base, "错误",
            QString::fromStdString(
                std::string("无法读取任务文件，现按没有任务打开；保存时原文件将保留为 ") +
                TaskFileGuard::next_backup().string() + "。\n" + records.error()));
        return;
    }
    // The first start on a machine finds no task file: no tasks, no error.
    if (!*records) return;

    // Every record that can be shown is loaded; the others are named, and
    // kept in the backup that the first Save makes.
    std::vector<std::string> skipped;
    for (size_t i = 0; i < (*records)->size(); ++i) {
        if (entry_list.size() == most_rows_shown) {
            not_shown.assign(std::make_move_iterator((*records)->begin() + i),
                             std::make_move_iterator((*records)->end()));
            break;
        }
        if (const Result<void> shown = task_record_problem((**records)[i]); !shown)
            skipped.push_back(task_file_path.string() + ": 第" + std::to_string(i + 1) + "条：" +
                              chinese_reason(shown.failed()));
        else {
            add_entry(std::move((**records)[i]));
            BaseQt::set_value(entry_list.back(), "saved_index", i);
        }
    }
    saved_rows = entry_list.size();
    refresh_next_moments();
    changed();
    if (const std::optional<std::string> note = not_shown_note())
        MessageBox::information(base, "提示", QString::fromStdString(*note));
    if (skipped.empty()) return;
    file_guard.keep_original();
    std::string text = "任务文件中有 " + std::to_string(skipped.size()) +
                       " 条记录无法读取，已跳过，其余 " + std::to_string(entry_list.size()) +
                       " 条已载入；保存时原文件将保留为 " + TaskFileGuard::next_backup().string() +
                       "。";
    for (const std::string& line : skipped) text += "\n" + line;
    MessageBox::critical(base, "错误", QString::fromStdString(text));
}

std::optional<std::string> Entry::not_shown_note() const {
    if (not_shown.empty()) return std::nullopt;
    return task_file_path.string() + " 中的任务多于编辑器能显示的：只显示前 " +
           std::to_string(entry_list.size()) + " 条，其后的 " + std::to_string(not_shown.size()) +
           " 条未显示，保存时原样保留";
}

std::time_t Entry::now() const { return std::chrono::system_clock::to_time_t(clock.now()); }

TaskRecord Entry::record_of(QWidget* row) const {
    TaskRecord record = *BaseQt::value(row, "conf");
    // The field holds at most 32,767 characters: a longer stored name that
    // nobody edited is kept as it was, not cut.
    const auto* field = BaseQt::child_as<QLineEdit>(row, "name");
    const auto stored = record.find("name");
    const bool kept = !field->isModified() && stored != record.end() && stored->is_string() &&
                      !stored->get<std::string>().empty();
    if (!kept) {
        const QString name = field->text();
        record["name"] = (name.isEmpty() ? default_name(record) : name).toStdString();
    }
    record["is_enable"] =
        BaseQt::child_as<QCheckBox>(row, "is_enable")->checkState() != Qt::Unchecked;
    return record;
}

bool Entry::row_changed(QWidget* row) const {
    const Json* saved = BaseQt::value(row, "saved");
    return !saved || *saved != record_of(row);
}

bool Entry::unsaved() const {
    return entry_list.size() != saved_rows ||
           std::any_of(entry_list.begin(), entry_list.end(),
                       [this](QWidget* row) { return row_changed(row); });
}

void Entry::mark_saved() {
    for (size_t i = 0; i < entry_list.size(); ++i) {
        BaseQt::set_value(entry_list[i], "saved", record_of(entry_list[i]));
        BaseQt::set_value(entry_list[i], "saved_index", i);
    }
    saved_rows = entry_list.size();
    refresh_next_moments();
    changed();
}

void Entry::row_edited() {
    refresh_next_moments();
    changed();
}

// A shutdown or restart the runner carries out, on a machine it cannot
// wake: its moment passes unheeded while the machine sleeps.
void Entry::note_no_wake() {
    const QString note = "，睡眠中不会唤醒";
    for (QWidget* row : entry_list) {
        const Json* saved = BaseQt::value(row, "saved");
        if (!saved || (*saved)["is_enable"] != true || !runner_has_action(*saved)) continue;
        const auto& act = (*saved)["act"];
        if (!act.is_array() || act.empty() || (act[0] != "关机" && act[0] != "重启")) continue;
        auto* label = row->findChild<QLabel*>("next_moment");
        if (!label->text().endsWith(note)) show_fitted(label, label->text() + note);
    }
}

bool Entry::take_runner_report(RunnerSeen seen, std::map<std::size_t, TaskReport> reports) {
    if (seen == runner_seen && reports == runner_reports) return false;
    const std::time_t at = now();
    for (const auto& [task, report] : reports)
        if (!condition_met(report))
            met_seen.erase(task);
        else
            met_seen.emplace(task, at);
    for (auto seen_met = met_seen.begin(); seen_met != met_seen.end();)
        seen_met = reports.count(seen_met->first) ? std::next(seen_met) : met_seen.erase(seen_met);
    runner_seen = seen;
    runner_reports = std::move(reports);
    refresh_next_moments();
    return true;
}

void Entry::refresh_next_moments() {
    const std::time_t at = now();
    relabel_at.reset();
    std::optional<NextAction> soonest;
    // A label shows `moment` until it passes.
    auto until = [&](std::time_t moment) {
        if (!relabel_at || moment < *relabel_at) relabel_at = moment;
    };
    // Only this folder's runner carries an action out.
    auto acts_at = [&](std::time_t moment, const TaskRecord& conf) {
        if (runner_seen != RunnerSeen::this_folder || moment <= at) return;
        if (!soonest || moment < soonest->at)
            soonest = NextAction{moment, conf["act"][0].get<std::string>()};
    };
    auto shows = [&](QLabel* label, std::time_t moment, const TaskRecord& conf) {
        label->setText(QString::fromStdString(format_date_time(to_local(moment))));
        until(moment);
        acts_at(moment, conf);
    };
    for (QWidget* row : entry_list) {
        const bool edited = row_changed(row);
        row->findChild<QLabel*>("unsaved_mark")->setText(edited ? "未保存" : "");
        auto* label = row->findChild<QLabel*>("next_moment");
        // What the runner does: with the task as last saved, or nothing with
        // a task it was never given.
        const Json* saved = BaseQt::value(row, "saved");
        if (edited && !saved) {
            label->setText("尚未生效");
            label->setToolTip("未保存：保存后才会执行");
            continue;
        }
        const TaskRecord conf = edited ? *saved : record_of(row);
        label->setToolTip(edited ? "未保存：保存前执行程序仍按上次保存的任务执行" : QString());
        if (conf["is_enable"] != true) {
            label->setText("已停用");
            continue;
        }
        const std::optional<std::size_t> index = saved_index_of(row);
        const auto said = index ? runner_reports.find(*index) : runner_reports.end();
        const TaskReport* report = said == runner_reports.end() ? nullptr : &said->second;
        const std::optional<RowTrigger> trigger = row_trigger(conf["fac"][1]);
        // Without a runner nothing runs, whatever the task; with one, what
        // it reported of the task (an answer, a run, a missed moment) comes
        // before the task's own next moment.
        if (runner_seen != RunnerSeen::this_folder || (trigger && runner_has_action(conf))) {
            const auto met = index ? met_seen.find(*index) : met_seen.end();
            const RowReport told =
                row_report(runner_seen, report, trigger.value_or(RowTrigger::date), at,
                           met == met_seen.end() ? std::nullopt : std::optional(met->second));
            if (!told.text.empty()) {
                show_fitted(label, QString::fromStdString(told.text));
                if (told.until) until(*told.until);
                if (told.action_at) acts_at(*told.action_at, conf);
                continue;
            }
        }
        // A runner skips an action it does not have, such as 局域网 from a
        // stored file: that task never fires.
        if (!runner_has_action(conf)) {
            label->setText("不会触发");
            continue;
        }
        // A condition has no moment: with no report of it, the row says
        // that it waits.
        if (trigger == RowTrigger::condition) {
            show_fitted(label, QString::fromStdString(next_moment_text(conf, at)));
            continue;
        }
        // Known by its date and action, wherever the row now stands.
        if (date_task_ran(conf, runner_date_runs)) {
            const auto ran = parse_date_time(conf["fac"][1]["run_date"].get<std::string>());
            show_fitted(label, QString::fromStdString("已于 " + moment_words(to_epoch(*ran), at) +
                                                      " 执行"));
            continue;
        }
        // The running runner's own first moment, while it lies ahead: after
        // a start at logon it is the first one after the hold.
        if (report && report->summary && report->summary->kind == StatusKind::task_next) {
            const std::time_t moment = to_epoch(report->summary->moment);
            if (moment > at) {
                shows(label, moment, conf);
                continue;
            }
        }
        const std::optional<std::time_t> due = first_due_of(conf, at);
        if (due && *due > at) {
            shows(label, *due, conf);
        } else {
            label->setText(QString::fromStdString(next_moment_text(conf, at)));
            // Due this very second: the next one shows from the next.
            if (due && *due == at) until(at + 1);
        }
    }
    if (runner_cannot_wake) note_no_wake();
    next_action = soonest;
    // The clock may be set meanwhile; the window's every-second look
    // relabels then too.
    relabel->stop();
    if (relabel_at)
        relabel->start(
            static_cast<int>(std::min<std::time_t>((*relabel_at - at) * 1000, 24 * 3600 * 1000)));
}

}  // namespace morvane
