// The editor's window and form: geometry, names, both trigger pages and the
// check that Add makes, driven with real clicks and keys.
#include <QCheckBox>
#include <QIntValidator>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <ctime>

#include "backend/actions.h"
#include "core/date_time.h"
#include "editor_test.h"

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
    void window_on_a_laptop_screen_data();
    void window_on_a_laptop_screen();
    void enter_in_a_field_adds();
    void timed_titles_stand_level_with_their_fields();
    void carried_out_actions_are_the_runners();

  private:
    // The runners the status line finds; the machine's own processes play no
    // part, since other runners may come and go on it.
    static inline std::vector<RunningProcess> runners;
    static std::vector<RunningProcess> fake_lookup(const std::string& image_name) {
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
    QTest::newRow("neither carried out")
        << "睡眠"
        << "自定义" << 0 << 0 << "动作[睡眠]未实现\n触发[自定义]未实现\n";
    QTest::newRow("trigger not carried out") << "重启"
                                             << "自定义" << 0 << 0 << "触发[自定义]未实现\n";
    QTest::newRow("action not carried out") << "局域网"
                                            << "倒计时" << 30 << 0 << "动作[局域网]未实现\n";
    QTest::newRow("valid countdown")
        << "关机"
        << "倒计时" << 30 << 0
        << R"({"act": ["关机", {}], "fac": ["倒计时", {"trigger": "date", "run_date": "{la5}"}]})";
    QTest::newRow("valid calendar pattern")
        << "重启"
        << "定时" << 0 << 0
        << R"({"act": ["重启", {}], "fac": ["定时", {"trigger": "cron", "hour": "*"}]})";
    QTest::newRow("five rows present") << "睡眠"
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
    const QByteArray head = "started 2030-06-01 12:00:05\npid 4242\n";
    QTest::newRow("no runner, no status file")
        << QList<qint64>() << QByteArray() << "执行程序未运行：已保存的任务不会执行" << true;
    QTest::newRow("no runner, its last start failed")
        << QList<qint64>() << head + "drennet: config.json: expected a list of tasks\n"
        << "执行程序未运行：已保存的任务不会执行；上次启动：drennet: config.json: expected a "
           "list of tasks"
        << true;
    QTest::newRow("runner of the status file")
        << QList<qint64>({4242}) << head + "task 0: next 2030-06-02 00:00:00\n"
        << "执行程序运行中（自 2030-06-01 12:00:05 起）" << false;
    QTest::newRow("runner with a skipped task")
        << QList<qint64>({4242})
        << head +
               "task 0: next 2030-06-02 00:00:00\ntask 1: skipped: \"act\": no action named "
               "\"注销\"\n"
        << "执行程序运行中（自 2030-06-01 12:00:05 起）；task 1: skipped: \"act\": no action "
           "named \"注销\""
        << false;
    QTest::newRow("runner whose warning was postponed")
        << QList<qint64>({4242})
        << head +
               "task 0: next 2030-06-02 00:00:00\ntask 1: next 2030-06-01 12:05:00\n"
               "task 1: answered 推迟 10 分钟 at 2030-06-01 12:04:10 for 2030-06-01 12:05:00, "
               "next 2030-06-01 12:15:00\n"
        << "执行程序运行中（自 2030-06-01 12:00:05 起）；最近的提醒：第 2 项任务推迟 10 "
           "分钟，改为 2030-06-01 12:15:00（12:04:10 回答）"
        << false;
    QTest::newRow("runner whose warnings were answered twice, the last skipped")
        << QList<qint64>({4242})
        << head +
               "task 0: answered 立即执行 at 2030-06-01 12:04:10 for 2030-06-01 12:05:00\n"
               "task 0: answered 跳过本次 at 2030-06-01 12:05:02 for 2030-06-01 12:06:00\n"
               "drennet: warning not shown, the actions run at their moments: no display\n"
        << "执行程序运行中（自 2030-06-01 12:00:05 起）；最近的提醒：第 1 "
           "项任务跳过本次（12:05:02 回答）；drennet: warning not shown, the actions run at "
           "their moments: no display"
        << false;
    QTest::newRow("runner the status file does not know")
        << QList<qint64>({77}) << head + "drennet: config.json: syntax error\n"
        << "执行程序运行中（自 2030-06-01 11:00:00 起）" << false;
}

