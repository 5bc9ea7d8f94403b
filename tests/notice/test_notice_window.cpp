// The warning window before an action, offscreen, on a clock of the test's
// own: its texts, its countdown, and which inputs answer it.
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QtTest>
#include <optional>
#include <vector>

#include "core/date_time.h"
#include "notice/notice_window.h"

using morvane::NoticeAnswer;
using morvane::NoticeRequest;
using morvane::NoticeWindow;

Q_DECLARE_METATYPE(NoticeAnswer)
Q_DECLARE_METATYPE(NoticeRequest)

namespace {

const std::time_t moment = morvane::to_epoch({2026, 12, 24, 23, 30, 0});

NoticeRequest one_task(const std::string& action = "关机") {
    return {moment, {{"关机->倒计时", action}}};
}

// A window on a clock that the test sets, with every answer it gave.
struct Shown {
    explicit Shown(const NoticeRequest& request, qint64 ms_before)
        : now(static_cast<qint64>(moment) * 1000 - ms_before),
          window(request, [this] { return now; }) {
        QObject::connect(&window, &NoticeWindow::answered,
                         [this](NoticeAnswer answer) { answers.push_back(answer); });
        QObject::connect(&window, &NoticeWindow::moment_reached, [this] { ++reached; });
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }
    QString countdown() const { return window.findChild<QLabel*>("countdown")->text(); }
    QPushButton* button(const QString& text) const {
        for (QPushButton* button : window.findChildren<QPushButton*>())
            if (button->text() == text) return button;
        return nullptr;
    }

    qint64 now;
    NoticeWindow window;
    std::vector<NoticeAnswer> answers;
    int reached = 0;
};

}  // namespace

class TestNoticeWindow : public QObject {
    Q_OBJECT

  private slots:
    void shows_what_will_happen() {
        Shown shown(one_task(), 60000);
        QCOMPARE(shown.window.windowTitle(), QString("Morvane 提醒"));
        QCOMPARE(shown.countdown(), QString("60 秒后将强制关机"));
        QCOMPARE(shown.window.findChild<QLabel*>("tasks")->text(), QString("任务：关机->倒计时"));
        QCOMPARE(shown.window.findChild<QLabel*>("moment")->text(),
                 QString("时间：2026-12-24 23:30:00"));
        QCOMPARE(shown.window.findChild<QLabel*>("loss")->text(), QString("未保存的工作将会丢失"));
        QVERIFY(shown.window.windowFlags() & Qt::WindowStaysOnTopHint);
        for (QString text : {"推迟 10 分钟(&D)", "跳过本次(&S)", "立即执行(&N)"})
            QVERIFY2(shown.button(text) && shown.button(text)->isVisible(), qPrintable(text));
    }

    void is_centred_on_the_primary_screen() {
        Shown shown(one_task(), 60000);
        QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
        QPoint offset = shown.window.frameGeometry().center() - centre;
        QVERIFY2(offset.manhattanLength() <= 2,
                 qPrintable(QString("%1,%2 off the centre").arg(offset.x()).arg(offset.y())));
    }

    void names_the_action_data() {
        QTest::addColumn<NoticeRequest>("request");
        QTest::addColumn<QString>("text");
        QTest::newRow("shut down") << one_task("关机") << "60 秒后将强制关机";
        QTest::newRow("restart") << one_task("重启") << "60 秒后将强制重启";
        QTest::newRow("two tasks, one action")
            << NoticeRequest{moment, {{"a", "关机"}, {"b", "关机"}}} << "60 秒后将强制关机";
        QTest::newRow("two actions")
            << NoticeRequest{moment, {{"a", "重启"}, {"b", "关机"}}} << "60 秒后将强制重启、关机";
    }
    void names_the_action() {
        QFETCH(NoticeRequest, request);
        QFETCH(QString, text);
        Shown shown(request, 60000);
        QCOMPARE(shown.countdown(), text);
    }

