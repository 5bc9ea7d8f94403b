// The 自定义 trigger page in the window: its fields, what Add makes of them,
// what Add tells of a program not running, and how the page fits the
// trigger tabs, driven with real clicks and keys.
#include <QApplication>
#include <QLabel>
#include <QRadioButton>
#include <set>

#include "backend/platform/platform.h"
#include "editor_test.h"
#include "qt/condition_page.h"

using morvane::MessageBox;

namespace morvane::test {

class TestConditionPage : public EditorTest {
    Q_OBJECT

  private slots:
    void init() {
        enter_new_folder();
        running = {"ffmpeg.exe"};
        ConditionPage::program_runs = fake_program_runs;
        open_editor();
    }
    void cleanup() {
        close_editor_and_folder();
        ConditionPage::program_runs = real_program_runs;
        MainWindow::find_runner = find_processes;
        MainWindow::runner_folder = platform::process_folder;
        MainWindow::runner_alive = platform::process_running;
    }

    void add_makes_the_record_or_says_why_data();
    void add_makes_the_record_or_says_why();
    void only_the_chosen_conditions_fields_are_open();
    void program_not_running_is_told_at_add();
    void the_lookup_finds_running_programs();
    void page_fits_the_trigger_tabs_data();
    void page_fits_the_trigger_tabs();
    void rows_say_what_they_wait_for_and_how_it_stands();
    void keyboard_reaches_the_chosen_conditions_fields();

  private:
    static inline std::set<std::string> running;
    static inline const ConditionPage::ProgramRuns real_program_runs = ConditionPage::program_runs;
    static bool fake_program_runs(const std::string& name) { return running.count(name) > 0; }

    // The runner the status line finds: none of the machine's.
    static inline bool runner_runs = false;
    static std::vector<RunningProcess> fake_runner(const std::string&) {
        if (!runner_runs) return {};
        return {{4242, local_moment("2030-06-01 11:59:40")}};
    }
    static std::optional<std::string> this_folder(platform::ProcessId) {
        return QDir::currentPath().toStdString();
    }
    static bool fake_alive(platform::ProcessId) { return runner_runs; }

    QWidget* page() { return named({"ta2", "ta3"}); }

