// The task list under the buttons: rows from Add and from the task file,
// deleting, Save, and what the editor does when the file or the runner fails.
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <algorithm>

#include "editor_test.h"
#include "eventually_qt.h"

using morvane::MessageBox;
using namespace std::chrono_literals;

namespace morvane::test {

namespace {

QByteArray stored(int i, const char* enabled = "true") {
    return QString(R"({"act": ["关机", {}], "fac": ["定时", {"trigger": "cron", "hour": %1}], )"
                   R"("name": "任务%1", "is_enable": %2})")
        .arg(i)
        .arg(enabled)
        .toUtf8();
}

// Date tasks far ahead, each of its own name and moment.
QByteArray far_date_list(int count, const QByteArray& first_name) {
    QByteArrayList records;
    for (int i = 0; i < count; ++i)
        records << QString(
                       R"({"act": ["关机", {}], "fac": ["倒计时", {"trigger": "date", )"
                       R"("run_date": "2099-01-01 %1:%2:%3"}], "name": "%4", "is_enable": true})")
                       .arg(10 + i / 3600 % 14)
                       .arg(10 + i / 60 % 50)
                       .arg(10 + i % 50)
                       .arg(i == 0 ? QString::fromUtf8(first_name) : QString("任务%1").arg(i))
                       .toUtf8();
    return "[" + records.join(", ") + "]";
}

QByteArray stored_list(int count) {
    QByteArrayList records;
    for (int i = 0; i < count; ++i) records << stored(i);
    return "[" + records.join(", ") + "]";
}

}  // namespace

class TestTaskList : public EditorTest {
    Q_OBJECT

  private slots:
    void init() { enter_new_folder(); }
    void cleanup() { close_editor_and_folder(); }

    void stored_tasks_open_as_rows();
    void add_puts_a_row_under_the_others_data();
    void add_puts_a_row_under_the_others();
    void deleting_the_first_row_closes_up();
    void more_stored_rows_than_add_allows();
    void save_writes_names_and_ticks();
    void save_with_no_rows_writes_an_empty_list();
    void stored_records_survive_save_unchanged();
    void next_moment_of_each_row_data();
    void next_moment_of_each_row();
    void next_moment_after_add_and_save();
    void next_moment_fits_a_large_font();
    void no_task_file_opens_empty();
    void unreadable_task_file_is_kept_data();
    void unreadable_task_file_is_kept();
    void a_task_file_that_is_no_file_is_refused_at_once_data();
    void a_task_file_that_is_no_file_is_refused_at_once();
    void good_records_load_and_bad_ones_are_named();
    void backups_are_never_written_over();
    void save_over_a_changed_file_asks_data();
    void save_over_a_changed_file_asks();
    void save_asks_before_a_task_due_within_a_minute_data();
    void save_asks_before_a_task_due_within_a_minute();
    void save_names_tasks_that_never_fire_data();
    void save_names_tasks_that_never_fire();
    void countdown_row_turns_overdue_at_its_moment();
    void disabled_row_shows_so();
    void edits_show_what_the_runner_does();
    void closing_with_unsaved_changes_asks_data();
    void closing_with_unsaved_changes_asks();
    void emptied_name_is_saved_as_the_default();
    void calendar_rows_say_their_pattern();
    void save_that_cannot_write_says_so();
    void save_without_runner_says_so();
    void condition_tasks_are_added_and_saved();
    void a_task_file_of_100000_records_opens_and_save_keeps_them();

  private:
    QWidget* row(int i) { return window->entry.entry_list.at(i); }
    QLineEdit* name_of(int i) { return named<QLineEdit>({"name"}, row(i)); }
    QCheckBox* tick_of(int i) { return named<QCheckBox>({"is_enable"}, row(i)); }
    QString next_moment_of(int i) { return row(i)->findChild<QLabel*>("next_moment")->text(); }
    QString mark_of(int i) { return row(i)->findChild<QLabel*>("unsaved_mark")->text(); }
    QString status_text() { return named<QLabel>({"la1"})->toolTip(); }
    // The stand-in runner Save starts writes its file once it has started.
    bool no_runner_started() { return file_bytes("runner_started") == "(none)"; }
    // Save ended without starting a runner: none starts a while after.
    bool no_runner_starts() {
        return holds_throughout(
            200ms, [&] { return no_runner_started(); }, run_events_through);
    }

    void delete_row(int i) {
        QPointer<QWidget> gone = row(i);
        click(named<QPushButton>({"btn"}, gone));
        QTRY_VERIFY(gone.isNull());
    }

    QList<int> row_tops() {
        QList<int> tops;
        for (QWidget* each : window->entry.entry_list) tops << each->y();
        return tops;
    }

    // Save with 保存 answered to the question it asks first: the one box
    // after that question, as "title: text", or what was shown instead.
    QString box_after_saving_past_a_question() {
        MessageBox::answer_next(true);
        click(button("保存"));
        const auto shown = MessageBox::take_shown();
        if (shown.size() != 2 || shown[0].kind != MessageBox::Kind::question)
            return QString("%1 boxes, the first %2a question")
                .arg(shown.size())
                .arg(!shown.empty() && shown[0].kind == MessageBox::Kind::question ? "" : "not ");
        return shown[1].title + ": " + shown[1].text;
    }

