#include "qt/entry_qt.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>

#include "backend/actions.h"
#include "backend/autostart.h"
#include "backend/clock.h"
#include "core/file_io.h"
#include "qt/base_qt.h"
#include "qt/condition_page.h"
#include "qt/message_box.h"
#include "qt/save_steps.h"
#include "script/condition_words.h"
#include "script/messages.h"

namespace morvane {
namespace {

constexpr int max_rows_from_form = 5;

// Saving soon after a countdown's moment, or just before a task's moment,
// acts on the machine at once; Save asks first in that window.
constexpr std::time_t imminent_seconds = 60;

// config.json.bak, then config.json.1.bak, config.json.2.bak, ...: the first
// of these that does not exist yet.
std::filesystem::path backup_name(int n) {
    return task_file_path.string() + (n == 0 ? "" : "." + std::to_string(n)) + ".bak";
}

std::filesystem::path next_free_backup() {
    std::error_code error;
    int n = 0;
    while (std::filesystem::exists(std::filesystem::symlink_status(backup_name(n), error))) ++n;
    return backup_name(n);
}

// Copies the task file as it is now to the next free backup name; an
// existing backup is never written over. The name used, or the message.
Result<std::filesystem::path> keep_backup() {
    for (;;) {
        const std::filesystem::path backup = next_free_backup();
        std::error_code error;
        if (std::filesystem::copy_file(task_file_path, backup, std::filesystem::copy_options::none,
                                       error))
            return backup;
        // Taken since it was looked for: try the next one.
        if (error == std::errc::file_exists) continue;
        return failure("无法保留原任务文件为 " + backup.string() + "，未保存：" + error.message());
    }
}

// The file's bytes, or none when there is no file; or why a file that
// exists cannot be read.
Result<std::optional<std::string>> file_bytes(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, error)))
        return std::optional<std::string>();
    try {
        return std::optional<std::string>(read_task_file_bytes(path));
    } catch (const TaskFileError& e) {
        return failure(chinese_text(e));
    }
}

// What a later look compares with: the bytes, or the reason they could not
// be read.
std::optional<std::string> file_bytes_or_unknown(const std::filesystem::path& path) {
    Result<std::optional<std::string>> bytes = file_bytes(path);
    if (!bytes) return bytes.error();
    return *bytes;
}

// The task file's reader raises what it finds wrong with the text; this is
// its edge.
Result<std::vector<TaskRecord>> parsed_task_list(const std::string& bytes) {
    try {
        return parse_task_list(bytes, task_file_path.string());
    } catch (const TaskFileError& e) {
        return failure(chinese_text(e));
    }
}

QString current_title(QWidget* window, const QString& tabs_name) {
    auto* tabs = BaseQt::child_as<QTabWidget>(window, tabs_name);
    return tabs->tabText(tabs->currentIndex());
}

// The label's room is fixed between the name field and the tick box; with
// large fonts (144 dpi) the font is made smaller until `widest` fits, read
// from the font's own metrics.
void fit_font_to(QLabel* label, const QString& widest) {
    QFont font = label->font();
    const int room = label->contentsRect().width() - 4;
    const int advance = QFontMetrics(font).horizontalAdvance(widest);
    if (advance <= room) return;
    if (font.pixelSize() > 0)
        font.setPixelSize(std::max(1, font.pixelSize() * room / advance));
    else
        font.setPointSizeF(font.pointSizeF() * room / advance);
    // Sizes are whole pixels at last: step down until it fits for sure.
    while (QFontMetrics(font).horizontalAdvance(widest) > room && font.pointSizeF() > 1)
        font.setPointSizeF(font.pointSizeF() - 0.5);
    label->setFont(font);
}

// A text that may be wider than a moment, such as a condition's state, in
// the row's font made smaller until the wider of the two fits.
void show_fitted(QLabel* label, const QString& text) {
    if (label->text() == text) return;
    label->setFont(label->parentWidget()->font());
    const QString moment = "0000-00-00 00:00:00";
    const QFontMetrics metrics(label->font());
    fit_font_to(
        label, metrics.horizontalAdvance(text) > metrics.horizontalAdvance(moment) ? text : moment);
    label->setText(text);
}