    void names_every_task_due_at_the_moment() {
        Shown shown({moment, {{"早", "关机"}, {"晚", "重启"}}}, 60000);
        QCOMPARE(shown.window.findChild<QLabel*>("tasks")->text(), QString("任务：早、晚"));
    }

    // The seconds shown are those that really remain, rounded up, so that the
    // last one shown before the action is 1.
    void counts_down_with_the_clock() {
        Shown shown(one_task(), 60000);
        auto* bar = shown.window.findChild<QProgressBar*>();
        QVERIFY(bar);
        QCOMPARE(bar->value(), bar->maximum());
        shown.now += 1000;
        QTRY_COMPARE(shown.countdown(), QString("59 秒后将强制关机"));
        shown.now += 500;
        QTRY_COMPARE(bar->value(), 58500);
        QCOMPARE(shown.countdown(), QString("59 秒后将强制关机"));
        shown.now += 57600;
        QTRY_COMPARE(shown.countdown(), QString("1 秒后将强制关机"));
        QCOMPARE(shown.reached, 0);
        shown.now += 900;
        QTRY_COMPARE(shown.reached, 1);
        QCOMPARE(shown.countdown(), QString("0 秒后将强制关机"));
        QVERIFY(shown.answers.empty());
    }

    void a_late_notice_shows_the_seconds_that_remain_data() {
        QTest::addColumn<int>("ms_before");
        QTest::addColumn<QString>("text");
        QTest::newRow("17 s") << 17000 << "17 秒后将强制关机";
        QTest::newRow("2.4 s") << 2400 << "3 秒后将强制关机";
        QTest::newRow("a clock set back by an hour") << 3660000 << "3660 秒后将强制关机";
    }
    void a_late_notice_shows_the_seconds_that_remain() {
        QFETCH(int, ms_before);
        QFETCH(QString, text);
        Shown shown(one_task(), ms_before);
        QCOMPARE(shown.countdown(), text);
        QCOMPARE(shown.window.seconds_left(), text.section(' ', 0, 0).toInt());
    }

