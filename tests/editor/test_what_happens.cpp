// What the window says will really happen: each row after an answer to a
// warning, a run or a missed moment, as the runner's status file tells it,
// or that nothing runs without a runner; the time left at the head of the
// status line; the 定时 page's preview of its next moment.
#include <QLabel>
#include <QScrollArea>

#include "editor_test.h"

namespace morvane::test {

class TestWhatHappens : public EditorTest {
    Q_OBJECT

  private slots:
    void init() {
        enter_new_folder();
        use_clock_at("2030-06-01 12:00:00");
    }
    void cleanup() { close_editor_and_folder(); }

    void each_row_says_what_the_runner_did();
    void rows_fit_a_laptop_screen();
    void timed_page_previews_data();
    void timed_page_previews();
    void preview_follows_each_keystroke_and_the_clock();

  private:
    static bool runner_runs;
    static std::vector<RunningProcess> fake_runner(const std::string&) {
        if (!runner_runs) return {};
        return {{4242, local_moment("2030-06-01 11:00:00")}};
    }

    QString row_text(int i) {
        return window->entry.entry_list.at(i)->findChild<QLabel*>("next_moment")->text();
    }
    QString status_text() { return named<QLabel>({"la1"})->toolTip(); }

    // One row per case, the runner's status file telling of each, the
    // clock at 12:00:00.
    void open_with_one_row_per_case();
};

bool TestWhatHappens::runner_runs = false;

void TestWhatHappens::open_with_one_row_per_case() {
    const auto date = [](const char* name, const char* moment) {
        return QByteArray(R"({"act": ["关机", {}], "fac": ["倒计时", {"trigger": "date", )"
                          R"("run_date": ")") +
               moment + R"("}], "name": ")" + name + R"(", "is_enable": true})";
    };
    const QByteArrayList records = {
        date("推迟", "2030-06-01 11:50:00"),
        date("执行", "2030-06-01 11:40:00"),
        date("跳过", "2030-06-01 11:45:00"),
        date("睡眠", "2030-06-01 11:30:00"),
        date("暂缓", "2030-06-01 11:31:00"),
        date("晚了", "2030-06-01 11:32:00"),
        R"({"act": ["重启", {}], "fac": ["自定义", {"trigger": "condition", )"
        R"("condition": "cpu_idle", "percent": 10, "minutes": 5}], "name": "空闲", )"
        R"("is_enable": true})",
    };
    put_file("config.json", "[" + records.join(", ") + "]");
    put_file("drennet.status",
             "started 2030-06-01 11:00:00\npid 4242\n"
             "task 0: next 2030-06-01 11:50:00\n"
             "task 1: next 2030-06-01 11:40:00\n"
             "task 2: next 2030-06-01 11:45:00\n"
             "task 3: next 2030-06-01 11:30:00\n"
             "task 4: next 2030-06-01 11:31:00\n"
             "task 5: next 2030-06-01 11:32:00\n"
             "task 6: waiting: cpu 8 %, 0 s to go\n"
             "task 3: missed 2030-06-01 11:30:00: the machine was asleep\n"
             "task 4: missed 2030-06-01 11:31:00: started at logon, holding off\n"
             "task 5: missed 2030-06-01 11:32:00: more than 60 s late\n"
             "task 2: answered 跳过本次 at 2030-06-01 11:44:10 for 2030-06-01 11:45:00\n"
             "task 0: answered 推迟 10 分钟 at 2030-06-01 11:49:10 for 2030-06-01 "
             "11:50:00, next 2030-06-01 12:10:00\n");
    runner_runs = true;
    MainWindow::find_runner = fake_runner;
    MainWindow::runner_folder = [](platform::ProcessId) -> std::optional<std::string> {
        return QDir::currentPath().toStdString();
    };
    MainWindow::runner_alive = [](platform::ProcessId) { return runner_runs; };
    open_editor();
}

