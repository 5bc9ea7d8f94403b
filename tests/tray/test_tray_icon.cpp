// The icon in the notification area, offscreen, on a clock of the test's
// own: its tooltip from the runner's lines, its menu's answers by access
// key, the last ten minutes' badge and balloon, and the protocol's lines.
#include <QAction>
#include <QtTest>
#include <optional>
#include <string>
#include <vector>

#include "backend/protocol/tray_protocol.h"
#include "core/date_time.h"
#include "tray/tray_icon.h"
#include "tray/tray_text.h"

using morvane::TrayAnswer;
using morvane::TrayIcon;
using morvane::TrayState;

Q_DECLARE_METATYPE(TrayAnswer)

namespace {

const std::time_t now = morvane::to_epoch({2027, 1, 2, 21, 25, 0});
const std::time_t at_2330 = morvane::to_epoch({2027, 1, 2, 23, 30, 0});

std::string next_line(std::time_t moment, const std::string& action) {
    return morvane::tray_state_line({TrayState::Kind::next, moment, action});
}

QAction* action_with(QMenu& menu, const QString& text) {
    for (QAction* action : menu.actions())
        if (action->text() == text) return action;
    return nullptr;
}

}  // namespace

class TestTrayIcon : public QObject {
    Q_OBJECT

  private slots:
    void tooltip_data() {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<qint64>("later");
        QTest::addColumn<QString>("tooltip");
        QTest::newRow("nothing told yet")
            << QStringList{} << qint64(0) << "Morvane：没有任务在等待";
        QTest::newRow("a shutdown tonight")
            << QStringList{QString::fromStdString(next_line(at_2330, "关机"))} << qint64(0)
            << "Morvane：下一次 关机 2027-01-02 23:30:00（还有 2 小时 5 分）";
        QTest::newRow("a minute later, kept current")
            << QStringList{QString::fromStdString(next_line(at_2330, "关机"))} << qint64(60)
            << "Morvane：下一次 关机 2027-01-02 23:30:00（还有 2 小时 4 分）";
        QTest::newRow("its last minute, in seconds")
            << QStringList{QString::fromStdString(next_line(now + 42, "重启"))} << qint64(0)
            << "Morvane：下一次 重启 2027-01-02 21:25:42（还有 42 秒）";
        QTest::newRow("a condition waits")
            << QStringList{QString::fromStdString(morvane::tray_state_line(
                   {TrayState::Kind::waiting, 0, "cpu 12 %, 180 s to go"}))}
            << qint64(0) << "Morvane：等待条件：CPU 12 %，还需 3 分钟";
        QTest::newRow("the hold after a logon, then the next")
            << QStringList{"held " + QString::number(now + 91),
                           QString::fromStdString(next_line(at_2330, "关机"))}
            << qint64(0) << "Morvane：登录后暂缓：21:26:31 前不执行";
        QTest::newRow("the hold over")
            << QStringList{"held " + QString::number(now + 91),
                           QString::fromStdString(next_line(at_2330, "关机"))}
            << qint64(91) << "Morvane：下一次 关机 2027-01-02 23:30:00（还有 2 小时 3 分）";
        QTest::newRow("a postponement told at once")
            << QStringList{QString::fromStdString(next_line(at_2330, "关机")),
                           QString::fromStdString(next_line(at_2330 + 600, "关机"))}
            << qint64(0) << "Morvane：下一次 关机 2027-01-02 23:40:00（还有 2 小时 15 分）";
        QTest::newRow("a line of no known form passed over")
            << QStringList{QString::fromStdString(next_line(at_2330, "关机")), "next soon",
                           "next 12 ", "waiting %4", "answer skip"}
            << qint64(0) << "Morvane：下一次 关机 2027-01-02 23:30:00（还有 2 小时 5 分）";
    }
    void tooltip() {
        QFETCH(QStringList, lines);
        QFETCH(qint64, later);
        QFETCH(QString, tooltip);
        std::time_t clock = now;
        TrayIcon icon([&clock] { return clock; });
        for (const QString& line : lines) icon.tell(line.toStdString());
        clock += later;
        icon.refresh();
        QCOMPARE(icon.tooltip(), tooltip);
    }

