// The editor's window and form: geometry, names, both trigger pages and the
// check that Add makes, driven with real clicks and keys.
#include <QApplication>
#include <QCheckBox>
#include <QIntValidator>
#include <QLabel>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <ctime>
#include <variant>

#include "backend/runner/actions.h"
#include "core/date_time.h"
#include "editor_test.h"
#include "mapping/mapping.h"
#include "qt/qt_chinese.h"
#include "qt/trigger_page.h"

using morvane::Json;
using morvane::MessageBox;

namespace morvane::test {

class TestEditorWindow : public EditorTest {
    Q_OBJECT

  private slots:
    // The editor reads the time from a clock that stands still unless a
    // test moves it.
    void init() {
        enter_new_folder();
        use_clock_at("2030-06-01 12:00:00");
        open_editor();
    }
    void cleanup() {
        close_editor_and_folder();
        MainWindow::find_runner = find_processes;
        MainWindow::runner_folder = platform::process_folder;
        MainWindow::runner_alive = platform::process_running;
    }

    void window_opens_with_first_tabs_selected();
    void names_recur_under_different_parents();
    void later_registration_replaces_earlier();
    void countdown_data();
    void countdown();
    void countdown_of_nothing_is_refused_data();
    void countdown_of_nothing_is_refused();
    void tick_greys_field_and_keeps_text();
    void timed_page_data();
    void timed_page();
    void form_check_data();
    void form_check();
    void status_line_data();
    void status_line();
    void rows_take_the_runners_moments();
    void rows_say_the_machine_is_not_woken();
    void a_date_task_the_runner_ran_is_not_asked_about_again();
    void runner_is_looked_for_only_when_something_changed();
    void window_on_a_laptop_screen_data();
    void window_on_a_laptop_screen();
    void enter_in_a_field_adds();
    void keyboard_reaches_countdown_and_save();
    void expired_countdown_asks_to_count_again();
    void expired_countdown_names_its_length();
    void qt_buttons_read_chinese();
    void broken_task_file_is_told_in_chinese();
    void timed_titles_stand_level_with_their_fields();
    void carried_out_actions_are_the_runners();
    void carried_out_triggers_are_pages_that_give_parameters();
    void each_action_page_says_what_it_does();
    void real_input_reaches_the_sleep_tab_and_the_minutes();
    void power_actions_as_the_machine_answers_data();
    void power_actions_as_the_machine_answers();

  private:
    // The runners the status line finds; the machine's own processes play no
    // part, since other runners may come and go on it.
    static inline std::vector<RunningProcess> runners;
    static inline QString runner_folder_now;
    static std::optional<std::string> fake_folder(platform::ProcessId) {
        return runner_folder_now.toStdString();
    }
    static bool fake_alive(platform::ProcessId pid) {
        return std::any_of(runners.begin(), runners.end(),
                           [pid](const RunningProcess& runner) { return runner.pid == pid; });
    }
    static inline int lookups = 0;
    static std::vector<RunningProcess> fake_lookup(const std::string& image_name) {
        ++lookups;
        return image_name == platform::image_name(platform::start_runner_command().program)
                   ? runners
                   : std::vector<RunningProcess>{};
    }