    // The one box shown since the last look, as "title: text".
    QString only_box() {
        auto shown = MessageBox::take_shown();
        QString boxes;
        for (const auto& box : shown) boxes += box.title + ": " + box.text + "\n";
        return shown.size() == 1 ? boxes.chopped(1)
                                 : QString("%1 boxes\n%2").arg(shown.size()).arg(boxes);
    }
};

void TestTaskList::stored_tasks_open_as_rows() {
    put_file("config.json", stored_list(3));
    open_editor();
    QCOMPARE(window->size(), QSize(1000, 950));
    QCOMPARE(row_tops(), QList<int>({800, 850, 900}));
    QCOMPARE(name_of(2)->text(), QString("任务2"));

    QWidget* first = row(0);
    QCOMPARE(first->geometry(), QRect(0, 800, 1000, 50));
    QCOMPARE(named<QLabel>({"label"}, first)->text(), QString("任务名称"));
    QCOMPARE(named<QLabel>({"label"}, first)->geometry(), QRect(0, 0, 100, 50));
    QCOMPARE(name_of(0)->geometry(), QRect(100, 0, 500, 50));
    QCOMPARE(tick_of(0)->geometry(), QRect(780, 0, 150, 50));
    QCOMPARE(tick_of(0)->text(), QString("启用"));
    QCOMPARE(named<QPushButton>({"btn"}, first)->geometry(), QRect(900, 0, 100, 50));
    QCOMPARE(named<QPushButton>({"btn"}, first)->text(), QString("删除"));
    QVERIFY(MessageBox::take_shown().isEmpty());
}

void TestTaskList::add_puts_a_row_under_the_others_data() {
    QTest::addColumn<int>("stored_rows");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("trigger");
    QTest::newRow("first row, countdown") << 0 << "关机"
                                          << "倒计时";
    QTest::newRow("third row, calendar") << 2 << "重启"
                                         << "定时";
}

void TestTaskList::add_puts_a_row_under_the_others() {
    QFETCH(int, stored_rows);
    QFETCH(QString, action);
    QFETCH(QString, trigger);
    put_file("config.json", stored_list(stored_rows));
    open_editor();

    type_countdown(30);
    select_tab("ta1", action);
    select_tab("ta2", trigger);
    tick_box(named<QCheckBox>({"ta2", "ta2", "ti6"}));
    click(button("添加"));

    QCOMPARE(MessageBox::take_shown().size(), 0);
    QCOMPARE(window->entry.length, stored_rows + 1);
    QCOMPARE(window->size(), QSize(1000, 800 + 50 * (stored_rows + 1)));
    QCOMPARE(row(stored_rows)->geometry(), QRect(0, 800 + 50 * stored_rows, 1000, 50));
    QVERIFY(row(stored_rows)->isVisible());
    QCOMPARE(name_of(stored_rows)->text(), action + "->" + trigger);
    QCOMPARE(tick_of(stored_rows)->checkState(), Qt::Checked);
}

void TestTaskList::deleting_the_first_row_closes_up() {
    put_file("config.json", stored_list(3));
    open_editor();
    delete_row(0);
    QCOMPARE(window->entry.length, 2);
    QCOMPARE(window->size(), QSize(1000, 900));
    QCOMPARE(row_tops(), QList<int>({800, 850}));
    QCOMPARE(name_of(0)->text(), QString("任务1"));
    QCOMPARE(name_of(1)->text(), QString("任务2"));
}

void TestTaskList::more_stored_rows_than_add_allows() {
    put_file("config.json", stored_list(7));
    open_editor();
    QCOMPARE(window->entry.length, 7);
    QCOMPARE(window->size(), QSize(1000, 1150));
    type_countdown(30);

    for (int deleted = 0; deleted < 3; ++deleted) {
        click(button("添加"));
        QCOMPARE(only_box(), QString("错误: 只能存在5条任务"));
        delete_row(0);
    }
    click(button("添加"));
    QVERIFY(MessageBox::take_shown().isEmpty());
    QCOMPARE(window->entry.length, 5);
}

void TestTaskList::save_writes_names_and_ticks() {
    put_fake_runner();
    put_file("config.json", "[" + stored(1) + ", " + stored(2) + "]");
    open_editor();
    QTest::mouseClick(name_of(0), Qt::LeftButton);
    QTest::keyClick(name_of(0), Qt::Key_A, Qt::ControlModifier);
    // Chinese text arrives whole, as an input method hands it over.
    QTest::sendKeyEvent(QTest::Click, name_of(0), Qt::Key_unknown, QString("晚上关机"),
                        Qt::NoModifier);
    tick_box(tick_of(0));
    click(button("保存"));

    QCOMPARE(only_box(), saved_box(1));
    QCOMPARE(file_bytes("config.json"),
             "[" +
                 QString(stored(1)).replace("任务1", "晚上关机").replace("true", "false").toUtf8() +
                 ", " + stored(2) + "]");
    QTRY_COMPARE(file_bytes("runner_started"), QByteArray("started\n"));
}

void TestTaskList::save_with_no_rows_writes_an_empty_list() {
    put_fake_runner();
    put_file("config.json", stored_list(1));
    open_editor();
    delete_row(0);
    click(button("保存"));
    QCOMPARE(only_box(), saved_box(0));
    QCOMPARE(file_bytes("config.json"), QByteArray("[]"));
    QTRY_COMPARE(file_bytes("runner_started"), QByteArray("started\n"));
}

// Members the editor does not know, a different member order and an action
// it does not carry out all come back byte for byte.
void TestTaskList::stored_records_survive_save_unchanged() {
    const QByteArray list =
        R"([{"note": "夜间", "fac": ["倒计时", {"trigger": "date", "run_date": "2030-01-02 03:04:05", )"
        R"("extra": [1, 2.5, null]}], "act": ["关机", {}], "is_enable": false, "name": "旧任务", )"
        R"("id": {"k": [true]}}, {"act": ["局域网", {}], "fac": ["定时", {"trigger": "cron", )"
        R"("day_of_week": "*"}], "name": "局域网->定时", "is_enable": true}])";
    put_fake_runner();
    put_file("config.json", list);
    open_editor();
    QCOMPARE(window->entry.length, 2);
    QCOMPARE(name_of(0)->text(), QString("旧任务"));
    QCOMPARE(tick_of(0)->checkState(), Qt::Unchecked);
    // The runner has no 局域网: Save says that task will never run.
    MessageBox::answer_next(true);
    click(button("保存"));
    auto shown = MessageBox::take_shown();
    QCOMPARE(shown.size(), 2);
    QVERIFY2(shown[0].text.contains("第 2 条“局域网->定时”（局域网）：执行程序没有这个动作"),
             qPrintable(shown[0].text));
    QCOMPARE(shown[1].title + ": " + shown[1].text, saved_box(1));
    QCOMPARE(file_bytes("config.json"), list);
}

void TestTaskList::next_moment_of_each_row_data() {
    QTest::addColumn<QByteArray>("act");
    QTest::addColumn<QByteArray>("fac");
    QTest::addColumn<QString>("shown");
    QTest::newRow("countdown ahead")
        << QByteArray("关机")
        << QByteArray(R"(["倒计时", {"trigger": "date", "run_date": "2099-05-06 07:08:09"}])")
        << "2099-05-06 07:08:09";
    QTest::newRow("countdown passed")
        << QByteArray("关机")
        << QByteArray(R"(["倒计时", {"trigger": "date", "run_date": "2001-05-06 07:08:09"}])")
        << "已过期";
    QTest::newRow("calendar pattern")
        << QByteArray("重启")
        << QByteArray(R"(["定时", {"trigger": "cron", "year": 2098, "month": 3}])")
        << "2098-03-01 00:00:00";
    QTest::newRow("30 February") << QByteArray("关机")
                                 << QByteArray(
                                        R"(["定时", {"trigger": "cron", "month": 2, "day": 30}])")
                                 << "不会触发";
    QTest::newRow("year gone by") << QByteArray("关机")
                                  << QByteArray(R"(["定时", {"trigger": "cron", "year": 2001}])")
                                  << "不会触发";
    QTest::newRow("trigger no runner reads")
        << QByteArray("关机") << QByteArray(R"(["定时", {"trigger": "interval"}])") << "不会触发";
    QTest::newRow("action no runner has")
        << QByteArray("局域网")
        << QByteArray(R"(["倒计时", {"trigger": "date", "run_date": "2099-05-06 07:08:09"}])")
        << "不会触发";
}

void TestTaskList::next_moment_of_each_row() {
    QFETCH(QByteArray, act);
    QFETCH(QByteArray, fac);
    QFETCH(QString, shown);
    put_file("config.json", R"([{"act": [")" + act + R"(", {}], "fac": )" + fac +
                                R"(, "name": "n", "is_enable": true}])");
    a_runner_runs_here();
    open_editor();
    QCOMPARE(next_moment_of(0), shown);
    QCOMPARE(row(0)->findChild<QLabel*>("next_moment")->geometry(), QRect(600, 0, 180, 50));
}

// A countdown shows its moment once added; saved after that moment has
// passed by more than a runner still runs late, it shows 已过期.
void TestTaskList::next_moment_after_add_and_save() {
    put_fake_runner();
    a_runner_runs_here();
    open_editor();
    type_countdown(1);
    const QString moment = named<QLabel>({"ta2", "ta1", "la5"})->text();
    click(button("添加"));
    // The runner has not been given the task yet.
    QCOMPARE(next_moment_of(0), QString("尚未生效"));
    QCOMPARE(mark_of(0), QString("未保存"));

    Json& conf = *BaseQt::value(row(0), "conf");
    conf["fac"][1]["run_date"] = "2001-01-01 00:00:00";
    MessageBox::answer_next(true);
    click(button("保存"));
    auto shown = MessageBox::take_shown();
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown[0].kind, MessageBox::Kind::question);
    QCOMPARE(shown[1].title + ": " + shown[1].text, saved_box(1));
    QCOMPARE(next_moment_of(0), QString("已过期"));
}