    void choose(const QString& radio) {
        auto* button = named<QRadioButton>({"ta2", "ta3", radio});
        pick(button);
        QVERIFY(button->isChecked());
    }
};

void TestConditionPage::add_makes_the_record_or_says_why_data() {
    QTest::addColumn<QString>("radio");
    // Field name, then the keys typed into it.
    QTest::addColumn<QStringList>("typed");
    // The record's "fac" parameters, or the message shown.
    QTest::addColumn<QString>("made");
    const QString params = R"({"trigger": "condition", "condition": )";
    QTest::newRow("program") << "ra1" << QStringList{"te1", "ffmpeg.exe"}
                             << params + R"("program_ended", "program": "ffmpeg.exe"})";
    QTest::newRow("program empty") << "ra1" << QStringList{} << "请填写程序名称（如 ffmpeg.exe）";
    QTest::newRow("program with its folder")
        << "ra1" << QStringList{"te1", R"(C:\ffmpeg\bin\ffmpeg.exe)"}
        << "程序名称只写文件名，不带文件夹（如 ffmpeg.exe）";
    QTest::newRow("cpu") << "ra2" << QStringList{"te2", "10", "te3", "5"}
                         << params + R"("cpu_idle", "percent": 10, "minutes": 5})";
    QTest::newRow("cpu 0 %") << "ra2" << QStringList{"te2", "0", "te3", "5"}
                             << "CPU 占用的范围要在1和99之间";
    QTest::newRow("cpu minutes empty") << "ra2" << QStringList{"te2", "10"} << "请填写分钟数";
    // The field takes no third digit, so 100 % cannot be typed.
    QTest::newRow("cpu 100 % typed") << "ra2" << QStringList{"te2", "100", "te3", "5"}
                                     << params + R"("cpu_idle", "percent": 10, "minutes": 5})";
    QTest::newRow("network") << "ra3" << QStringList{"te4", "1000000", "te5", "600"}
                             << params + R"("network_idle", "kbps": 1000000, "minutes": 600})";
    QTest::newRow("network 0 minutes")
        << "ra3" << QStringList{"te4", "100", "te5", "0"} << "分钟数的范围要在1和600之间";
    QTest::newRow("away") << "ra4" << QStringList{"te6", "30"}
                          << params + R"("user_away", "minutes": 30})";
    QTest::newRow("away, another condition's fields filled")
        << "ra4" << QStringList{"te6", "30", "te1", "x/y"}
        << params + R"("user_away", "minutes": 30})";
}

void TestConditionPage::add_makes_the_record_or_says_why() {
    QFETCH(QString, radio);
    QFETCH(QStringList, typed);
    QFETCH(QString, made);
    select_tab("ta2", "自定义");
    // Fields of another condition are typed into while that one is chosen.
    for (int i = 0; i < typed.size(); i += 2) {
        const int row = typed[i].mid(2).toInt();
        choose(QString("ra%1").arg(row <= 1 ? 1 : row <= 3 ? 2 : row <= 5 ? 3 : 4));
        type({"ta2", "ta3", typed[i]}, typed[i + 1]);
    }
    choose(radio);

    auto* condition_page = static_cast<ConditionPage*>(page());
    const Result<Json> parameters = condition_page->parameters(0);
    QCOMPARE(QString::fromStdString(parameters ? dump_json(*parameters) : parameters.error()),
             made);

    click(button("添加"));
    const auto shown = MessageBox::take_shown();
    if (!parameters) {
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].title + ": " + shown[0].text, "错误: " + made);
        QCOMPARE(window->entry.length, 0);
        return;
    }
    QVERIFY(shown.isEmpty());
    QCOMPARE(window->entry.length, 1);
    const Json& conf = *BaseQt::value(window->entry.entry_list.at(0), "conf");
    QCOMPARE(QString::fromStdString(dump_json(conf)),
             R"({"act": ["关机", {}], "fac": ["自定义", )" + made + "]}");
    QCOMPARE(named<QLineEdit>({"name"}, window->entry.entry_list.at(0))->text(),
             QString("关机->自定义"));
}

void TestConditionPage::only_the_chosen_conditions_fields_are_open() {
    select_tab("ta2", "自定义");
    const QStringList fields = {"te1", "te2", "te3", "te4", "te5", "te6"};
    const std::pair<const char*, QStringList> open[] = {
        {"ra1", {"te1"}}, {"ra2", {"te2", "te3"}}, {"ra3", {"te4", "te5"}}, {"ra4", {"te6"}}};
    QVERIFY(named<QRadioButton>({"ta2", "ta3", "ra1"})->isChecked());
    for (const auto& [radio, fields_open] : open) {
        choose(radio);
        for (const QString& field : fields)
            QVERIFY2(
                named<QLineEdit>({"ta2", "ta3", field})->isEnabled() == fields_open.contains(field),
                qPrintable(QString(radio) + " " + field));
    }
    // A field closed keeps its text and is read again once its condition is.
    choose("ra2");
    type({"ta2", "ta3", "te2"}, "15");
    choose("ra4");
    choose("ra2");
    QCOMPARE(named<QLineEdit>({"ta2", "ta3", "te2"})->text(), QString("15"));
}

// Add adds the task all the same, and then says it waits for the program to
// be seen.
void TestConditionPage::program_not_running_is_told_at_add() {
    select_tab("ta2", "自定义");
    type({"ta2", "ta3", "te1"}, "ffmpeg.exe");
    click(button("添加"));
    QCOMPARE(MessageBox::take_shown().size(), 0);

    clear({"ta2", "ta3", "te1"});
    type({"ta2", "ta3", "te1"}, "HandBrake.exe");
    click(button("添加"));
    QCOMPARE(window->entry.length, 2);
    const auto shown = MessageBox::take_shown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].kind, MessageBox::Kind::information);
    QCOMPARE(shown[0].title + ": " + shown[0].text,
             QString("提示: 现在没有 HandBrake.exe 在运行：任务要等它运行起来，再全部结束满 10 "
                     "秒后才会执行。"));
}

// The lookup the page uses finds this very test program, by the name the
// system gives its program file, and no program of a made-up name.
void TestConditionPage::the_lookup_finds_running_programs() {
    QVERIFY(real_program_runs(platform::own_image_name()));
    QVERIFY(!real_program_runs("morvane-no-such-program.exe"));
}