void TestWhatHappens::each_row_says_what_the_runner_did() {
    open_with_one_row_per_case();
    const QStringList shown = {
        "推迟到 12:10:00",         "已于 11:40:00 执行",   "已跳过",
        "已错过（机器在睡眠）",    "已错过（登录后暂缓）", "已错过（晚了 60 秒以上）",
        "条件已满足，60 秒后执行",
    };
    for (int i = 0; i < shown.size(); ++i) QCOMPARE(row_text(i), shown[i]);
    // The condition's warning ends first: the status line starts with it.
    QVERIFY2(status_text().startsWith("下一次：重启 12:01:00（还有 1 分）；执行程序运行中"),
             qPrintable(status_text()));

    // The warning counts down, and the line with it once in seconds.
    clock->advance(2);
    QTRY_COMPARE(row_text(6), QString("条件已满足，58 秒后执行"));
    QTRY_VERIFY2(status_text().startsWith("下一次：重启 12:01:00（还有 58 秒）；"),
                 qPrintable(status_text()));

    // The postponed moment comes: that task ran then.
    clock->advance(10 * 60);
    QTRY_COMPARE(row_text(0), QString("已于 12:10:00 执行"));
    QVERIFY2(!status_text().startsWith("下一次"), qPrintable(status_text()));

    // No runner: nothing runs, whatever each row said.
    runner_runs = false;
    QTRY_VERIFY(status_text().startsWith("执行程序未运行"));
    for (int i = 0; i < shown.size(); ++i)
        QCOMPARE(row_text(i), QString("不会执行：执行程序未运行"));
}

// 1366 by 768 with a task bar: the rows scroll under the form, and the
// status line and the action page's second line are whole.
void TestWhatHappens::rows_fit_a_laptop_screen() {
    set_screen(QRect(0, 0, 1366, 728));
    open_with_one_row_per_case();
    QVERIFY(window->compact());
    auto* line = named<QLabel>({"la1"});
    // Three missed moments besides the answer are more than two lines hold:
    // the end is cut, and what is shown stays inside the label.
    QCOMPARE(line->text(), line->toolTip().left(line->text().size() - 1) + "…");
    QVERIFY(line->heightForWidth(line->width()) <= line->height());
    // The next action, the runner and the latest answer: whole, in two lines.
    put_file("drennet.status",
             "started 2030-06-01 11:00:00\npid 4242\n"
             "task 0: next 2030-06-01 11:50:00\n"
             "task 0: answered 推迟 10 分钟 at 2030-06-01 11:49:10 for 2030-06-01 "
             "11:50:00, next 2030-06-01 12:10:00\n");
    QTRY_VERIFY2(line->toolTip().startsWith("下一次：关机 12:10:00（还有 10 分）；执行程序运行中"),
                 qPrintable(line->toolTip()));
    QVERIFY2(line->toolTip().contains("最近的提醒"), qPrintable(line->toolTip()));
    QCOMPARE(line->text(), line->toolTip());
    QVERIFY(line->heightForWidth(line->width()) <= line->height());
    QVERIFY(line->fontMetrics().horizontalAdvance(line->text()) > line->contentsRect().width());

    // Each action page's text stands whole inside its page.
    auto* actions = named<QTabWidget>({"ta1"});
    for (int i = 0; i < actions->count(); ++i) {
        select_tab("ta1", actions->tabText(i));
        auto* text = named<QLabel>({"ta1", QString("ta%1").arg(i + 1), "la1"});
        const QRect inside = text->parentWidget()->rect();
        const int needed = text->heightForWidth(text->width());
        QVERIFY2(text->y() + needed <= inside.height(), qPrintable(QString("%1: %2 + %3 > %4")
                                                                       .arg(actions->tabText(i))
                                                                       .arg(text->y())
                                                                       .arg(needed)
                                                                       .arg(inside.height())));
    }
}