// A 10-point font at 144 dpi is 20 pixels high; the moment still fits the
// room between the name and the tick box.
void TestTaskList::next_moment_fits_a_large_font() {
    struct LargeFont {
        QFont usual = QApplication::font();
        LargeFont() {
            QFont large = usual;
            large.setPixelSize(20);
            QApplication::setFont(large);
        }
        ~LargeFont() { QApplication::setFont(usual); }
    } large_font;
    put_file("config.json", stored_list(1));
    a_runner_runs_here();
    open_editor();
    auto* label = row(0)->findChild<QLabel*>("next_moment");
    QVERIFY2(next_moment_of(0).contains(':'), qPrintable(next_moment_of(0)));
    QCOMPARE(label->geometry(), QRect(600, 0, 180, 50));
    const int needed = label->fontMetrics().horizontalAdvance(label->text());
    QVERIFY2(needed <= label->contentsRect().width(),
             qPrintable(QString("%1 > %2").arg(needed).arg(label->contentsRect().width())));
}

void TestTaskList::no_task_file_opens_empty() {
    open_editor();
    QCOMPARE(window->entry.length, 0);
    QCOMPARE(window->size(), QSize(1000, 800));
    QVERIFY(MessageBox::take_shown().isEmpty());
}

void TestTaskList::unreadable_task_file_is_kept_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("problem");
    QTest::newRow("not JSON") << QByteArray("[{\"act\": ")
                              << "config.json 第 1 行第 10 列：不是有效的 JSON";
    QTest::newRow("not JSON on line 2")
        << QByteArray("[\n th") << "config.json 第 2 行第 3 列：不是有效的 JSON";
    QTest::newRow("not a list") << QByteArray("{}") << "config.json：不是任务列表，而是对象";
    QTest::newRow("empty file") << QByteArray() << "config.json 第 1 行第 1 列：不是有效的 JSON";
    QTest::newRow("no name")
        << QByteArray(R"([{"act": ["关机", {}], "fac": ["定时", {}], "is_enable": true}])")
        << "第1条：缺少 \"name\"";
    QTest::newRow("act not a list")
        << QByteArray(R"([{"act": "关机", "fac": ["定时", {}], "name": "x", "is_enable": true}])")
        << "第1条：\"act\" 不是以名称开头的列表";
    QTest::newRow("fac without a name")
        << QByteArray(R"([{"act": ["关机", {}], "fac": [{}], "name": "x", "is_enable": true}])")
        << "第1条：\"fac\" 不是以名称开头的列表";
}