    QString shown_error() {
        auto shown = MessageBox::take_shown();
        if (shown.size() != 1) return QString("%1 boxes").arg(shown.size());
        if (shown[0].kind != MessageBox::Kind::critical || shown[0].title != "错误")
            return "box " + shown[0].title;
        return shown[0].text;
    }
};

void TestEditorWindow::window_opens_with_first_tabs_selected() {
    QCOMPARE(window->size(), QSize(1000, 800));
    QCOMPARE(window->windowTitle(), QString("Morvane"));

    auto* actions = named<QTabWidget>({"ta1"});
    auto* triggers = named<QTabWidget>({"ta2"});
    QCOMPARE(actions->geometry(), QRect(0, 0, 1000, 300));
    QCOMPARE(triggers->geometry(), QRect(0, 300, 1000, 460));
    auto titles = [](QTabWidget* tabs) {
        QStringList list;
        for (int i = 0; i < tabs->count(); ++i) list << tabs->tabText(i);
        return list;
    };
    QCOMPARE(titles(actions), QStringList({"关机", "重启", "睡眠", "休眠", "局域网", "自定义"}));
    QCOMPARE(titles(triggers), QStringList({"倒计时", "定时", "自定义"}));
    QCOMPARE(actions->tabText(actions->currentIndex()), QString("关机"));
    QCOMPARE(triggers->tabText(triggers->currentIndex()), QString("倒计时"));

    QCOMPARE(button("添加")->geometry(), QRect(700, 760, 150, 40));
    QCOMPARE(button("保存")->geometry(), QRect(850, 760, 150, 40));
}

void TestEditorWindow::names_recur_under_different_parents() {
    auto* actions = named<QTabWidget>({"ta1"});
    auto* triggers = named<QTabWidget>({"ta2"});
    QCOMPARE(named({"ta1", "ta1"}), actions->widget(0));
    QCOMPARE(named({"ta2", "ta1"}), triggers->widget(0));
    QVERIFY(named({"ta1", "ta1"}) != named({"ta2", "ta1"}));

    // A page reached by name is the very tab the container shows.
    select_tab("ta2", "定时");
    QCOMPARE(named({"ta2", "ta2"}), triggers->currentWidget());

    auto* days = named<QLineEdit>({"ta2", "ta1", "te1"});
    auto* year = named<QLineEdit>({"ta2", "ta2", "te1"});
    QVERIFY(days != year);
    QCOMPARE(days->geometry(), QRect(150, 100, 50, 40));
    QCOMPARE(year->geometry(), QRect(270, 38, 100, 40));
    QCOMPARE(qobject_cast<const QIntValidator*>(days->validator())->top(), 99);
    QCOMPARE(qobject_cast<const QIntValidator*>(year->validator())->top(), 9999);
}

void TestEditorWindow::later_registration_replaces_earlier() {
    QWidget parent;
    auto* first = BaseQt::make<QLabel>(&parent, "la1");
    auto* second = BaseQt::make<QLabel>(&parent, "la1");
    QCOMPARE(BaseQt::child(&parent, "la1"), second);
    QCOMPARE(first->parentWidget(), &parent);
}

void TestEditorWindow::countdown_data() {
    QTest::addColumn<QStringList>("typed");  // days, hours, minutes, seconds
    QTest::addColumn<bool>("clear_minutes");
    QTest::addColumn<qint64>("seconds");
    QTest::newRow("days 1") << QStringList{"1", "", "", ""} << false << 86400ll;
    QTest::newRow("minutes 2, seconds 5") << QStringList{"", "", "2", "5"} << false << 125ll;
    QTest::newRow("hours 24") << QStringList{"", "24", "", ""} << false << 86400ll;
    QTest::newRow("minutes 5 cleared") << QStringList{"", "", "5", ""} << true << 0ll;
    QTest::newRow("a lone plus") << QStringList{"+", "", "", ""} << false << 0ll;
    QTest::newRow("plus before a number") << QStringList{"", "", "", "+7"} << false << 7ll;
}

void TestEditorWindow::countdown() {
    QFETCH(QStringList, typed);
    QFETCH(bool, clear_minutes);
    QFETCH(qint64, seconds);

    auto now = [this] { return std::chrono::system_clock::to_time_t(clock->now()); };
    const std::time_t typed_at = now();
    for (int i = 0; i < typed.size(); ++i)
        if (!typed[i].isEmpty()) type({"ta2", "ta1", QString("te%1").arg(i + 1)}, typed[i]);
    // The moment counts from the last edit, not from the first keystroke.
    clock->advance(7);
    if (clear_minutes) clear({"ta2", "ta1", "te3"});
    const std::time_t last_edit = clear_minutes ? now() : typed_at;

    QCOMPARE(named<QLabel>({"ta2", "ta1", "la3"})->text(), QString::number(seconds));
    const std::string shown = named<QLabel>({"ta2", "ta1", "la5"})->text().toStdString();
    auto moment = parse_date_time(shown);
    QVERIFY2(moment, shown.c_str());
    const std::time_t target = to_epoch(*moment);
    QCOMPARE(target, last_edit + seconds);

    // The page keeps the moment it shows, but a countdown of 0 as none at all.
    const Json* time = BaseQt::value(named({"ta2", "ta1"}), "time");
    QVERIFY(time);
    QCOMPARE(time->get<std::time_t>(), seconds ? target : 0);
}

void TestEditorWindow::countdown_of_nothing_is_refused_data() {
    QTest::addColumn<QString>("typed");
    QTest::newRow("never typed") << "";
    QTest::newRow("typed 0") << "0";
    QTest::newRow("a lone plus") << "+";
}

void TestEditorWindow::countdown_of_nothing_is_refused() {
    QFETCH(QString, typed);
    if (!typed.isEmpty()) type({"ta2", "ta1", "te2"}, typed);
    click(button("添加"));
    QCOMPARE(shown_error(), QString("倒计时不可为0"));
    QCOMPARE(window->entry.length, 0);
}

void TestEditorWindow::tick_greys_field_and_keeps_text() {
    select_tab("ta2", "定时");
    for (int n = 1; n <= 7; ++n) {
        const QString row = QString::number(n);
        type({"ta2", "ta2", "te" + row}, "5");
        auto* tick = named<QCheckBox>({"ta2", "ta2", "ti" + row});
        auto* field = named<QLineEdit>({"ta2", "ta2", "te" + row});
        tick_box(tick);
        QVERIFY2(!field->isEnabled(), qPrintable("row " + row));
        QCOMPARE(field->text(), QString("5"));
        tick_box(tick);
        QVERIFY2(field->isEnabled(), qPrintable("row " + row));
        QCOMPARE(field->text(), QString("5"));
    }
}

// Each row: fields typed (row number to text), rows ticked, then what the
// check gives: the parameters as the task file holds them, or the message.
void TestEditorWindow::timed_page_data() {
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<QList<int>>("ticked");
    QTest::addColumn<QString>("expected");
    QTest::newRow("nothing set") << QStringList{} << QList<int>{} << "至少选1个";
    QTest::newRow("hour 23, minute 30") << QStringList{"5=23", "6=30"} << QList<int>{}
                                        << R"({"trigger": "cron", "hour": 23, "minute": 30})";
    QTest::newRow("minute 0 typed")
        << QStringList{"6=0"} << QList<int>{} << R"({"trigger": "cron", "minute": 0})";
    QTest::newRow("year 1999 and month 13")
        << QStringList{"1=1999", "2=13"} << QList<int>{} << "年的范围要在2000和9999之间";
    QTest::newRow("month 13") << QStringList{"2=13"} << QList<int>{} << "月的范围要在1和12之间";
    QTest::newRow("second ticked over 75")
        << QStringList{"7=75"} << QList<int>{7} << R"({"trigger": "cron", "second": "*"})";
    QTest::newRow("weekday 7") << QStringList{"3=7"} << QList<int>{} << "星期的范围要在0和6之间";
    QTest::newRow("every field in order")
        << QStringList{"1=2027", "2=1", "3=0", "4=31", "5=0", "6=59"} << QList<int>{7}
        << R"({"trigger": "cron", "year": 2027, "month": 1, "day_of_week": 0, "day": 31, )"
           R"("hour": 0, "minute": 59, "second": "*"})";
    QTest::newRow("a lone plus is no minute")
        << QStringList{"6=+"} << QList<int>{} << "分的范围要在0和59之间";
}

void TestEditorWindow::timed_page() {
    QFETCH(QStringList, typed);
    QFETCH(QList<int>, ticked);
    QFETCH(QString, expected);

    select_tab("ta2", "定时");
    for (const QString& field : typed)
        type({"ta2", "ta2", "te" + field.section('=', 0, 0)}, field.section('=', 1));
    for (int n : ticked) tick_box(named<QCheckBox>({"ta2", "ta2", QString("ti%1").arg(n)}));

    Result<Json> made = window->entry.check();
    if (made.ok())
        QCOMPARE(QString::fromStdString(dump_json(made.value()["fac"][1])), expected);
    else
        QCOMPARE(QString::fromStdString(made.error()), expected);
}

// Each row: action tab, trigger tab, a countdown in seconds typed first (0:
// none), Add pressed this many times before, and what the last Add gives:
// the record's "act" and "fac", or the message. "{la5}" stands for the moment
// the countdown page shows.
void TestEditorWindow::form_check_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<int>("countdown");
    QTest::addColumn<int>("added_before");
    QTest::addColumn<QString>("expected");
    // The 局域网 page opens with no MAC address.
    const QString no_mac = "\"mac\" 的值 \"\" 不是形如 \"AA:BB:CC:DD:EE:FF\" 的网卡地址";
    QTest::newRow("wake without its address, over the condition page")
        << "局域网"
        << "自定义" << 0 << 0 << no_mac;
    QTest::newRow("condition page left empty")
        << "重启"
        << "自定义" << 0 << 0 << "请填写程序名称（如 ffmpeg.exe）";
    QTest::newRow("wake without its address") << "局域网"
                                              << "倒计时" << 30 << 0 << no_mac;
    QTest::newRow("valid countdown")
        << "关机"
        << "倒计时" << 30 << 0
        << R"({"act": ["关机", {}], "fac": ["倒计时", {"trigger": "date", "run_date": "{la5}"}]})";
    QTest::newRow("valid calendar pattern")
        << "重启"
        << "定时" << 0 << 0
        << R"({"act": ["重启", {}], "fac": ["定时", {"trigger": "cron", "hour": "*"}]})";
    QTest::newRow("custom action, lock first")
        << "自定义"
        << "定时" << 0 << 0
        << R"({"act": ["自定义", {"action": "lock"}], )"
           R"("fac": ["定时", {"trigger": "cron", "hour": "*"}]})";
    QTest::newRow("five rows present") << "局域网"
                                       << "自定义" << 30 << 5 << "只能存在5条任务";
}