void TestWhatHappens::timed_page_previews_data() {
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<QList<int>>("ticked");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("red");
    // The clock stands at Saturday 2030-06-01 12:00:00.
    QTest::newRow("Friday evenings") << QStringList{"3=4", "5=18"} << QList<int>{}
                                     << "下次：2030-06-07 18:00:00（每周五 18:00:00）" << false;
    QTest::newRow("daily") << QStringList{"5=23", "6=30"} << QList<int>{}
                           << "下次：2030-06-01 23:30:00（每天 23:30:00）" << false;
    QTest::newRow("minute 30 of every hour")
        << QStringList{"6=30"} << QList<int>{} << "下次：2030-06-01 12:30:00（每小时 **:30:00）"
        << false;
    QTest::newRow("every second") << QStringList{} << QList<int>{7}
                                  << "下次：2030-06-01 12:00:01（每秒 **:**:**）" << false;
    QTest::newRow("a year gone by") << QStringList{"1=2020"} << QList<int>{} << "不会触发" << true;
    QTest::newRow("31 February") << QStringList{"2=2", "4=31"} << QList<int>{} << "不会触发"
                                 << true;
    QTest::newRow("out of range") << QStringList{"5=24"} << QList<int>{} << "时的范围要在0和23之间"
                                  << true;
    QTest::newRow("nothing typed") << QStringList{} << QList<int>{} << "" << true;
}

void TestWhatHappens::timed_page_previews() {
    QFETCH(QStringList, typed);
    QFETCH(QList<int>, ticked);
    QFETCH(QString, shown);
    QFETCH(bool, red);
    open_editor();
    select_tab("ta2", "定时");
    for (const QString& field : typed)
        type({"ta2", "ta2", "te" + field.section('=', 0, 0)}, field.section('=', 1));
    for (int n : ticked) tick_box(named<QCheckBox>({"ta2", "ta2", QString("ti%1").arg(n)}));
    auto* preview = named<QLabel>({"ta2", "ta2", "preview"});
    QCOMPARE(preview->text(), shown);
    QCOMPARE(preview->palette().color(QPalette::WindowText) == QColor(Qt::red),
             red && !shown.isEmpty());
    // Under the last row or right of its field, inside the page.
    auto* last = named<QLineEdit>({"ta2", "ta2", "te7"});
    QVERIFY(preview->y() > last->geometry().bottom() || preview->x() > last->geometry().right());
    QVERIFY2(preview->geometry().bottom() <= preview->parentWidget()->height(),
             qPrintable(QString("%1 > %2")
                            .arg(preview->geometry().bottom())
                            .arg(preview->parentWidget()->height())));
}

void TestWhatHappens::preview_follows_each_keystroke_and_the_clock() {
    open_editor();
    select_tab("ta2", "定时");
    auto* preview = named<QLabel>({"ta2", "ta2", "preview"});
    auto* hour = named<QLineEdit>({"ta2", "ta2", "te5"});
    QTest::mouseClick(hour, Qt::LeftButton);
    QTest::keyClick(hour, Qt::Key_1);
    QCOMPARE(preview->text(), QString("下次：2030-06-02 01:00:00（每天 01:00:00）"));
    QTest::keyClick(hour, Qt::Key_8);
    QCOMPARE(preview->text(), QString("下次：2030-06-01 18:00:00（每天 18:00:00）"));
    QTest::keyClick(hour, Qt::Key_Backspace);
    QTest::keyClick(hour, Qt::Key_Backspace);
    tick_box(named<QCheckBox>({"ta2", "ta2", "ti7"}));
    QCOMPARE(preview->text(), QString("下次：2030-06-01 12:00:01（每秒 **:**:**）"));
    // Once its moment has passed, the window's every-second look moves it on.
    clock->advance(5);
    QTRY_COMPARE(preview->text(), QString("下次：2030-06-01 12:00:06（每秒 **:**:**）"));
}

}  // namespace morvane::test

QTEST_MAIN(morvane::test::TestWhatHappens)
#include "test_what_happens.moc"