    void menu_answers_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QChar>("key");
        QTest::addColumn<int>("answer");  // -1: none
        QTest::addColumn<bool>("opens");
        QTest::newRow("打开 Morvane") << "打开 &Morvane" << QChar('M') << -1 << true;
        QTest::newRow("推迟下一次 10 分钟")
            << "推迟下一次 &10 分钟" << QChar('1') << int(TrayAnswer::postpone) << false;
        QTest::newRow("跳过下一次")
            << "跳过下一次(&S)" << QChar('S') << int(TrayAnswer::skip) << false;
        QTest::newRow("停止执行程序")
            << "停止执行程序(&T)" << QChar('T') << int(TrayAnswer::stop) << false;
    }
    // Each entry answers by its access key in the open menu, and only its
    // own answer goes out.
    void menu_answers() {
        QFETCH(QString, text);
        QFETCH(QChar, key);
        QFETCH(int, answer);
        QFETCH(bool, opens);
        TrayIcon icon([] { return now; });
        std::vector<TrayAnswer> answers;
        int opened = 0;
        connect(&icon, &TrayIcon::answered,
                [&answers](TrayAnswer given) { answers.push_back(given); });
        connect(&icon, &TrayIcon::open_asked, [&opened] { ++opened; });
        QVERIFY(action_with(icon.menu(), text));
        icon.menu().popup(QPoint(10, 10));
        QVERIFY(QTest::qWaitForWindowExposed(&icon.menu()));
        QTest::keyClick(&icon.menu(), key.toLatin1());
        QTRY_COMPARE(static_cast<int>(answers.size()) + opened, 1);
        QTest::qWait(50);
        QCOMPARE(static_cast<int>(answers.size()) + opened, 1);
        QCOMPARE(opened, opens ? 1 : 0);
        if (answer >= 0) QCOMPARE(answers, std::vector<TrayAnswer>{TrayAnswer(answer)});
        // Every entry has a key of its own.
        QStringList keys;
        for (QAction* action : icon.menu().actions())
            if (!action->isSeparator()) {
                const int amp = action->text().indexOf('&');
                QVERIFY(amp >= 0);
                keys << action->text().mid(amp + 1, 1).toUpper();
            }
        QCOMPARE(keys.removeDuplicates(), 0);
        QCOMPARE(keys.size(), 4);
    }

    // In the last ten minutes the icon changes and the balloon says so once
    // for each moment; a postponement out of them takes the badge off.
    void last_ten_minutes() {
        std::time_t clock = at_2330 - 601;
        TrayIcon icon([&clock] { return clock; });
        icon.tell(next_line(at_2330, "关机"));
        QVERIFY(!icon.soon());
        QVERIFY(icon.balloon().isEmpty());
        clock = at_2330 - 600;
        icon.refresh();
        QVERIFY(icon.soon());
        QCOMPARE(icon.balloon(), QString("10 分钟后将关机"));
        icon.tell(next_line(at_2330 + 600, "关机"));
        QVERIFY(!icon.soon());
        clock = at_2330;
        icon.refresh();
        QVERIFY(icon.soon());
        QCOMPARE(icon.balloon(), QString("10 分钟后将关机"));
    }

    // The icon wakes for the next change of its text only: once a minute,
    // in the last minute once a second, and at the ten minutes' mark.
    void changes_at_data() {
        QTest::addColumn<qint64>("left");
        QTest::addColumn<qint64>("wakes_in");
        // The text says whole minutes left, so it changes a second after one.
        QTest::newRow("hours ahead") << qint64(2 * 3600 + 5 * 60 + 30) << qint64(31);
        QTest::newRow("just over ten minutes") << qint64(610) << qint64(10);
        QTest::newRow("the last minute") << qint64(42) << qint64(1);
    }
    void changes_at() {
        QFETCH(qint64, left);
        QFETCH(qint64, wakes_in);
        const auto at =
            morvane::tray_changes_at({TrayState::Kind::next, now + left, "关机"}, {}, now);
        QVERIFY(at);
        QCOMPARE(static_cast<qint64>(*at - now), wakes_in);
        QVERIFY(!morvane::tray_changes_at({}, {}, now));
        QVERIFY(!morvane::tray_changes_at({TrayState::Kind::waiting, 0, "x"}, {}, now));
    }

    void protocol_round_trip() {
        const std::vector<TrayState> states = {
            {},
            {TrayState::Kind::next, at_2330, "关机"},
            {TrayState::Kind::waiting, 0, "program a%b.exe not seen\n, 50 %"},
            {TrayState::Kind::held, at_2330, {}},
        };
        for (const TrayState& state : states) {
            const std::string line = morvane::tray_state_line(state);
            QCOMPARE(std::count(line.begin(), line.end(), '\n'), 1);
            QVERIFY(morvane::parse_tray_state(line) == state);
        }
        for (const TrayAnswer answer : {TrayAnswer::postpone, TrayAnswer::skip, TrayAnswer::stop}) {
            QCOMPARE(
                morvane::parse_tray_answer(std::string(morvane::tray_answer_word(answer)) + "\r\n"),
                std::optional(answer));
        }
        QCOMPARE(morvane::parse_tray_answer("now"), std::optional<TrayAnswer>());
        QCOMPARE(morvane::parse_tray_answer("qt.qpa.xcb: could not connect"),
                 std::optional<TrayAnswer>());
    }
};

QTEST_MAIN(TestTrayIcon)
#include "test_tray_icon.moc"