void TestEditorWindow::form_check() {
    QFETCH(QString, action);
    QFETCH(QString, trigger);
    QFETCH(int, countdown);
    QFETCH(int, added_before);
    QFETCH(QString, expected);

    if (countdown) type_countdown(countdown);
    for (int i = 0; i < added_before; ++i) click(button("添加"));
    QCOMPARE(window->entry.length, added_before);
    QVERIFY(MessageBox::take_shown().isEmpty());

    select_tab("ta1", action);
    select_tab("ta2", trigger);
    if (trigger == "定时") tick_box(named<QCheckBox>({"ta2", "ta2", "ti5"}));
    expected.replace("{la5}", named<QLabel>({"ta2", "ta1", "la5"})->text());

    Result<Json> made = window->entry.check();
    QCOMPARE(QString::fromStdString(made.ok() ? dump_json(made.value()) : made.error()), expected);

    click(button("添加"));
    if (made.ok()) {
        QVERIFY(MessageBox::take_shown().isEmpty());
        QCOMPARE(window->entry.length, added_before + 1);
    } else {
        QCOMPARE(shown_error(), expected);
        QCOMPARE(window->entry.length, added_before);
    }
}

void TestEditorWindow::status_line_data() {
    QTest::addColumn<QList<qint64>>("running");
    QTest::addColumn<QByteArray>("status_file");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("red");
    // The folder the runner works in; empty: this one.
    QTest::addColumn<QString>("folder");
    const QByteArray head = "started 2030-06-01 12:00:05\npid 4242\n";
    QTest::newRow("no runner, no status file")
        << QList<qint64>() << QByteArray() << "执行程序未运行：已保存的任务不会执行" << true
        << QString();
    QTest::newRow("no runner, its last start failed")
        << QList<qint64>() << head + "drennet: config.json: expected a list of tasks\n"
        << "执行程序未运行：已保存的任务不会执行；上次启动：执行程序报告：config.json：不是任务列表"
        << true << QString();
    QTest::newRow("runner of the status file")
        << QList<qint64>({4242}) << head + "task 0: next 2030-06-02 00:00:00\n"
        << "执行程序运行中（自 2030-06-01 12:00:05 起）" << false << QString();
    QTest::newRow("runner with a skipped task")
        << QList<qint64>({4242})
        << head +
               "task 0: next 2030-06-02 00:00:00\ntask 1: skipped: \"act\": no action named "
               "\"注销\"\n"
        << "执行程序运行中（自 2030-06-01 12:00:05 起）；第 2 条任务已跳过：执行程序没有动作“注销”"
        << false << QString();
    QTest::newRow("runner whose warning was postponed")
        << QList<qint64>({4242})
        << head +
               "task 0: next 2030-06-02 00:00:00\ntask 1: next 2030-06-01 12:05:00\n"
               "task 1: answered 推迟 10 分钟 at 2030-06-01 12:04:10 for 2030-06-01 12:05:00, "
               "next 2030-06-01 12:15:00\n"
        << "执行程序运行中（自 2030-06-01 12:00:05 起）；最近的提醒：第 2 条任务推迟 10 "
           "分钟，改为 2030-06-01 12:15:00（12:04:10 回答）"
        << false << QString();
    QTest::newRow("runner whose warnings were answered twice, the last skipped")
        << QList<qint64>({4242})
        << head +
               "task 0: answered 立即执行 at 2030-06-01 12:04:10 for 2030-06-01 12:05:00\n"
               "task 0: answered 跳过本次 at 2030-06-01 12:05:02 for 2030-06-01 12:06:00\n"
               "drennet: warning not shown, the actions run at their moments: no display\n"
        << "执行程序运行中（自 2030-06-01 12:00:05 起）；最近的提醒：第 1 "
           "条任务跳过本次（12:05:02 回答）；执行程序报告：提醒无法显示，动作仍按时执行：no display"
        << false << QString();
    QTest::newRow("runner the status file does not know")
        << QList<qint64>({77}) << head + "drennet: config.json: syntax error\n"
        << "执行程序运行中（自 2030-06-01 11:00:00 起）" << false << QString();
    QTest::newRow("runner with a status file of a 23-digit process ID")
        << QList<qint64>({4242})
        << QByteArray(
               "started 2030-06-01 12:00:05\npid 99999999999999999999999\n"
               "task 0: next 2030-06-02 00:00:00\n")
        << "执行程序运行中（自 2030-06-01 11:00:00 起）" << false << QString();
    QTest::newRow("runner given an empty list")
        << QList<qint64>({4242}) << head << "执行程序运行中，没有任务" << false << QString();
    QTest::newRow("runner holding off after logon")
        << QList<qint64>({4242})
        << head +
               "task 0: next 2030-06-01 12:02:05\nstarted at logon: nothing runs before "
               "2030-06-01 12:02:05\n"
        << "执行程序运行中（自 2030-06-01 12:00:05 起）；登录后暂缓：12:02:05 前不执行" << false
        << QString();
    QTest::newRow("runner past its logon hold")
        << QList<qint64>({4242})
        << head +
               "task 0: next 2030-06-01 12:02:05\nstarted at logon: nothing runs before "
               "2030-06-01 11:59:00\n"
        << "执行程序运行中（自 2030-06-01 12:00:05 起）" << false << QString();
    QTest::newRow("runner keeping the machine awake")
        << QList<qint64>({4242})
        << head + "task 0: next 2030-06-02 00:00:00\nawake: kept while a task waits\n"
        << "执行程序运行中（自 2030-06-01 12:00:05 起）；保持唤醒：有任务在等待" << false
        << QString();
    QTest::newRow("runner that let the machine sleep again")
        << QList<qint64>({4242})
        << head +
               "task 0: next 2030-06-02 00:00:00\nawake: kept while a task waits\n"
               "awake: released, no task waits\n"
        << "执行程序运行中（自 2030-06-01 12:00:05 起）" << false << QString();
    QTest::newRow("runner that cannot keep the machine awake")
        << QList<qint64>({4242})
        << head +
               "task 0: next 2030-06-02 00:00:00\n"
               "drennet: cannot keep the machine awake: 没有系统总线：No such file or directory\n"
        << "执行程序运行中（自 2030-06-01 12:00:05 起）" << false << QString();
    QTest::newRow("runner of another folder")
        << QList<qint64>({4242}) << head + "task 0: next 2030-06-02 00:00:00\n"
        << "执行程序运行中，但执行的是另一个文件夹的任务：/elsewhere/Morvane；"
           "在此保存后，它将改为执行本文件夹的任务"
        << false << "/elsewhere/Morvane";
}