void TestTaskList::unreadable_task_file_is_kept() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, problem);
    put_fake_runner();
    put_file("config.json", bytes);
    open_editor();

    auto shown = MessageBox::take_shown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].kind, MessageBox::Kind::critical);
    QCOMPARE(shown[0].title, QString("错误"));
    QVERIFY2(shown[0].text.contains(problem), qPrintable(shown[0].text));
    QCOMPARE(window->entry.length, 0);
    QCOMPARE(window->size(), QSize(1000, 800));

    click(button("保存"));
    QCOMPARE(only_box(), saved_box(0));
    QCOMPARE(file_bytes("config.json.bak"), bytes);
    QCOMPARE(file_bytes("config.json"), QByteArray("[]"));

    // Only the file that could not be read is kept, not the list saved since.
    click(button("保存"));
    QCOMPARE(only_box(), saved_box(0));
    QCOMPARE(file_bytes("config.json.bak"), bytes);
    QCOMPARE(file_bytes("config.json.1.bak"), QByteArray("(none)"));
}

// The editor reads the task file by the same rules as the runner: a FIFO
// (which would hold the window before it opens) or a folder is refused with
// a message, and the editor opens without tasks.
void TestTaskList::a_task_file_that_is_no_file_is_refused_at_once_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("problem");
    QTest::newRow("FIFO") << "fifo"
                          << "无法读取 config.json：不是普通文件，而是FIFO";
    QTest::newRow("folder") << "folder"
                            << "无法读取 config.json：";
}

void TestTaskList::a_task_file_that_is_no_file_is_refused_at_once() {
    QFETCH(QString, kind);
    QFETCH(QString, problem);
    put_fake_runner();
    if (kind == "fifo")
        QCOMPARE(mkfifo("config.json", 0644), 0);
    else
        QVERIFY(QDir().mkdir("config.json"));
    open_editor();

    auto shown = MessageBox::take_shown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].kind, MessageBox::Kind::critical);
    QVERIFY2(shown[0].text.contains(problem), qPrintable(shown[0].text));
    QCOMPARE(window->entry.length, 0);
}

void TestTaskList::good_records_load_and_bad_ones_are_named() {
    const QByteArray bad =
        R"({"act": ["关机", {}], "fac": ["定时", {}], "name": 7, "is_enable": true})";
    const QByteArray bytes =
        "[" + stored(0) + ", " + stored(1) + ", " + stored(2) + ", " + bad + "]";
    put_fake_runner();
    put_file("config.json", bytes);
    open_editor();

    QCOMPARE(window->entry.length, 3);
    QCOMPARE(window->size(), QSize(1000, 950));
    QCOMPARE(name_of(2)->text(), QString("任务2"));
    const QString box = only_box();
    QVERIFY2(box.startsWith("错误: ") && box.contains("config.json: 第4条：\"name\" 不是文本") &&
                 box.contains("config.json.bak") && !box.contains("第3条"),
             qPrintable(box));

    click(button("保存"));
    QCOMPARE(only_box(), saved_box(3));
    QCOMPARE(file_bytes("config.json.bak"), bytes);
    QCOMPARE(file_bytes("config.json"), stored_list(3));
}