// The runner is looked for every second: the line follows it without any
// action in the window.
void TestEditorWindow::status_line() {
    QFETCH(QList<qint64>, running);
    QFETCH(QByteArray, status_file);
    QFETCH(QString, shown);
    QFETCH(bool, red);
    auto* line = named<QLabel>({"la1"});
    QCOMPARE(line->geometry(), QRect(0, 760, 700, 40));
    if (!status_file.isEmpty()) put_file("drennet.status", status_file);
    runners.clear();
    for (qint64 pid : running)
        runners.push_back(
            {static_cast<platform::ProcessId>(pid), local_moment("2030-06-01 11:00:00")});
    MainWindow::find_runner = fake_lookup;
    QTRY_COMPARE(line->toolTip(), shown);
    QCOMPARE(line->text(),
             line->fontMetrics().elidedText(shown, Qt::ElideRight, line->contentsRect().width()));
    QCOMPARE(line->palette().color(QPalette::WindowText) == QColor(Qt::red), red);

    runners.clear();
    QTRY_VERIFY(line->toolTip().startsWith("执行程序未运行：已保存的任务不会执行"));
}

void TestEditorWindow::window_on_a_laptop_screen_data() {
    QTest::addColumn<int>("stored_rows");
    QTest::newRow("no tasks") << 0;
    QTest::newRow("five tasks") << 5;
}

// 1366 by 768 with a 40-pixel task bar: the window keeps its geometry on a
// canvas that scrolls, so Add, Save and every row can still be reached.
void TestEditorWindow::window_on_a_laptop_screen() {
    QFETCH(int, stored_rows);
    window.reset();
    QByteArrayList records;
    for (int i = 0; i < stored_rows; ++i)
        records << R"({"act": ["关机", {}], "fac": ["定时", {"trigger": "cron", "hour": 3}], )"
                   R"("name": "n", "is_enable": true})";
    put_file("config.json", "[" + records.join(", ") + "]");
    set_screen(QRect(0, 0, 1366, 728));
    open_editor();

    QVERIFY2(window->frameGeometry().height() <= 728,
             qPrintable(QString::number(window->frameGeometry().height())));
    QVERIFY(window->width() <= 1366);
    QCOMPARE(window->canvas->size(), QSize(1000, 800 + 50 * stored_rows));
    auto* scroll = window->findChild<QScrollArea*>();
    QVERIFY(scroll->verticalScrollBar()->isVisible());
    QVERIFY(!scroll->horizontalScrollBar()->isVisible());

    QWidget* last = stored_rows ? window->entry.entry_list.back() : button("保存");
    scroll->ensureWidgetVisible(last, 0, 0);
    const QRect seen(window->canvas->mapFrom(scroll->viewport(), QPoint(0, 0)),
                     scroll->viewport()->size());
    QVERIFY(seen.contains(last->geometry()));
    if (stored_rows == 0) {
        type_countdown(30);
        scroll->ensureWidgetVisible(button("添加"), 0, 0);
        click(button("添加"));
        QCOMPARE(window->entry.length, 1);
        QVERIFY(window->frameGeometry().height() <= 728);
    }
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
    editor.sort();
    runner.sort();
    QCOMPARE(editor, runner);
    // Each of them is a tab of the window.
    auto* actions = named<QTabWidget>({"ta1"});
    QStringList tabs;
    for (int i = 0; i < actions->count(); ++i) tabs << actions->tabText(i);
    for (const QString& title : runner) QVERIFY2(tabs.contains(title), qPrintable(title));
}

}  // namespace morvane::test

QTEST_MAIN(morvane::test::TestEditorWindow)
#include "test_editor_window.moc"