// The runner is looked for every second: the line follows it without any
// action in the window.
void TestEditorWindow::status_line() {
    QFETCH(QList<qint64>, running);
    QFETCH(QByteArray, status_file);
    QFETCH(QString, shown);
    QFETCH(bool, red);
    QFETCH(QString, folder);
    auto* line = named<QLabel>({"la1"});
    QCOMPARE(line->geometry(), QRect(0, 760, 700, 40));
    runners.clear();
    for (qint64 pid : running)
        runners.push_back(
            {static_cast<platform::ProcessId>(pid), local_moment("2030-06-01 11:00:00")});
    runner_folder_now = folder.isEmpty() ? QDir::currentPath() : folder;
    MainWindow::runner_folder = fake_folder;
    MainWindow::runner_alive = fake_alive;
    MainWindow::find_runner = fake_lookup;
    // The window looks for runners again when the status file changes.
    put_file("drennet.status", status_file.isEmpty() ? QByteArray("none") : status_file);
    QTRY_COMPARE(line->toolTip(), shown);
    // Each of these fits the line whole, in a second line where one is not
    // enough.
    QCOMPARE(line->text(), shown);
    QVERIFY2(line->heightForWidth(line->width()) <= line->height(),
             qPrintable(QString::number(line->heightForWidth(line->width()))));
    QCOMPARE(line->palette().color(QPalette::WindowText) == QColor(Qt::red), red);

    runners.clear();
    QTRY_VERIFY(line->toolTip().startsWith("执行程序未运行：已保存的任务不会执行"));
}

// While a runner of this folder runs, a row shows that runner's first moment,
// after a logon hold too; without it, that nothing runs.
void TestEditorWindow::rows_take_the_runners_moments() {
    window.reset();
    put_file("config.json",
             R"([{"act": ["关机", {}], "fac": ["定时", {"trigger": "cron", "minute": "*"}], )"
             R"("name": "n", "is_enable": true}])");
    put_file("drennet.status",
             "started 2030-06-01 11:59:40\npid 4242\ntask 0: next 2030-06-01 12:01:40\n"
             "started at logon: nothing runs before 2030-06-01 12:01:40\n");
    runners = {{4242, local_moment("2030-06-01 11:59:40")}};
    runner_folder_now = QDir::currentPath();
    MainWindow::runner_folder = fake_folder;
    MainWindow::runner_alive = fake_alive;
    MainWindow::find_runner = fake_lookup;
    open_editor();
    auto* moment = window->entry.entry_list.at(0)->findChild<QLabel*>("next_moment");
    QCOMPARE(moment->text(), QString("2030-06-01 12:01:40"));
    QVERIFY(named<QLabel>({"la1"})->toolTip().contains("登录后暂缓：12:01:40 前不执行"));
    runners.clear();
    QTRY_COMPARE(moment->text(), QString("不会执行：执行程序未运行"));
}