// Backups from earlier starts stay as they are; the next free name is used
// and named in the box.
void TestTaskList::backups_are_never_written_over() {
    put_fake_runner();
    put_file("config.json.bak", "first");
    put_file("config.json.1.bak", "second");
    put_file("config.json", "[{");
    open_editor();
    const QString box = only_box();
    QVERIFY2(box.contains("保存时原文件将保留为 config.json.2.bak"), qPrintable(box));

    click(button("保存"));
    QCOMPARE(only_box(), saved_box(0));
    QCOMPARE(file_bytes("config.json.bak"), QByteArray("first"));
    QCOMPARE(file_bytes("config.json.1.bak"), QByteArray("second"));
    QCOMPARE(file_bytes("config.json.2.bak"), QByteArray("[{"));
    QCOMPARE(file_bytes("config.json"), QByteArray("[]"));
}

void TestTaskList::save_over_a_changed_file_asks_data() {
    QTest::addColumn<QByteArray>("at_start");
    QTest::addColumn<QByteArray>("meanwhile");
    QTest::newRow("file changed") << stored_list(1) << stored_list(2);
    QTest::newRow("file made") << QByteArray() << stored_list(2);
    QTest::newRow("file removed") << stored_list(1) << QByteArray();
}

// Two editors on one folder: the one that saves second learns that the file
// is no longer the one it read.
void TestTaskList::save_over_a_changed_file_asks() {
    QFETCH(QByteArray, at_start);
    QFETCH(QByteArray, meanwhile);
    use_clock_at("2030-06-01 12:30:00");
    put_fake_runner();
    if (!at_start.isEmpty()) put_file("config.json", at_start);
    open_editor();
    if (meanwhile.isEmpty())
        QVERIFY(QFile::remove(path_of("config.json")));
    else
        put_file("config.json", meanwhile);
    const QByteArray other = file_bytes("config.json");

    MessageBox::answer_next(false);
    click(button("保存"));
    auto shown = MessageBox::take_shown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].kind, MessageBox::Kind::question);
    QVERIFY2(shown[0].text.contains("已被改动"), qPrintable(shown[0].text));
    QCOMPARE(shown[0].accept_text, QString("保存"));
    QCOMPARE(shown[0].reject_text, QString("取消"));
    QCOMPARE(file_bytes("config.json"), other);
    QVERIFY(no_runner_starts());

    MessageBox::answer_next(true);
    click(button("保存"));
    QCOMPARE(MessageBox::take_shown().size(), 2);
    QCOMPARE(file_bytes("config.json"), at_start.isEmpty() ? QByteArray("[]") : at_start);

    // What this editor wrote itself is no change.
    click(button("保存"));
    QCOMPARE(only_box(), saved_box(at_start.isEmpty() ? 0 : 1));
}

void TestTaskList::save_asks_before_a_task_due_within_a_minute_data() {
    QTest::addColumn<QByteArray>("fac");
    QTest::addColumn<QByteArray>("enabled");
    QTest::addColumn<QString>("asked");
    const auto date = [](const char* moment) {
        return QByteArray(R"(["倒计时", {"trigger": "date", "run_date": ")") + moment + "\"}]";
    };
    // The clock stands at 2030-06-01 12:00:00.
    QTest::newRow("countdown in 30 s")
        << date("2030-06-01 12:00:30") << QByteArray("true") << "第 1 条“甲”（关机）：30 秒后执行";
    QTest::newRow("countdown in 60 s")
        << date("2030-06-01 12:01:00") << QByteArray("true") << "第 1 条“甲”（关机）：60 秒后执行";
    QTest::newRow("countdown 12 s ago") << date("2030-06-01 11:59:48") << QByteArray("true")
                                        << "第 1 条“甲”（关机）：时间已过 12 秒，保存后立即执行";
    QTest::newRow("calendar every second")
        << QByteArray(R"(["定时", {"trigger": "cron", "second": "*"}])") << QByteArray("true")
        << "第 1 条“甲”（关机）：0 秒后执行";
    QTest::newRow("countdown in 61 s") << date("2030-06-01 12:01:01") << QByteArray("true") << "";
    QTest::newRow("disabled countdown in 30 s")
        << date("2030-06-01 12:00:30") << QByteArray("false") << "";
}

// Saving may act on the machine at once: a countdown whose moment passed
// less than a minute ago runs as soon as the runner starts.
void TestTaskList::save_asks_before_a_task_due_within_a_minute() {
    QFETCH(QByteArray, fac);
    QFETCH(QByteArray, enabled);
    QFETCH(QString, asked);
    use_clock_at("2030-06-01 12:00:00");
    put_fake_runner();
    const QByteArray stored_task = R"([{"act": ["关机", {}], "fac": )" + fac +
                                   R"(, "name": "甲", "is_enable": )" + enabled + "}]";
    put_file("config.json", stored_task);
    open_editor();

    if (asked.isEmpty()) {
        click(button("保存"));
        QCOMPARE(only_box(), saved_box(enabled == "true" ? 1 : 0));
        return;
    }
    MessageBox::answer_next(false);
    click(button("保存"));
    auto shown = MessageBox::take_shown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].kind, MessageBox::Kind::question);
    QCOMPARE(shown[0].text, "保存后，以下任务将在 60 秒内执行：\n" + asked + "\n仍要保存吗？");
    QCOMPARE(shown[0].accept_text, QString("保存"));
    QCOMPARE(shown[0].reject_text, QString("取消"));
    // 取消 leaves the file and the running schedule alone.
    put_file("config.json", "untouched");
    QVERIFY(holds_throughout(
        200ms, [&] { return file_bytes("config.json") == "untouched" && no_runner_started(); },
        run_events_through));

    put_file("config.json", stored_task);
    MessageBox::answer_next(true);
    click(button("保存"));
    shown = MessageBox::take_shown();
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown[0].kind, MessageBox::Kind::question);
    QCOMPARE(shown[1].text, saved_text(1));
    QCOMPARE(file_bytes("config.json"), stored_task);
    QTRY_COMPARE(file_bytes("runner_started"), QByteArray("started\n"));
}