void TestConditionPage::page_fits_the_trigger_tabs_data() {
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<int>("font_pixels");
    QTest::newRow("full layout") << QRect(0, 0, 2560, 1600) << 0;
    QTest::newRow("compact layout") << QRect(0, 0, 1366, 728) << 0;
    QTest::newRow("compact layout, large font") << QRect(0, 0, 1280, 693) << 20;
}

// Every control lies inside the page, and no two of a condition's line
// overlap, whatever the font.
void TestConditionPage::page_fits_the_trigger_tabs() {
    QFETCH(QRect, screen);
    QFETCH(int, font_pixels);
    const QFont usual = QApplication::font();
    if (font_pixels) {
        QFont large = usual;
        large.setPixelSize(font_pixels);
        QApplication::setFont(large);
    }
    window.reset();
    set_screen(screen);
    open_editor();
    QApplication::setFont(usual);
    QCOMPARE(window->compact(), screen.height() < 900);
    select_tab("ta2", "自定义");
    QWidget* condition_page = page();
    const QRect room = condition_page->rect();
    std::vector<QRect> taken;
    for (auto* child :
         condition_page->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        QVERIFY2(
            room.contains(child->geometry()),
            qPrintable(child->objectName() + " " + QString::number(child->geometry().right())));
        taken.push_back(child->geometry());
    }
    for (size_t i = 0; i < taken.size(); ++i)
        for (size_t j = i + 1; j < taken.size(); ++j)
            QVERIFY2(!taken[i].intersects(taken[j]), qPrintable(QString("%1,%2 %3x%4 and %5,%6")
                                                                    .arg(taken[i].x())
                                                                    .arg(taken[i].y())
                                                                    .arg(taken[i].width())
                                                                    .arg(taken[i].height())
                                                                    .arg(taken[j].x())
                                                                    .arg(taken[j].y())));
    // Each text has the room its font needs.
    for (auto* label : condition_page->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
        QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->width(),
                 qPrintable(label->text()));
}