// A runner that cannot wake the machine: the rows of its shutdown and
// restart tasks say their moments pass while it sleeps; a sleep task's does
// not, nor does a disabled one's.
void TestEditorWindow::rows_say_the_machine_is_not_woken() {
    window.reset();
    put_file("config.json",
             R"([{"act": ["关机", {}], "fac": ["倒计时", {"trigger": "date", "run_date": )"
             R"("2030-06-02 00:00:00"}], "name": "a", "is_enable": true}, )"
             R"({"act": ["睡眠", {}], "fac": ["倒计时", {"trigger": "date", "run_date": )"
             R"("2030-06-02 00:00:00"}], "name": "b", "is_enable": true}, )"
             R"({"act": ["重启", {}], "fac": ["定时", {"trigger": "cron", "hour": 3}], )"
             R"("name": "c", "is_enable": false}])");
    put_file("drennet.status",
             "started 2030-06-01 11:59:40\npid 4242\ntask 0: next 2030-06-02 00:00:00\n"
             "task 1: next 2030-06-02 00:00:00\ntask 2: disabled\n"
             "drennet: cannot wake the machine from sleep: 本机没有唤醒定时器\n");
    runners = {{4242, local_moment("2030-06-01 11:59:40")}};
    runner_folder_now = QDir::currentPath();
    MainWindow::runner_folder = fake_folder;
    MainWindow::runner_alive = fake_alive;
    MainWindow::find_runner = fake_lookup;
    open_editor();
    auto moment = [&](int row) {
        return window->entry.entry_list.at(row)->findChild<QLabel*>("next_moment")->text();
    };
    QTRY_COMPARE(moment(0), QString("2030-06-02 00:00:00，睡眠中不会唤醒"));
    QCOMPARE(moment(1), QString("2030-06-02 00:00:00"));
    QCOMPARE(moment(2), QString("已停用"));
    // Refreshed again, the note is not said twice.
    window->entry.refresh_next_moments();
    QCOMPARE(moment(0), QString("2030-06-02 00:00:00，睡眠中不会唤醒"));
    runners.clear();
    QTRY_COMPARE(moment(0), QString("不会执行：执行程序未运行"));
}

// A Save a few seconds after a countdown's moment: the running runner says
// it ran that task, so the row says so and Save asks nothing about it (the
// runner Save starts does not run it again).
void TestEditorWindow::a_date_task_the_runner_ran_is_not_asked_about_again() {
    window.reset();
    put_file("config.json",
             R"([{"act": ["关机", {}], "fac": ["倒计时", {"trigger": "date", )"
             R"("run_date": "2030-06-01 11:59:57"}], "name": "n", "is_enable": true}])");
    put_file("drennet.status",
             "started 2030-06-01 11:59:40\npid 4242\ntask 0: ran for 2030-06-01 11:59:57: 关机\n");
    runners = {{4242, local_moment("2030-06-01 11:59:40")}};
    runner_folder_now = QDir::currentPath();
    MainWindow::runner_folder = fake_folder;
    MainWindow::runner_alive = fake_alive;
    MainWindow::find_runner = fake_lookup;
    open_editor();
    auto* moment = window->entry.entry_list.at(0)->findChild<QLabel*>("next_moment");
    QCOMPARE(moment->text(), QString("已于 11:59:57 执行"));
    // No runner is put here to start: the one box is Save's outcome, which
    // says so, and no question came before it.
    click(button("保存"));
    const auto shown = MessageBox::take_shown();
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown[0].title != QString("确认保存"), qPrintable(shown[0].text));
}

// Every process is looked at again only when the status file changes or a
// runner seen has ended, however often the window looks.
void TestEditorWindow::runner_is_looked_for_only_when_something_changed() {
    runners = {{4242, local_moment("2030-06-01 11:59:40")}};
    runner_folder_now = QDir::currentPath();
    MainWindow::runner_folder = fake_folder;
    MainWindow::runner_alive = fake_alive;
    MainWindow::find_runner = fake_lookup;
    put_file("drennet.status", "started 2030-06-01 11:59:40\npid 4242\n");
    auto* line = named<QLabel>({"la1"});
    QTRY_COMPARE(line->toolTip(), QString("执行程序运行中，没有任务"));
    const int found = lookups;
    for (int i = 0; i < 20; ++i) window->refresh();
    QCOMPARE(lookups, found);

    put_file("drennet.status",
             "started 2030-06-01 11:59:41\npid 4242\ntask 0: next 2030-06-02 00:00:00\n");
    window->refresh();
    QCOMPARE(lookups, found + 1);
    QCOMPARE(line->toolTip(), QString("执行程序运行中（自 2030-06-01 11:59:41 起）"));

    // The runner ends: looked for once more, then no more while none runs.
    runners.clear();
    window->refresh();
    QCOMPARE(lookups, found + 2);
    QVERIFY(line->toolTip().startsWith("执行程序未运行"));
    for (int i = 0; i < 20; ++i) window->refresh();
    QCOMPARE(lookups, found + 2);
}

void TestEditorWindow::window_on_a_laptop_screen_data() {
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<int>("stored_rows");
    QTest::addColumn<bool>("compact");
    QTest::newRow("1366x728, no tasks") << QSize(1366, 728) << 0 << true;
    QTest::newRow("1366x728, five tasks") << QSize(1366, 728) << 5 << true;
    QTest::newRow("1280x693, five tasks") << QSize(1280, 693) << 5 << true;
    QTest::newRow("1920x1040, five tasks") << QSize(1920, 1040) << 5 << true;
    QTest::newRow("1920x1040, four tasks") << QSize(1920, 1040) << 4 << false;
}

