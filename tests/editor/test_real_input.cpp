// The window on a real X display the size of a laptop's (1366 by 768),
// driven by real pointer and key input through the X server (xdotool):
// what is shown while edits are not saved, and the compact layout.
#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>

#include "editor_test.h"

namespace morvane::test {

namespace {

QByteArray stored_list(int count) {
    QByteArrayList records;
    for (int i = 0; i < count; ++i)
        records << QString(R"({"act": ["关机", {}], "fac": ["定时", {"trigger": "cron", )"
                           R"("hour": %1}], "name": "任务%1", "is_enable": true})")
                       .arg(i)
                       .toUtf8();
    return "[" + records.join(", ") + "]";
}

}  // namespace

class TestRealInput : public EditorTest {
    Q_OBJECT

  private slots:
    void initTestCase() { real_screen = MainWindow::screen_space; }
    void init() {
        enter_new_folder();
        // The display's own screen, not the fixture's.
        MainWindow::screen_space = real_screen;
    }
    void cleanup() { close_editor_and_folder(); }

    void unticking_marks_the_edit();
    void laptop_screen_keeps_form_buttons_and_rows_in_sight();

  private:
    MainWindow::ScreenSpace real_screen = nullptr;

    // Moves the pointer to the widget's point and clicks, as a user would.
    void real_click(QWidget* widget, QPoint at) {
        const QPoint global = widget->mapToGlobal(at);
        // The X server takes the move and the click in order; --sync would
        // wait for a move that never comes when the pointer is there already.
        QCOMPARE(QProcess::execute("xdotool", {"mousemove", QString::number(global.x()),
                                               QString::number(global.y()), "click", "1"}),
                 0);
    }
    void real_click(QWidget* widget) { real_click(widget, widget->rect().center()); }
    void real_tick(QCheckBox* box) {
        const int indicator = box->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, box);
        real_click(box, QPoint(indicator / 2 + 1, box->height() / 2));
    }
    void real_type(const QString& text) {
        QCOMPARE(QProcess::execute("xdotool", {"type", "--delay", "30", text}), 0);
    }

    // Wholly on the screen and in the window, and for a row in its list's
    // view too.
    bool in_sight(QWidget* widget) {
        const QRect on_screen(widget->mapToGlobal(QPoint(0, 0)), widget->size());
        if (!QGuiApplication::primaryScreen()->geometry().contains(on_screen)) return false;
        const QRect in_window(widget->mapTo(window.get(), QPoint(0, 0)), widget->size());
        if (!window->rect().contains(in_window)) return false;
        if (!window->canvas->isAncestorOf(widget)) return true;
        auto* scroll = window->findChild<QScrollArea*>();
        const QRect in_view(widget->mapTo(scroll->viewport(), QPoint(0, 0)), widget->size());
        return scroll->viewport()->rect().contains(in_view);
    }
};

void TestRealInput::unticking_marks_the_edit() {
    put_file("config.json", stored_list(2));
    open_editor();
    QWidget* first = window->entry.entry_list.at(0);
    auto* tick = named<QCheckBox>({"is_enable"}, first);
    auto* mark = first->findChild<QLabel*>("unsaved_mark");
    const QString moment = first->findChild<QLabel*>("next_moment")->text();
    QCOMPARE(window->windowTitle(), QString("Morvane"));

    real_tick(tick);
    QTRY_COMPARE(tick->checkState(), Qt::Unchecked);
    QCOMPARE(window->windowTitle(), QString("Morvane *"));
    QCOMPARE(mark->text(), QString("未保存"));
    // The runner still has the task as saved.
    QCOMPARE(first->findChild<QLabel*>("next_moment")->text(), moment);
    QVERIFY(named<QLabel>({"la1"})->toolTip().startsWith("有未保存的修改"));

    real_tick(tick);
    QTRY_COMPARE(window->windowTitle(), QString("Morvane"));
    QCOMPARE(mark->text(), QString());

    // Closing with an edit asks; 取消 keeps the window.
    real_tick(tick);
    QTRY_COMPARE(window->windowTitle(), QString("Morvane *"));
    MessageBox::answer_next_choice(2);
    QVERIFY(!window->close());
    QCOMPARE(MessageBox::take_shown().size(), 1);
    QVERIFY(window->isVisible());
}

void TestRealInput::laptop_screen_keeps_form_buttons_and_rows_in_sight() {
    put_file("config.json", stored_list(4));
    open_editor();
    QVERIFY(window->compact());
    QVERIFY(in_sight(named<QTabWidget>({"ta1"})->tabBar()));
    for (const char* field : {"te1", "te2", "te3", "te4"})
        QVERIFY2(in_sight(named({"ta2", "ta1", field})), field);
    QVERIFY(in_sight(button("添加")));
    QVERIFY(in_sight(button("保存")));
    QVERIFY(in_sight(named({"la1"})));
    QVERIFY(in_sight(window->entry.entry_list.front()));

    // A countdown typed and added with the pointer and the keys: the fifth
    // row comes into sight, the buttons stay.
    real_click(named({"ta2", "ta1", "te4"}));
    QTRY_VERIFY(named({"ta2", "ta1", "te4"})->hasFocus());
    real_type("30");
    QTRY_COMPARE(named<QLineEdit>({"ta2", "ta1", "te4"})->text(), QString("30"));
    real_click(button("添加"));
    QTRY_COMPARE(window->entry.length, 5);
    QTRY_VERIFY(in_sight(window->entry.entry_list.back()));
    QVERIFY(in_sight(button("添加")));
    QVERIFY(in_sight(button("保存")));
    QCOMPARE(MessageBox::take_shown().size(), 0);
}

}  // namespace morvane::test

QTEST_MAIN(morvane::test::TestRealInput)
#include "test_real_input.moc"
