// The 自定义 and 局域网 action pages in the window: their fields, and what
// Add makes of them, driven with real clicks and keys.
#include <QRadioButton>

#include "editor_test.h"
#include "qt/action_pages.h"

using morvane::MessageBox;

namespace morvane::test {

class TestActionPages : public EditorTest {
    Q_OBJECT

  private slots:
    void init() {
        enter_new_folder();
        CustomActionPage::program_exists = [](const std::string& path) {
            return path == R"(C:\Tools\backup.cmd)";
        };
        open_editor();
    }
    void cleanup() {
        close_editor_and_folder();
        CustomActionPage::program_exists = real_program_exists;
    }

    void add_makes_the_record_or_says_why_data();
    void add_makes_the_record_or_says_why();

  private:
    static inline const auto real_program_exists = CustomActionPage::program_exists;
};

void TestActionPages::add_makes_the_record_or_says_why_data() {
    QTest::addColumn<QString>("tab");
    QTest::addColumn<QString>("radio");
    // Field name, then the keys typed into it (after clearing it).
    QTest::addColumn<QStringList>("typed");
    // The record's "act", or the message shown.
    QTest::addColumn<QString>("made");
    QTest::newRow("lock") << "自定义"
                          << "ra1" << QStringList{} << R"(["自定义", {"action": "lock"}])";
    QTest::newRow("sign out") << "自定义"
                              << "ra2" << QStringList{} << R"(["自定义", {"action": "sign_out"}])";
    QTest::newRow("screen off") << "自定义"
                                << "ra3" << QStringList{}
                                << R"(["自定义", {"action": "screen_off"}])";
    QTest::newRow("run") << "自定义"
                         << "ra4"
                         << QStringList{"te1", R"(C:\Tools\backup.cmd)", "te2",
                                        R"(/full "D:\My Files")"}
                         << R"(["自定义", {"action": "run", "program": "C:\\Tools\\backup.cmd", )"
                            R"("arguments": "/full \"D:\\My Files\"", "folder": ""}])";
    QTest::newRow("run, program missing") << "自定义"
                                          << "ra4" << QStringList{"te1", R"(C:\Tools\gone.cmd)"}
                                          << R"(程序不存在：C:\Tools\gone.cmd)";
    QTest::newRow("run, bare name") << "自定义"
                                    << "ra4" << QStringList{"te1", "backup.cmd"}
                                    << "\"program\" 的值 \"backup.cmd\" 不是完整路径";
    QTest::newRow("run, empty") << "自定义"
                                << "ra4" << QStringList{} << "\"program\" 的值为空";
    QTest::newRow("wake") << "局域网"
                          << "" << QStringList{"te1", "aa-bb-cc-dd-ee-ff"}
                          << R"(["局域网", {"action": "wake", "mac": "AA:BB:CC:DD:EE:FF", )"
                             R"("address": "255.255.255.255", "port": 9}])";
    QTest::newRow("wake, host and port")
        << "局域网"
        << "" << QStringList{"te1", "aabbccddeeff", "te2", "pc.lan", "te3", "7"}
        << R"(["局域网", {"action": "wake", "mac": "AA:BB:CC:DD:EE:FF", )"
           R"("address": "pc.lan", "port": 7}])";
    QTest::newRow("wake, bad MAC")
        << "局域网"
        << "" << QStringList{"te1", "AA:BB:CC"}
        << "\"mac\" 的值 \"AA:BB:CC\" 不是形如 \"AA:BB:CC:DD:EE:FF\" 的网卡地址";
    QTest::newRow("wake, no port")
        << "局域网"
        << "" << QStringList{"te1", "aabbccddeeff", "te3", ""} << "\"port\" 的值 \"\" 不是数字";
    QTest::newRow("wake, no address")
        << "局域网"
        << "" << QStringList{"te1", "aabbccddeeff", "te2", ""} << "\"address\" 的值为空";
}

void TestActionPages::add_makes_the_record_or_says_why() {
    QFETCH(QString, tab);
    QFETCH(QString, radio);
    QFETCH(QStringList, typed);
    QFETCH(QString, made);
    const QString page = tab == "自定义" ? "ta6" : "ta5";
    select_tab("ta1", tab);
    if (!radio.isEmpty()) {
        auto* button = named<QRadioButton>({"ta1", page, radio});
        pick(button);
        QVERIFY(button->isChecked());
    }
    for (int i = 0; i < typed.size(); i += 2) {
        named<QLineEdit>({"ta1", page, typed[i]})->clear();
        if (!typed[i + 1].isEmpty()) type({"ta1", page, typed[i]}, typed[i + 1]);
    }
    type_countdown(30);
    select_tab("ta2", "倒计时");
    click(button("添加"));
    const auto shown = MessageBox::take_shown();
    if (!made.startsWith("[")) {
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].title + ": " + shown[0].text, "错误: " + made);
        QCOMPARE(window->entry.length, 0);
        return;
    }
    QVERIFY2(shown.isEmpty(), qPrintable(shown.isEmpty() ? "" : shown[0].text));
    QCOMPARE(window->entry.length, 1);
    const Json& conf = *BaseQt::value(window->entry.entry_list.at(0), "conf");
    QCOMPARE(QString::fromStdString(dump_json(conf["act"])), made);
}

}  // namespace morvane::test

QTEST_MAIN(morvane::test::TestActionPages)
#include "test_action_pages.moc"