// 1366 by 768 with a 40-pixel task bar, and 1920 by 1080 at 150%: where the
// whole window does not fit, the form, the buttons and the status line stay
// in sight and the rows scroll under them; where it fits, nothing moves.
void TestEditorWindow::window_on_a_laptop_screen() {
    QFETCH(QSize, screen);
    QFETCH(int, stored_rows);
    QFETCH(bool, compact);
    window.reset();
    QByteArrayList records;
    for (int i = 0; i < stored_rows; ++i)
        records << R"({"act": ["关机", {}], "fac": ["定时", {"trigger": "cron", "hour": 3}], )"
                   R"("name": "n", "is_enable": true})";
    put_file("config.json", "[" + records.join(", ") + "]");
    set_screen(QRect(QPoint(0, 0), screen));
    open_editor();

    QCOMPARE(window->compact(), compact);
    QVERIFY2(window->frameGeometry().height() <= screen.height(),
             qPrintable(QString::number(window->frameGeometry().height())));
    QVERIFY(window->frameGeometry().width() <= screen.width());
    if (!compact) {
        QCOMPARE(window->size(), QSize(1000, 800 + 50 * stored_rows));
        QCOMPARE(named({"ta1"})->geometry(), QRect(0, 0, 1000, 300));
        QCOMPARE(button("保存")->mapTo(window.get(), QPoint(0, 0)), QPoint(850, 760));
        QCOMPARE(window->entry.entry_list.back()->mapTo(window.get(), QPoint(0, 0)),
                 QPoint(0, 800 + 50 * (stored_rows - 1)));
        return;
    }

    auto* scroll = window->findChild<QScrollArea*>();
    // Wholly inside the window, and for a row inside the list's view too.
    auto in_sight = [&](QWidget* widget) {
        const QRect in_window(widget->mapTo(window.get(), QPoint(0, 0)), widget->size());
        if (!window->rect().contains(in_window)) return false;
        if (!window->canvas->isAncestorOf(widget)) return true;
        const QRect in_view(widget->mapTo(scroll->viewport(), QPoint(0, 0)), widget->size());
        return scroll->viewport()->rect().contains(in_view);
    };
    auto* actions = named<QTabWidget>({"ta1"});
    QVERIFY(in_sight(actions->tabBar()));
    QVERIFY(actions->height() < 300);
    QCOMPARE(named({"ta2"})->size(), QSize(1000, 460));
    for (const char* field : {"te1", "te2", "te3", "te4"})
        QVERIFY2(in_sight(named({"ta2", "ta1", field})), field);
    QVERIFY(in_sight(button("添加")));
    QVERIFY(in_sight(button("保存")));
    QVERIFY(in_sight(named({"la1"})));
    select_tab("ta2", "定时");
    for (int n = 1; n <= 7; ++n) {
        const QString field = QString("te%1").arg(n);
        QVERIFY2(in_sight(named({"ta2", "ta2", field})), qPrintable(field));
    }

    if (stored_rows == 0) {
        type_countdown(30);
        for (int i = 0; i < 5; ++i) click(button("添加"));
        QCOMPARE(window->entry.length, 5);
        // Each new row was brought into sight as it came.
        QVERIFY(in_sight(window->entry.entry_list.back()));
        QVERIFY(window->frameGeometry().height() <= screen.height());
    }
    QVERIFY(in_sight(button("保存")));
    scroll->verticalScrollBar()->setValue(0);
    QVERIFY(in_sight(window->entry.entry_list.front()));
    // Every row can be scrolled to, with the buttons still in sight.
    for (QWidget* row : window->entry.entry_list) {
        scroll->ensureWidgetVisible(row, 0, 0);
        QVERIFY(in_sight(row));
        QVERIFY(in_sight(button("添加")));
    }
    // The scroll bars follow the window's size once its resize is through.
    QTRY_VERIFY(!scroll->horizontalScrollBar()->isVisible());
}

void TestEditorWindow::enter_in_a_field_adds() {
    QVERIFY(button("添加")->isDefault());
    type_countdown(30);
    QTest::keyClick(named<QLineEdit>({"ta2", "ta1", "te4"}), Qt::Key_Return);
    QCOMPARE(window->entry.length, 1);
    select_tab("ta2", "定时");
    type({"ta2", "ta2", "te5"}, "7");
    QTest::keyClick(named<QLineEdit>({"ta2", "ta2", "te5"}), Qt::Key_Enter);
    QCOMPARE(window->entry.length, 2);
    QVERIFY(MessageBox::take_shown().isEmpty());
}

// The keyboard's way through the form, which the end-to-end test under wine
// follows, since it cannot see where a field is drawn: the window opens in
// the countdown's first field, Tab steps through the four fields, Enter adds
// the task and leaves the field focused, and two Tabs on stands 保存.
void TestEditorWindow::keyboard_reaches_countdown_and_save() {
    QApplication::setActiveWindow(window.get());
    QCOMPARE(QApplication::focusWidget(), named({"ta2", "ta1", "te1"}));
    for (const char* field : {"te2", "te3", "te4"}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), named({"ta2", "ta1", field}));
    }
    QTest::keyClicks(QApplication::focusWidget(), "6");
    QCOMPARE(named<QLineEdit>({"ta2", "ta1", "te4"})->text(), QString("6"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(window->entry.length, 1);
    QCOMPARE(window->height(), 850);
    QCOMPARE(QApplication::focusWidget(), named({"ta2", "ta1", "te4"}));
    for (const char* text : {"添加", "保存"}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), button(text));
    }
    // From the calendar page's last field, too, Tab leads on to 添加.
    select_tab("ta2", "定时");
    QWidget* last = named({"ta2", "ta2", "te7"});
    last->setFocus();
    QTest::keyClick(last, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), button("添加"));
    QVERIFY(MessageBox::take_shown().isEmpty());
}