QString text_of(const Json& value) {
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

// The name a new row gets, and an emptied name is saved as: 关机->倒计时.
QString default_name(const TaskRecord& record) {
    return text_of(record["act"][0]) + "->" + text_of(record["fac"][0]);
}

// Whether a runner carries out the record's action at all.
bool runner_has_action(const TaskRecord& record) {
    const Json& name = record["act"][0];
    return name.is_string() && find_action(name.get<std::string>()) != nullptr;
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

Result<Json> Entry::_check(const QStringList& value_source, const TabMap& table,
                           const QString& name) const {
    if (value_source.isEmpty()) return Json::object();
    return table.at(name).check(BaseQt::read(BaseQt::resolve(base, value_source)));
}

Result<Json> Entry::check() const {
    // A full list refuses before anything else is looked at, whatever the
    // form holds.
    if (length >= max_rows_from_form) return failure("只能存在5条任务");
    const QString act_name = current_title(base, "ta1");
    const QString fac_name = current_title(base, "ta2");
    const Result<ActFac> sides = _get_act_fac(act_name, fac_name);
    if (!sides) return failure(sides.error());
    Result<Json> act = _check(sides->act_source, act_map(), act_name);
    if (!act.ok()) return act;
    Result<Json> fac = _check(sides->fac_source, fac_map(), fac_name);
    if (!fac.ok()) return fac;
    // A countdown typed and left until its moment passed would never run.
    if (const Result<Trigger> read = read_trigger(fac.value()); read) {
        const auto* date = std::get_if<DateTrigger>(&*read);
        if (date && date->run_at <= now()) return failure("倒计时已过期：请重新输入");
    }

    Json record;
    record["act"] = Json::array({act_name.toStdString(), std::move(act).value()});
    record["fac"] = Json::array({fac_name.toStdString(), std::move(fac).value()});
    return record;
}

void Entry::build_entry(TaskRecord conf, bool from_file) {
    auto* row = BaseQt::make<QWidget>(canvas);
    row->setGeometry(0, row_top(entry_list.size()), 1000, row_height);

    auto* label = BaseQt::make<QLabel>(row, "label");
    label->setGeometry(0, 0, 100, 50);
    label->setText("任务名称");
    auto* name = BaseQt::make<QLineEdit>(row, "name");
    name->setGeometry(100, 0, 500, 50);
    name->setText(default_name(conf));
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
    fit_font_to(next_moment, "0000-00-00 00:00:00");
    // Two calendar tasks are told apart by their pattern in words, over
    // their next moment.
    if (const QString words = QString::fromStdString(trigger_words(conf)); !words.isEmpty()) {
        auto* pattern = new QLabel(row);
        pattern->setObjectName("trigger_words");
        pattern->setGeometry(600, 2, 180, 24);
        pattern->setAlignment(Qt::AlignCenter);
        pattern->setStyleSheet("color: #555555;");
        pattern->setText(words);
        pattern->setToolTip(words);
        fit_font_to(pattern, words);
        next_moment->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
        next_moment->setContentsMargins(0, 0, 0, 3);
    }
    // Right of the tick box's text, left of the delete button: shown while
    // the row differs from what the runner was given.
    auto* mark = new QLabel(row);
    mark->setObjectName("unsaved_mark");
    mark->setGeometry(840, 0, 60, 50);
    mark->setAlignment(Qt::AlignCenter);
    mark->setStyleSheet("color: #c04000;");
    fit_font_to(mark, "未保存");

    if (from_file) {
        name->setText(text_of(conf["name"]));
        is_enable->setChecked(conf["is_enable"].get<bool>());
        BaseQt::set_value(row, "saved", conf);
    }

    row->show();
    BaseQt::set_value(row, "conf", std::move(conf));
    entry_list.push_back(row);
    QObject::connect(is_enable, &QCheckBox::stateChanged, row, [this] { row_edited(); });
    QObject::connect(name, &QLineEdit::textChanged, row, [this] { row_edited(); });
}

void Entry::add_entry(std::optional<TaskRecord> from_file) {
    std::optional<QString> note;
    if (from_file) {
        build_entry(std::move(*from_file), true);
    } else {
        Result<Json> made = check();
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
    if (!confirm_never(records) || !confirm_imminent(records)) return;

    {
        // From reading the file again to replacing it, one step.
        const Result<std::unique_ptr<file_io::FileLock>> lock = lock_task_file();
        if (!lock) {
            MessageBox::critical(base, "错误",
                                 QString::fromStdString("任务未保存：" + lock.error()));
            return;
        }
        if (!confirm_overwrite()) return;
        if (const Result<void> writable = writable_through_links(); !writable) {
            MessageBox::critical(base, "错误",
                                 QString::fromStdString("任务未保存：" + writable.error()));
            return;
        }
        // The backup the box promised exists before the file is replaced.
        if (keep_original_file && std::filesystem::exists(task_file_path)) {
            const Result<std::filesystem::path> backup = keep_backup();
            if (!backup) {
                MessageBox::critical(base, "错误", QString::fromStdString(backup.error()));
                return;
            }
        }
        keep_original_file = false;
        try {
            write_task_file(records);
        } catch (const TaskFileError& e) {
            MessageBox::critical(base, "错误",
                                 QString::fromStdString("任务未保存：" + chinese_text(e)));
            return;
        }
        file_as_known = dump_task_list(records);
    }
    std::cout << dump_task_list(records) << std::endl;
    mark_saved();

    platform::ProcessId runner = 0;
    const platform::Status started = activate_job(&runner);
    if (!started.ok()) {
        MessageBox::critical(
            base, "错误",
            QString::fromStdString("任务已保存，但无法启动执行程序：" + started.text));
        return;
    }
    const RunnerReport report = wait_for_runner(runner, records.size());
    std::string text = "任务已保存，" + report.text;
    bool all_well = report.ok;
    // Repeating tasks go on after a restart only if a runner starts at logon.
    const platform::Status at_logon = platform::set_start_at_logon(any_task_ahead(records, now()));
    std::cout << "start at logon: " << at_logon.text << std::endl;
    if (!at_logon.ok()) {
        text += "；无法设置登录时启动：" + at_logon.text;
        all_well = false;
    } else if (platform::start_at_logon_turned_off()) {
        text += "；登录时启动已被用户关闭，保存未改变这一设置";
    }
    if (all_well)
        MessageBox::information(base, "应用", QString::fromStdString(text));
    else
        MessageBox::critical(base, "错误", QString::fromStdString(text));
}

bool Entry::confirm_imminent(const std::vector<TaskRecord>& records) {
    const std::time_t at = now();
    QStringList soon;
    for (const TaskRecord& record : records) {
        if (record["is_enable"] != true || !runner_has_action(record)) continue;
        const std::optional<std::time_t> due = first_due_of(record, at);
        if (!due || *due - at > imminent_seconds) continue;
        const QString task =
            "“" + text_of(record["name"]) + "”（" + text_of(record["act"][0]) + "）";
        soon << (*due >= at
                     ? QString("%1：%2 秒后执行").arg(task).arg(*due - at)
                     : QString("%1：时间已过 %2 秒，保存后立即执行").arg(task).arg(at - *due));
    }
    if (soon.isEmpty()) return true;
    return MessageBox::question(
        base, "确认保存",
        QString("保存后，以下任务将在 %1 秒内执行：\n").arg(imminent_seconds) + soon.join("\n") +
            "\n仍要保存吗？",
        "保存", "取消");
}

bool Entry::confirm_never(const std::vector<TaskRecord>& records) {
    const std::time_t at = now();
    QStringList never;
    for (const TaskRecord& record : records) {
        if (record["is_enable"] != true) continue;
        // A condition has no moment to look at: it fires when it is met.
        if (runner_has_action(record) && (first_due_of(record, at) || waits_for_condition(record)))
            continue;
        never << "“" + text_of(record["name"]) + "”（" + text_of(record["act"][0]) + "）：" +
                     (runner_has_action(record)
                          ? QString::fromStdString(next_moment_text(record, at))
                          : QString("执行程序没有这个动作"));
    }
    if (never.isEmpty()) return true;
    return MessageBox::question(
        base, "确认保存", "以下已启用的任务永远不会执行：\n" + never.join("\n") + "\n仍要保存吗？",
        "保存", "取消");
}

bool Entry::confirm_overwrite() {
    if (file_bytes_or_unknown(task_file_path) == file_as_known) return true;
    return MessageBox::question(
        base, "确认保存",
        QString::fromStdString(task_file_path.string()) +
            " 在本编辑器读取或上次保存之后已被改动（也许另一个编辑器在同一文件夹中保存过）。\n"
            "保存将以本窗口中的任务替换它。仍要保存吗？",
        "保存", "取消");
}

void Entry::recovery() {
    const Result<std::optional<std::string>> bytes = file_bytes(task_file_path);
    // The first start on a machine finds no task file: no tasks, no error.
    if (bytes && !*bytes) return;
    Result<std::vector<TaskRecord>> records = failure(bytes.error());
    if (bytes) records = parsed_task_list(**bytes);
    file_as_known = bytes ? *bytes : file_bytes_or_unknown(task_file_path);
    if (!records) {
        keep_original_file = true;
        MessageBox::critical(
            base, "错误",
            QString::fromStdString(
                std::string("无法读取任务文件，现按没有任务打开；保存时原文件将保留为 ") +
                next_free_backup().string() + "。\n" + records.error()));
        return;
    }

    // Every record that can be shown is loaded; the others are named, and
    // kept in the backup that the first Save makes.
    std::vector<std::string> skipped;
    for (size_t i = 0; i < records->size(); ++i) {
        if (const Result<void> shown = task_record_problem((*records)[i]); !shown)
            skipped.push_back(task_file_path.string() + ": 第" + std::to_string(i + 1) + "条：" +
                              chinese_reason(shown.error()));
        else {
            add_entry(std::move((*records)[i]));
            BaseQt::set_value(entry_list.back(), "saved_index", i);
        }
    }
    saved_rows = entry_list.size();
    refresh_next_moments();
    changed();
    if (skipped.empty()) return;
    keep_original_file = true;
    std::string text = "任务文件中有 " + std::to_string(skipped.size()) +
                       " 条记录无法读取，已跳过，其余 " + std::to_string(entry_list.size()) +
                       " 条已载入；保存时原文件将保留为 " + next_free_backup().string() + "。";
    for (const std::string& line : skipped) text += "\n" + line;
    MessageBox::critical(base, "错误", QString::fromStdString(text));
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

void Entry::refresh_next_moments() {
    const std::time_t at = now();
    relabel_at.reset();
    // A label shows `moment` until it passes.
    auto until = [&](std::time_t moment) {
        if (!relabel_at || moment < *relabel_at) relabel_at = moment;
    };
    auto shows = [&](QLabel* label, std::time_t moment) {
        label->setText(QString::fromStdString(format_date_time(to_local(moment))));
        until(moment);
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
        // A runner skips an action it does not have, such as 局域网 from a
        // stored file: that task never fires.
        if (!runner_has_action(conf)) {
            label->setText("不会触发");
            continue;
        }
        const Json* index = BaseQt::value(row, "saved_index");
        const bool runner_has_it = index && index->is_number_unsigned();
        // A condition has no moment: the row says how it stands, as the
        // running runner reports it, or that it waits.
        if (waits_for_condition(conf)) {
            const auto said =
                runner_has_it ? runner_states.find(index->get<size_t>()) : runner_states.end();
            show_fitted(label, QString::fromStdString(said != runner_states.end()
                                                          ? chinese_condition_state(said->second)
                                                          : next_moment_text(conf, at)));
            continue;
        }
        // The running runner's own first moment, while it lies ahead: after
        // a start at logon it is the first one after the hold.
        if (runner_has_it) {
            auto said = runner_moments.find(index->get<size_t>());
            if (said != runner_moments.end() && said->second > at) {
                shows(label, said->second);
                continue;
            }
        }
        const std::optional<std::time_t> due = first_due_of(conf, at);
        if (due && *due > at) {
            shows(label, *due);
        } else {
            label->setText(QString::fromStdString(next_moment_text(conf, at)));
            // Due this very second: the next one shows from the next.
            if (due && *due == at) until(at + 1);
        }
    }
    // The clock may be set meanwhile; the window's every-second look
    // relabels then too.
    relabel->stop();
    if (relabel_at)
        relabel->start(
            static_cast<int>(std::min<std::time_t>((*relabel_at - at) * 1000, 24 * 3600 * 1000)));
}

platform::Status Entry::activate_job(platform::ProcessId* started) {
    const platform::Status status =
        platform::start_detached(platform::start_runner_command(), started);
    std::cout << "runner: " << (status.ok() ? "" : "not started, ") << status.text << std::endl;
    return status;
}

}  // namespace morvane