// Each row: the stored records' "fac" and "is_enable", and the lines Save's
// question gives (none: no question).
void TestTaskList::save_names_tasks_that_never_fire_data() {
    QTest::addColumn<QByteArrayList>("records");
    QTest::addColumn<QStringList>("named");
    const auto record = [](const char* name, const char* act, const QByteArray& fac,
                           const char* enabled) {
        return QByteArray(R"({"act": [")") + act + R"(", {}], "fac": )" + fac + R"(, "name": ")" +
               name + R"(", "is_enable": )" + enabled + "}";
    };
    const auto date = [](const char* moment) {
        return QByteArray(R"(["倒计时", {"trigger": "date", "run_date": ")") + moment + "\"}]";
    };
    // The clock stands at 2030-06-01 12:00:00.
    QTest::newRow("countdown 61 s ago")
        << QByteArrayList{record("甲", "关机", date("2030-06-01 11:58:59"), "true")}
        << QStringList{"第 1 条“甲”（关机）：已过期"};
    QTest::newRow("disabled countdown long past")
        << QByteArrayList{record("甲", "关机", date("2001-06-01 11:58:59"), "false")}
        << QStringList{};
    QTest::newRow("30 February and a year gone by")
        << QByteArrayList{record("甲", "关机",
                                 R"(["定时", {"trigger": "cron", "month": 2, "day": 30}])", "true"),
                          record("乙", "重启", R"(["定时", {"trigger": "cron", "hour": 3}])",
                                 "true"),
                          record("丙", "重启", R"(["定时", {"trigger": "cron", "year": 2001}])",
                                 "true")}
        << QStringList{"第 1 条“甲”（关机）：不会触发", "第 3 条“丙”（重启）：不会触发"};
    QTest::newRow("an action no runner has")
        << QByteArrayList{record("丁", "局域网", date("2031-06-01 11:58:59"), "true")}
        << QStringList{"第 1 条“丁”（局域网）：执行程序没有这个动作"};
}

void TestTaskList::save_names_tasks_that_never_fire() {
    QFETCH(QByteArrayList, records);
    QFETCH(QStringList, named);
    use_clock_at("2030-06-01 12:00:00");
    put_fake_runner();
    put_file("config.json", "[" + records.join(", ") + "]");
    open_editor();
    if (named.isEmpty()) {
        click(button("保存"));
        QCOMPARE(only_box(), saved_box(0));
        return;
    }
    const QString asked = "以下已启用的任务永远不会执行：\n" + named.join("\n") + "\n仍要保存吗？";
    MessageBox::answer_next(false);
    click(button("保存"));
    QCOMPARE(only_box(), "确认保存: " + asked);
    QCOMPARE(file_bytes("runner_started"), QByteArray("(none)"));
    // Saved all the same, no other question comes: none is due within a minute.
    MessageBox::answer_next(true);
    click(button("保存"));
    auto shown = MessageBox::take_shown();
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown[0].text, asked);
    QCOMPARE(shown[1].text, saved_text(static_cast<int>(std::count_if(
                                records.begin(), records.end(), [](const QByteArray& record) {
                                    return record.contains("\"is_enable\": true");
                                }))));
}

void TestTaskList::countdown_row_turns_overdue_at_its_moment() {
    use_clock_at("2030-06-01 11:59:58");
    put_file("config.json",
             R"([{"act": ["关机", {}], "fac": ["倒计时", {"trigger": "date", "run_date": )"
             R"("2030-06-01 12:00:00"}], "name": "甲", "is_enable": true}])");
    a_runner_runs_here();
    open_editor();
    QCOMPARE(next_moment_of(0), QString("2030-06-01 12:00:00"));
    clock->advance(1);
    QVERIFY(holds_throughout(
        10 * refresh_interval, [&] { return next_moment_of(0) == "2030-06-01 12:00:00"; },
        run_events_through));
    // Nothing but the clock moves: the row looks again by itself.
    clock->advance(1);
    QTRY_COMPARE(next_moment_of(0), QString("已过期"));
}

void TestTaskList::disabled_row_shows_so() {
    put_fake_runner();
    put_file("config.json", "[" + stored(1, "false") + ", " + stored(2) + "]");
    open_editor();
    QCOMPARE(next_moment_of(0), QString("已停用"));
    QVERIFY(next_moment_of(1) != "已停用");
    tick_box(tick_of(1));
    tick_box(tick_of(0));
    click(button("保存"));
    QCOMPARE(only_box(), saved_box(1));
    QCOMPARE(next_moment_of(1), QString("已停用"));
    QVERIFY(next_moment_of(0) != "已停用");
}