// A countdown left until its moment passed: the page says so by itself, and
// Add refuses it until a field is edited again.
void TestEditorWindow::expired_countdown_asks_to_count_again() {
    type({"ta2", "ta1", "te3"}, "3");
    auto* moment = named<QLabel>({"ta2", "ta1", "la5"});
    const QString typed = moment->text();
    QCOMPARE(typed, QString("2030-06-01 12:03:00"));
    clock->advance(60);
    click(button("添加"));
    QCOMPARE(window->entry.length, 1);
    QVERIFY(MessageBox::take_shown().isEmpty());
    clock->advance(120);
    QTRY_COMPARE(moment->text(), typed + "（已过期）");

    // 否 adds nothing; the page keeps its moment.
    MessageBox::answer_next(false);
    click(button("添加"));
    auto shown = MessageBox::take_shown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].kind, MessageBox::Kind::question);
    QCOMPARE(shown[0].text, QString("倒计时已过期。从现在起重新计时 3 分钟？"));
    QCOMPARE(shown[0].accept_text + "/" + shown[0].reject_text, QString("是/否"));
    QCOMPARE(window->entry.length, 1);
    QCOMPARE(moment->text(), typed + "（已过期）");

    // 是 adds it, 3 minutes from now.
    MessageBox::answer_next(true);
    click(button("添加"));
    QCOMPARE(MessageBox::take_shown().size(), 1);
    QCOMPARE(window->entry.length, 2);
    const Json& conf = *BaseQt::value(window->entry.entry_list.back(), "conf");
    QCOMPARE(QString::fromStdString(conf["fac"][1]["run_date"].get<std::string>()),
             QString("2030-06-01 12:06:00"));
    QCOMPARE(moment->text(), QString("2030-06-01 12:06:00"));
}

// Days, hours and seconds are named as typed, the empty ones left out.
void TestEditorWindow::expired_countdown_names_its_length() {
    type({"ta2", "ta1", "te1"}, "1");
    type({"ta2", "ta1", "te2"}, "2");
    type({"ta2", "ta1", "te4"}, "5");
    clock->advance(2 * 86400);
    click(button("添加"));
    const auto shown = MessageBox::take_shown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].text, QString("倒计时已过期。从现在起重新计时 1 天 2 小时 5 秒？"));
    QCOMPARE(window->entry.length, 0);
}

// Qt's own buttons, in the editor's boxes, from Qt's Chinese translation
// beside the program (as the Windows package ships it) or Qt's own folder.
void TestEditorWindow::qt_buttons_read_chinese() {
    QVERIFY(load_qt_chinese(*QCoreApplication::instance()));
    QMessageBox box(QMessageBox::Information, "应用", "应用成功",
                    QMessageBox::Ok | QMessageBox::Cancel);
    QCOMPARE(box.button(QMessageBox::Ok)->text(), QString("确定"));
    QCOMPARE(box.button(QMessageBox::Cancel)->text(), QString("取消"));
}

void TestEditorWindow::broken_task_file_is_told_in_chinese() {
    window.reset();
    put_file("config.json", "this is not JSON");
    open_editor();
    const QString shown = shown_error();
    QVERIFY2(shown.contains("config.json 第 1 行第 2 列：不是有效的 JSON"), qPrintable(shown));
}

void TestEditorWindow::timed_titles_stand_level_with_their_fields() {
    select_tab("ta2", "定时");
    QWidget* page = named({"ta2", "ta2"});
    const QStringList titles = {"年", "月份", "星期", "日", "时", "分", "秒"};
    auto* strip = named<QLabel>({"ta2", "ta2", "l1"});
    QCOMPARE(strip->geometry(), QRect(200, 20, 80, 400));
    for (int k = 0; k < titles.size(); ++k) {
        const QString n = QString::number(k + 1);
        auto* title = named<QLabel>({"la" + n}, strip);
        QCOMPARE(title->text(), titles[k]);
        const QRect field = named({"ta2", "ta2", "te" + n})->geometry();
        const int centre = title->mapTo(page, title->rect().center()).y();
        QVERIFY2(centre >= field.top() && centre <= field.bottom(),
                 qPrintable(QString("%1 at %2, field %3 to %4")
                                .arg(titles[k])
                                .arg(centre)
                                .arg(field.top())
                                .arg(field.bottom())));
        // The text itself stands left of the field, never under it.
        QVERIFY(title->mapTo(page, QPoint(title->width(), 0)).x() <= field.left());
    }
    auto* every = named<QLabel>({"ta2", "ta2", "l2"});
    QCOMPARE(every->text(), QString("每"));
    const QRect tick = named({"ta2", "ta2", "ti1"})->geometry();
    QVERIFY(every->geometry().bottom() < tick.top() + tick.height() / 2 - 8);
    QVERIFY(every->geometry().left() <= tick.left() + 4);
}

// An action tab that Add accepts is one a runner carries out, and every
// action a runner has can be added from a tab.
void TestEditorWindow::carried_out_actions_are_the_runners() {
    QStringList editor;
    for (const auto& [title, entry] : act_map()) editor << title;
    QStringList runner;
    for (const FuncEntry& entry : func_map()) runner << QString::fromStdString(entry.name);
    for (const ChosenAction& chosen : chosen_actions())
        if (!runner.contains(QString::fromStdString(chosen.tab)))
            runner << QString::fromStdString(chosen.tab);
    editor.sort();
    runner.sort();
    QCOMPARE(editor, runner);
    // Each of them is a tab of the window.
    auto* actions = named<QTabWidget>({"ta1"});
    QStringList tabs;
    for (int i = 0; i < actions->count(); ++i) tabs << actions->tabText(i);
    for (const QString& title : runner) QVERIFY2(tabs.contains(title), qPrintable(title));
}

// The trigger table reaches each trigger it carries out through the page's
// names, and the page found there is the tab of that title and gives the
// parameters; a row that led elsewhere would refuse its tab at every Add.
void TestEditorWindow::carried_out_triggers_are_pages_that_give_parameters() {
    auto* triggers = named<QTabWidget>({"ta2"});
    for (const auto& [title, entry] : fac_map()) {
        auto* page = dynamic_cast<TriggerPage*>(named(entry.source));
        QVERIFY2(page, qPrintable(title));
        QCOMPARE(triggers->tabText(triggers->indexOf(page)), title);
    }
}