    void answers_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("key");
        QTest::addColumn<NoticeAnswer>("answer");
        QTest::newRow("推迟") << "推迟 10 分钟(&D)" << int(Qt::Key_D) << NoticeAnswer::postpone;
        QTest::newRow("跳过") << "跳过本次(&S)" << int(Qt::Key_S) << NoticeAnswer::skip;
        QTest::newRow("立即") << "立即执行(&N)" << int(Qt::Key_N) << NoticeAnswer::now;
    }
    void a_click_answers() {
        QFETCH(QString, text);
        QFETCH(NoticeAnswer, answer);
        Shown shown(one_task(), 30000);
        QTest::mouseClick(shown.button(text), Qt::LeftButton);
        QCOMPARE(shown.answers, std::vector<NoticeAnswer>{answer});
    }
    void a_click_answers_data() { answers_data(); }
    void an_access_key_answers() {
        QFETCH(int, key);
        QFETCH(NoticeAnswer, answer);
        Shown shown(one_task(), 30000);
        QTest::keyClick(&shown.window, Qt::Key(key), Qt::AltModifier);
        // A button pressed by its access key shows itself pressed a moment
        // before it answers.
        QTRY_VERIFY(!shown.answers.empty());
        QCOMPARE(shown.answers, std::vector<NoticeAnswer>{answer});
    }
    void an_access_key_answers_data() { answers_data(); }

    // A click on the window's body, away from its buttons, answers nothing
    // and leaves the window taking its access keys.
    void a_click_on_the_body_then_an_access_key_answers() {
        Shown shown(one_task(), 30000);
        for (const char* body : {"tasks", "loss"})
            QTest::mouseClick(shown.window.findChild<QLabel*>(body), Qt::LeftButton);
        QTest::mouseClick(shown.window.findChild<QProgressBar*>(), Qt::LeftButton);
        QVERIFY(shown.answers.empty());
        QVERIFY(shown.window.isActiveWindow());
        QTest::keyClick(&shown.window, Qt::Key_S, Qt::AltModifier);
        QTRY_VERIFY(!shown.answers.empty());
        QCOMPARE(shown.answers, std::vector<NoticeAnswer>{NoticeAnswer::skip});
    }

    // Closing is no answer, and keys meant for another window (the notice
    // comes up while the user types) answer nothing either.
    void closing_and_stray_keys_answer_nothing_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Esc") << int(Qt::Key_Escape) << int(Qt::NoModifier);
        QTest::newRow("Enter") << int(Qt::Key_Return) << int(Qt::NoModifier);
        QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier);
        QTest::newRow("S alone") << int(Qt::Key_S) << int(Qt::NoModifier);
        QTest::newRow("Alt+F4") << int(Qt::Key_F4) << int(Qt::AltModifier);
    }
    void closing_and_stray_keys_answer_nothing() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        Shown shown(one_task(), 30000);
        QTest::keyClick(&shown.window, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QVERIFY(!shown.window.close());
        QApplication::processEvents();
        QVERIFY(shown.window.isVisible());
        QVERIFY(shown.answers.empty());
        // It still answers afterwards, and only that: an answer the first key
        // had started would come first.
        QTest::keyClick(&shown.window, Qt::Key_S, Qt::AltModifier);
        QTRY_VERIFY(!shown.answers.empty());
        QCOMPARE(shown.answers, std::vector<NoticeAnswer>{NoticeAnswer::skip});
    }

    // A task due 2 s later joins: both are listed with their moments, the
    // countdown keeps to the earlier, then goes on to the later once the
    // earlier has come, and only the last moment ends the window.
    void a_task_that_joins_is_listed_and_counted_down_to_after_the_earlier() {
        Shown shown(one_task(), 30000);
        QCOMPARE(shown.window.parts(), size_t{1});
        const int height = shown.window.height();
        shown.window.add({moment + 2, {{"用户离开", "重启"}}});
        QCOMPARE(shown.window.parts(), size_t{2});
        // It grows to show the rows.
        QTRY_VERIFY(shown.window.height() > height);
        auto* tasks = shown.window.findChild<QLabel*>("tasks");
        QCOMPARE(
            tasks->text(),
            QString("任务：\n关机->倒计时（关机）%1\n用户离开（重启）%2")
                .arg(QString::fromStdString(morvane::format_date_time(morvane::to_local(moment))),
                     QString::fromStdString(
                         morvane::format_date_time(morvane::to_local(moment + 2)))));
        QCOMPARE(shown.countdown(), QString("30 秒后将强制关机"));
        shown.now += 30000;
        QTRY_COMPARE(shown.countdown(), QString("2 秒后将强制重启"));
        QCOMPARE(shown.reached, 0);
        QVERIFY(tasks->text().startsWith("任务：用户离开"));
        shown.now += 2000;
        QTRY_COMPARE(shown.reached, 1);
        QVERIFY(shown.answers.empty());
    }

    // Every answer says on its tooltip that it holds for every task listed.
    void each_answer_says_it_holds_for_every_task_listed() {
        Shown shown(one_task(), 30000);
        for (const char* text : {"推迟 10 分钟(&D)", "跳过本次(&S)", "立即执行(&N)"}) {
            QPushButton* button = shown.button(text);
            QVERIFY(button);
            QVERIFY2(button->toolTip().startsWith("列出的所有任务都"), text);
        }
    }

    void no_answer_after_the_moment() {
        Shown shown(one_task(), 1000);
        shown.now += 1000;
        QTRY_COMPARE(shown.reached, 1);
        QTest::mouseClick(shown.button("立即执行(&N)"), Qt::LeftButton);
        QVERIFY(shown.answers.empty());
    }
};

QTEST_MAIN(TestNoticeWindow)
#include "test_notice_window.moc"