// Until Save the runner goes on with the tasks as saved: an edited row says
// so, and shows what the runner will do, not what the edit says.
void TestTaskList::edits_show_what_the_runner_does() {
    put_fake_runner();
    put_file("config.json", "[" + stored(1) + ", " + stored(2, "false") + "]");
    a_runner_runs_here();
    open_editor();
    const QString moment = next_moment_of(0);
    QVERIFY2(moment.contains(':'), qPrintable(moment));
    QCOMPARE(window->windowTitle(), QString("Morvane"));
    QCOMPARE(mark_of(0), QString());
    QVERIFY2(!status_text().contains("未保存"), qPrintable(status_text()));

    tick_box(tick_of(0));
    QCOMPARE(window->windowTitle(), QString("Morvane *"));
    QCOMPARE(mark_of(0), QString("未保存"));
    QCOMPARE(mark_of(1), QString());
    QCOMPARE(next_moment_of(0), moment);
    QVERIFY2(status_text().contains("有未保存的修改；"), qPrintable(status_text()));
    // Ticked back, the row is as saved again.
    tick_box(tick_of(0));
    QCOMPARE(window->windowTitle(), QString("Morvane"));
    QCOMPARE(mark_of(0), QString());
    QVERIFY(!status_text().contains("有未保存的修改；"));

    // A disabled task ticked stays disabled for the runner until Save.
    tick_box(tick_of(1));
    QCOMPARE(next_moment_of(1), QString("已停用"));
    QCOMPARE(mark_of(1), QString("未保存"));
    tick_box(tick_of(1));

    QTest::mouseClick(name_of(0), Qt::LeftButton);
    QTest::keyClicks(name_of(0), "b");
    QCOMPARE(mark_of(0), QString("未保存"));
    QCOMPARE(window->windowTitle(), QString("Morvane *"));
    name_of(0)->setText("任务1");
    QCOMPARE(window->windowTitle(), QString("Morvane"));

    // A deleted row leaves no row to mark; the title and status line say it.
    delete_row(1);
    QCOMPARE(window->windowTitle(), QString("Morvane *"));
    QVERIFY(status_text().contains("有未保存的修改；"));
    tick_box(tick_of(0));
    click(button("保存"));
    QCOMPARE(only_box(), saved_box(0));
    QCOMPARE(window->windowTitle(), QString("Morvane"));
    QCOMPARE(mark_of(0), QString());
    QCOMPARE(next_moment_of(0), QString("已停用"));
    QVERIFY(!status_text().contains("有未保存的修改；"));
}

void TestTaskList::closing_with_unsaved_changes_asks_data() {
    QTest::addColumn<int>("answer");  // 0 保存, 1 不保存, 2 取消
    QTest::addColumn<bool>("closed");
    QTest::addColumn<QByteArray>("saved_enabled");
    QTest::newRow("保存") << 0 << true << QByteArray("false");
    QTest::newRow("不保存") << 1 << true << QByteArray("true");
    QTest::newRow("取消") << 2 << false << QByteArray("true");
}

void TestTaskList::closing_with_unsaved_changes_asks() {
    QFETCH(int, answer);
    QFETCH(bool, closed);
    QFETCH(QByteArray, saved_enabled);
    put_fake_runner();
    put_file("config.json", "[" + stored(1) + "]");
    open_editor();
    // Nothing changed: the window closes without a question.
    QVERIFY(window->close());
    QVERIFY(MessageBox::take_shown().isEmpty());
    window->show();

    tick_box(tick_of(0));
    MessageBox::answer_next_choice(answer);
    QCOMPARE(window->close(), closed);
    auto shown = MessageBox::take_shown();
    QVERIFY(!shown.isEmpty());
    QCOMPARE(shown[0].kind, MessageBox::Kind::question);
    QCOMPARE(shown[0].buttons, QStringList({"保存", "不保存", "取消"}));
    QCOMPARE(shown[0].chosen, answer);
    QCOMPARE(window->isVisible(), !closed);
    QVERIFY(file_bytes("config.json").contains("\"is_enable\": " + saved_enabled));
}

// Two 定时 rows with the same name tell their patterns apart; a countdown
// has its moment only.
void TestTaskList::calendar_rows_say_their_pattern() {
    put_file("config.json",
             "[" + stored(23) + ", " + stored(7) +
                 R"(, {"act": ["关机", {}], "fac": ["倒计时", {"trigger": "date", "run_date": )"
                 R"("2099-05-06 07:08:09"}], "name": "n", "is_enable": true}])");
    open_editor();
    auto words = [this](int i) {
        auto* label = row(i)->findChild<QLabel*>("trigger_words");
        return label ? label->text() : QString("(none)");
    };
    QCOMPARE(words(0), QString("每天 23:00:00"));
    QCOMPARE(words(1), QString("每天 07:00:00"));
    QCOMPARE(words(2), QString("(none)"));
    // Both stand in the room between the name and the tick box.
    auto* label = row(0)->findChild<QLabel*>("trigger_words");
    QVERIFY(QRect(600, 0, 180, 50).contains(label->geometry()));
    QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width());
}