// A user reads on the page what Add would make of the tab.
void TestEditorWindow::each_action_page_says_what_it_does() {
    const auto line = [this](const char* page) {
        return named<QLabel>({"ta1", page, "la1"})->text();
    };
    QCOMPARE(line("ta1"), QString("到时强制关机：所有程序被关闭，未保存的工作会丢失"));
    QVERIFY(line("ta2").startsWith("到时强制重启："));
    QVERIFY2(line("ta3").contains("“强制”对睡眠没有意义"), qPrintable(line("ta3")));
    QVERIFY2(line("ta4").contains("“强制”对休眠没有意义"), qPrintable(line("ta4")));
    QVERIFY2(line("ta5").startsWith("网络唤醒："), qPrintable(line("ta5")));
    // 自定义 says what its chosen action does; 锁定 is chosen first.
    QVERIFY2(line("ta6").startsWith("到时锁定电脑："), qPrintable(line("ta6")));
}

// The way the Windows package's test (tests/windows/sleep_tab_on_wine.sh)
// goes with real input, which needs no font's metrics: the wheel over the
// action tabs' bar steps from tab to tab, and from 保存 (pressed, and let go
// elsewhere) Shift+Tab goes back to 添加, then to the countdown's seconds
// and minutes.
void TestEditorWindow::real_input_reaches_the_sleep_tab_and_the_minutes() {
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    auto* actions = named<QTabWidget>({"ta1"});
    QWidget* bar = actions->tabBar();
    for (int i = 0; i < 2; ++i) {
        QWheelEvent wheel(QPointF(10, 10), QPointF(bar->mapToGlobal(QPoint(10, 10))), QPoint(),
                          QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(bar, &wheel);
    }
    QCOMPARE(actions->tabText(actions->currentIndex()), QString("睡眠"));

    button("保存")->setFocus(Qt::MouseFocusReason);
    const QStringList expected = {"添加", "te4", "te3"};
    for (const QString& name : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus);
        const auto* push = qobject_cast<QPushButton*>(focus);
        QCOMPARE(push                                              ? push->text()
                 : focus == named<QLineEdit>({"ta2", "ta1", name}) ? name
                                                                   : QString("?"),
                 name);
    }
}

// What the machine answers of its power states (on Windows; the test's
// powrprof.dll answers from the file MORVANE_POWER_CAPABILITIES names) and
// what Add and the page then say. On Linux systemd decides at the moment, so Add always
// accepts and the page says so.
void TestEditorWindow::power_actions_as_the_machine_answers_data() {
    QTest::addColumn<QByteArray>("answers");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("refused_on_windows");
    const QString no_sleep = "动作[睡眠]不可用：本机不支持睡眠（既没有 S3 睡眠，也没有现代待机）\n";
    const QString no_hibernation = "动作[休眠]不可用：本机不支持休眠\n";
    const QString hibernation_off =
        "动作[休眠]不可用：本机未启用休眠（管理员可运行 powercfg /hibernate on）\n";
    QTest::newRow("S3 only, sleep") << QByteArray("S3") << "睡眠"
                                    << "";
    QTest::newRow("S3 only, hibernate") << QByteArray("S3") << "休眠" << no_hibernation;
    QTest::newRow("S4 without its file, sleep") << QByteArray("S4") << "睡眠" << no_sleep;
    QTest::newRow("S4 without its file, hibernate")
        << QByteArray("S4") << "休眠" << hibernation_off;
    QTest::newRow("S4 with its file, hibernate") << QByteArray("S4,HIBERFILE") << "休眠"
                                                 << "";
    QTest::newRow("Modern Standby, sleep") << QByteArray("AOAC") << "睡眠"
                                           << "";
    QTest::newRow("Modern Standby, hibernate") << QByteArray("AOAC") << "休眠" << no_hibernation;
    QTest::newRow("nothing, sleep") << QByteArray("none") << "睡眠" << no_sleep;
    QTest::newRow("nothing, hibernate") << QByteArray("none") << "休眠" << no_hibernation;
}

void TestEditorWindow::power_actions_as_the_machine_answers() {
    QFETCH(QByteArray, answers);
    QFETCH(QString, action);
    QFETCH(QString, refused_on_windows);
    const bool asks_the_machine =
        std::holds_alternative<platform::PowerState>(platform::on_this_system(func_map()[2].does));
    const QString refused = asks_the_machine ? refused_on_windows : QString();
    QFile table("power-capabilities");
    QVERIFY(table.open(QIODevice::WriteOnly));
    table.write(answers + "\n");
    table.close();
    qputenv("MORVANE_POWER_CAPABILITIES", "power-capabilities");
    window.reset();
    open_editor();

    select_tab("ta1", action);
    type_countdown(30);
    click(button("添加"));
    const QString page = named<QLabel>({"ta1", action == "睡眠" ? "ta3" : "ta4", "la1"})->text();
    qunsetenv("MORVANE_POWER_CAPABILITIES");
    if (refused.isEmpty()) {
        QVERIFY(MessageBox::take_shown().isEmpty());
        QCOMPARE(window->entry.length, 1);
        QCOMPARE(named<QLineEdit>({"name"}, window->entry.entry_list.at(0))->text(),
                 action + "->倒计时");
        QVERIFY2(
            page.endsWith(asks_the_machine ? "本机可以" + action : "失败时写入 drennet.status"),
            qPrintable(page));
    } else {
        QCOMPARE(shown_error(), refused);
        QCOMPARE(window->entry.length, 0);
        QVERIFY2(page.endsWith(refused.chopped(1)), qPrintable(page));
    }
}

}  // namespace morvane::test

QTEST_MAIN(morvane::test::TestEditorWindow)
#include "test_editor_window.moc"