// Each row says what it waits for over where other rows show their next
// moment; there it says how the condition stands while a runner of this
// folder reports it, and that it waits otherwise.
void TestConditionPage::rows_say_what_they_wait_for_and_how_it_stands() {
    window.reset();
    const char* const params[] = {
        R"({"trigger": "condition", "condition": "program_ended", "program": "ffmpeg.exe"})",
        R"({"trigger": "condition", "condition": "cpu_idle", "percent": 10, "minutes": 5})",
        R"({"trigger": "condition", "condition": "network_idle", "kbps": 100, "minutes": 5})",
        R"({"trigger": "condition", "condition": "user_away", "minutes": 30})",
    };
    QByteArrayList records;
    for (const char* fac : params)
        records << QByteArray(R"({"act": ["关机", {}], "fac": ["自定义", )") + fac +
                       R"(], "name": "n", "is_enable": true})";
    put_file("config.json", "[" + records.join(", ") + "]");
    runner_runs = false;
    MainWindow::find_runner = fake_runner;
    MainWindow::runner_folder = this_folder;
    MainWindow::runner_alive = fake_alive;
    open_editor();
    QCOMPARE(window->entry.length, 4);
    auto label = [&](int row, const char* name) {
        return window->entry.entry_list.at(row)->findChild<QLabel*>(name);
    };
    const QStringList words = {"程序结束后：ffmpeg.exe", "CPU 空闲：低于 10 % 持续 5 分钟",
                               "网络空闲：低于 100 KB/s 持续 5 分钟", "无人使用：30 分钟"};
    for (int row = 0; row < 4; ++row) {
        QCOMPARE(label(row, "trigger_words")->text(), words[row]);
        // No runner runs: nothing is watched.
        QCOMPARE(label(row, "next_moment")->text(), QString("不会执行：执行程序未运行"));
    }

    const QByteArray head = "started 2030-06-01 11:59:40\npid 4242\n";
    runner_runs = true;
    put_file("drennet.status", head +
                                   "task 0: waiting: program ffmpeg.exe not seen\n"
                                   "task 1: waiting: cpu 12 %, 180 s to go\n"
                                   "task 2: waiting: network 35 KB/s, 180 s to go\n"
                                   "task 3: waiting: input idle 40 s, 300 s to go\n");
    const QStringList states = {"尚未见到 ffmpeg.exe 运行", "CPU 12 %，还需 3 分钟",
                                "网络 35 KB/s，还需 3 分钟", "无人使用 40 秒，还需 5 分钟"};
    for (int row = 0; row < 4; ++row) {
        QTRY_COMPARE(label(row, "next_moment")->text(), states[row]);
        // Each state fits the room between the name and the tick box.
        QLabel* state = label(row, "next_moment");
        QVERIFY2(
            state->fontMetrics().horizontalAdvance(state->text()) <= state->contentsRect().width(),
            qPrintable(state->text()));
    }
    QVERIFY(!named<QLabel>({"la1"})->toolTip().contains("waiting"));

    // The runner's later lines follow its first ones.
    put_file("drennet.status", head +
                                   "task 0: waiting: program ffmpeg.exe not seen\n"
                                   "task 0: waiting: program ffmpeg.exe running\n"
                                   "task 0: waiting: program ffmpeg.exe ended, 6 s to go\n");
    QTRY_COMPARE(label(0, "next_moment")->text(), QString("ffmpeg.exe 已结束，还需 6 秒"));
    QCOMPARE(label(1, "next_moment")->text(), QString("条件满足时执行"));

    // A runner started at logon watches none of them until the next Save.
    put_file("drennet.status", head +
                                   "task 0: not watched, started at logon\n"
                                   "task 1: not watched, started at logon\n"
                                   "started at logon: nothing runs before 2030-06-01 12:01:40\n");
    QTRY_COMPARE(label(0, "next_moment")->text(), QString("登录后不再监视，保存后重新监视"));
    QCOMPARE(label(1, "next_moment")->text(), QString("登录后不再监视，保存后重新监视"));

    // Once run, a condition task is done with.
    put_file("drennet.status", head +
                                   "task 0: ran at 2030-06-01 12:05:00\n"
                                   "task 1: waiting: cpu 12 %, 180 s to go\n");
    QTRY_COMPARE(label(0, "next_moment")->text(), QString("已于 2030-06-01 12:05:00 执行"));
    QCOMPARE(label(1, "next_moment")->text(), QString("CPU 12 %，还需 3 分钟"));
    // Saving again would wait for it anew: Save asks first, and declined
    // writes nothing.
    const QByteArray saved = file_bytes("config.json");
    MessageBox::take_shown();
    MessageBox::answer_next(false);
    click(button("保存"));
    const QList<MessageBox::Shown> shown = MessageBox::take_shown();
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown[0].text.startsWith("以下条件任务已经执行过，保存后将重新等待其条件，满足时会再次"
                                      "执行：\n第 1 条“n”（关机）\n不想"),
             qPrintable(shown[0].text));
    QCOMPARE(file_bytes("config.json"), saved);

    runner_runs = false;
    QTRY_COMPARE(label(0, "next_moment")->text(), QString("不会执行：执行程序未运行"));
}

// Back from 添加, shift+Tab reaches the chosen condition's last field; the
// closed fields of the others are passed by. The wine test types there.
void TestConditionPage::keyboard_reaches_the_chosen_conditions_fields() {
    QApplication::setActiveWindow(window.get());
    select_tab("ta2", "自定义");
    const std::pair<const char*, const char*> last_field[] = {
        {"ra1", "te1"}, {"ra2", "te3"}, {"ra3", "te5"}, {"ra4", "te6"}};
    for (const auto& [radio, field] : last_field) {
        choose(radio);
        button("添加")->setFocus();
        QTest::keyClick(button("添加"), Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), named({"ta2", "ta3", field}));
    }
    choose("ra1");
    button("添加")->setFocus();
    QTest::keyClick(button("添加"), Qt::Key_Tab, Qt::ShiftModifier);
    QTest::keyClicks(QApplication::focusWidget(), "ffmpeg.exe");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(window->entry.length, 1);
}

}  // namespace morvane::test

QTEST_MAIN(morvane::test::TestConditionPage)
#include "test_condition_page.moc"