void TestTaskList::emptied_name_is_saved_as_the_default() {
    put_fake_runner();
    put_file("config.json", "[" + stored(1) + "]");
    open_editor();
    QTest::mouseClick(name_of(0), Qt::LeftButton);
    QTest::keyClick(name_of(0), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(name_of(0), Qt::Key_Backspace);
    QCOMPARE(name_of(0)->text(), QString());
    click(button("保存"));
    QCOMPARE(only_box(), saved_box(1));
    QVERIFY2(file_bytes("config.json").contains("\"name\": \"关机->定时\""),
             file_bytes("config.json").constData());
}

void TestTaskList::save_that_cannot_write_says_so() {
    put_fake_runner();
    open_editor();
    // A folder in the task file's place cannot be replaced by a file, not even
    // by root, for whom a read-only folder would not do.
    QVERIFY(QDir(folder->path()).mkpath("config.json/kept"));
    // The folder came after the editor opened: Save asks before replacing it.
    const QString box = box_after_saving_past_a_question();
    // What failed in Chinese, then the system's own reason.
    QVERIFY2(box.startsWith("错误: 任务未保存：无法写入 config.json："), qPrintable(box));
    QVERIFY2(box.size() > QString("错误: 任务未保存：无法写入 config.json：").size(),
             qPrintable(box));
    QVERIFY(no_runner_starts());
}

void TestTaskList::save_without_runner_says_so() {
    open_editor();
    type_countdown(30);
    click(button("添加"));
    const QString box = box_after_saving_past_a_question();
    QVERIFY2(box.startsWith("错误: 任务已保存，但无法启动执行程序：./drennet"), qPrintable(box));
    QVERIFY(file_bytes("config.json").startsWith(R"([{"act": ["关机", {}], "fac": ["倒计时", )"));
}

// Each condition is saved as the page made it, byte for byte; Save asks
// nothing of tasks without a moment, and a program not running is told
// at Add, which adds it all the same.
void TestTaskList::condition_tasks_are_added_and_saved() {
    put_fake_runner();
    a_runner_runs_here();
    open_editor();
    select_tab("ta2", "自定义");
    type({"ta2", "ta3", "te1"}, "morvane-not-running.exe");
    click(button("添加"));
    QCOMPARE(
        only_box(),
        QString("提示: 现在没有 morvane-not-running.exe 在运行：任务要等它运行起来，再全部结束满 "
                "10 秒后才会执行。"));
    const std::pair<const char*, QStringList> typed[] = {{"ra2", {"te2", "10", "te3", "5"}},
                                                         {"ra3", {"te4", "100", "te5", "5"}},
                                                         {"ra4", {"te6", "30"}}};
    for (const auto& [radio, keys] : typed) {
        pick(named<QRadioButton>({"ta2", "ta3", radio}));
        for (int i = 0; i < keys.size(); i += 2) type({"ta2", "ta3", keys[i]}, keys[i + 1]);
        select_tab("ta1", "重启");
        click(button("添加"));
        QCOMPARE(MessageBox::take_shown().size(), 0);
    }
    QCOMPARE(window->entry.length, 4);
    QCOMPARE(next_moment_of(0), QString("尚未生效"));

    click(button("保存"));
    QCOMPARE(only_box(), saved_box(4));
    QCOMPARE(file_bytes("config.json"),
             QByteArray(R"([{"act": ["关机", {}], "fac": ["自定义", {"trigger": "condition", )"
                        R"("condition": "program_ended", "program": "morvane-not-running.exe"}], )"
                        R"("name": "关机->自定义", "is_enable": true}, )"
                        R"({"act": ["重启", {}], "fac": ["自定义", {"trigger": "condition", )"
                        R"("condition": "cpu_idle", "percent": 10, "minutes": 5}], )"
                        R"("name": "重启->自定义", "is_enable": true}, )"
                        R"({"act": ["重启", {}], "fac": ["自定义", {"trigger": "condition", )"
                        R"("condition": "network_idle", "kbps": 100, "minutes": 5}], )"
                        R"("name": "重启->自定义", "is_enable": true}, )"
                        R"({"act": ["重启", {}], "fac": ["自定义", {"trigger": "condition", )"
                        R"("condition": "user_away", "minutes": 30}], )"
                        R"("name": "重启->自定义", "is_enable": true}])"));
    QCOMPARE(next_moment_of(3), QString("条件满足时执行"));
}

// A task file the runner reads in about a second, of far more records than
// a window of rows holds: the first rows open, the window says plainly how
// many more there are, and Save writes every record, each one not shown
// exactly as it was.
void TestTaskList::a_task_file_of_100000_records_opens_and_save_keeps_them() {
    const int records = 100000;
    const int shown = static_cast<int>(Entry::most_rows_shown);
    put_fake_runner();
    put_file("config.json", far_date_list(records, "任务0"));
    open_editor();
    QCOMPARE(window->entry.length, shown);
    const QString note = QString(
                             "config.json 中的任务多于编辑器能显示的：只显示前 %1 条，其后的 %2 "
                             "条未显示，保存时原样保留")
                             .arg(shown)
                             .arg(records - shown);
    QCOMPARE(only_box(), "提示: " + note);
    QVERIFY2(status_text().startsWith(note), qPrintable(status_text()));
    QCOMPARE(file_bytes("config.json"), far_date_list(records, "任务0"));

    QTest::mouseClick(name_of(0), Qt::LeftButton);
    QTest::keyClick(name_of(0), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(name_of(0), "first");
    click(button("保存"));
    QCOMPARE(only_box(), saved_box(records));
    QCOMPARE(file_bytes("config.json"), far_date_list(records, "first"));
}

}  // namespace morvane::test

QTEST_MAIN(morvane::test::TestTaskList)
#include "test_task_list.moc"
