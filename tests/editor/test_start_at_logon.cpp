// Save registers the runner to start at logon while a task can still fire,
// and removes the registration when none can; the entry, run as a logon runs
// it, starts the runner in its own folder, holding off for two minutes. HOME
// is a folder of each test's own, with XDG_CONFIG_HOME unset, so the entry is
// ~/.config/autostart/morvane.desktop there.
#include <QDateTime>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include "editor_test.h"

namespace morvane::test {

class TestStartAtLogon : public EditorTest {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();
    void save_registers_only_while_a_task_can_fire_data();
    void save_registers_only_while_a_task_can_fire();
    void unticking_and_saving_removes_the_entry();
    void the_entry_starts_the_runner_in_its_folder_holding_off();

  private:
    static QByteArray calendar_task(const QByteArray& members, bool enabled = true);
    // The task file with this one record.
    static QByteArray task_file(const Json& record) {
        return QByteArray::fromStdString(dump_task_list({record}));
    }

    QString entry_path() const { return path_of("home/.config/autostart/morvane.desktop"); }
    QString folder_path() const { return QFileInfo(folder->path()).canonicalFilePath(); }

    // The value of `key` in the entry; the folders here need no escapes.
    QString entry_value(const QString& key) const {
        QFile entry(entry_path());
        if (!entry.open(QIODevice::ReadOnly)) return "(no entry)";
        for (const QByteArray& line : entry.readAll().split('\n'))
            if (line.startsWith(key.toUtf8() + "="))
                return QString::fromUtf8(line.mid(key.size() + 1));
        return "(no " + key + ")";
    }

    // A task due within a minute ("every second") is asked about first; the
    // answer here is to save.
    void save_and_expect_applied() {
        MessageBox::answer_next(true);
        click(button("保存"));
        auto shown = MessageBox::take_shown();
        QVERIFY(!shown.isEmpty());
        for (int i = 0; i + 1 < shown.size(); ++i)
            QCOMPARE(shown[i].kind, MessageBox::Kind::question);
        QCOMPARE(shown.last().title, QString("应用"));
        QVERIFY2(shown.last().text.startsWith("任务已保存，执行程序已启动，"),
                 qPrintable(shown.last().text));
        MessageBox::answer_in_advance(true);
    }

    QByteArray original_home;
    QByteArray original_path;
    std::unique_ptr<QProcess> logon;
};

QByteArray TestStartAtLogon::calendar_task(const QByteArray& members, bool enabled) {
    return R"([{"act": ["重启", {}], "fac": ["定时", {"trigger": "cron", )" + members +
           R"(}], "name": "任务", "is_enable": )" + (enabled ? "true" : "false") + "}]";
}

void TestStartAtLogon::init() {
    enter_new_folder();
    original_home = qgetenv("HOME");
    QVERIFY(QDir(folder->path()).mkdir("home"));
    qputenv("HOME", path_of("home").toUtf8());
    qunsetenv("XDG_CONFIG_HOME");
    // A stand-in that Save starts in place of the runner, which reports the
    // one task or none, as a runner does in its status file, and ends.
    put_file("drennet", R"sh(#!/bin/sh
{
    echo "started $(date '+%Y-%m-%d %H:%M:%S')"
    echo "pid $$"
    if grep -q '"act"' config.json; then echo "task 0: next 2099-01-01 00:00:00"; fi
} > drennet.status.new && mv drennet.status.new drennet.status
)sh");
    QVERIFY(QFile::setPermissions(path_of("drennet"), QFile::ReadOwner | QFile::ExeOwner));
    original_path = qgetenv("PATH");
}

void TestStartAtLogon::cleanup() {
    if (logon) {
        logon->kill();
        logon->waitForFinished();
        logon.reset();
    }
    qputenv("PATH", original_path);
    qputenv("HOME", original_home);
    close_editor_and_folder();
}

void TestStartAtLogon::save_registers_only_while_a_task_can_fire_data() {
    QTest::addColumn<QByteArray>("tasks");
    QTest::addColumn<bool>("registered");
    // As of the editor's clock, which stands at 2020-01-01 12:00:00: long
    // past on the machine's own.
    QTest::newRow("every second") << calendar_task(R"("second": "*")") << true;
    QTest::newRow("every day at 23:30") << calendar_task(R"("hour": 23, "minute": 30)") << true;
    QTest::newRow("30 February") << calendar_task(R"("month": 2, "day": 30)") << false;
    QTest::newRow("a past year") << calendar_task(R"("year": 2001)") << false;
    QTest::newRow("disabled") << calendar_task(R"("second": "*")", false) << false;
    QTest::newRow("date ahead") << task_file(date_task("关机", "2020-01-01 13:00:00")) << true;
    QTest::newRow("date past") << task_file(date_task("关机", "2020-01-01 11:00:00")) << false;
    QTest::newRow("no tasks") << QByteArray("[]") << false;
}

void TestStartAtLogon::save_registers_only_while_a_task_can_fire() {
    QFETCH(QByteArray, tasks);
    QFETCH(bool, registered);
    put_file("config.json", tasks);
    // An entry from an earlier Save, which this Save decides on.
    QVERIFY(QDir().mkpath(path_of("home/.config/autostart")));
    put_file("home/.config/autostart/morvane.desktop", "[Desktop Entry]\nExec=old\n");
    use_clock_at("2020-01-01 12:00:00");
    open_editor();
    save_and_expect_applied();
    QCOMPARE(QFile::exists(entry_path()), registered);
    if (registered) {
        QCOMPARE(entry_value("Exec"), "\"" + folder_path() + "/drennet\" --at-logon");
        QCOMPARE(entry_value("Path"), folder_path());
    }
}

void TestStartAtLogon::unticking_and_saving_removes_the_entry() {
    put_file("config.json", calendar_task(R"("second": "*")"));
    open_editor();
    save_and_expect_applied();
    QVERIFY(QFile::exists(entry_path()));

    tick_box(named<QCheckBox>({"is_enable"}, window->entry.entry_list.at(0)));
    save_and_expect_applied();
    QVERIFY(!QFile::exists(entry_path()));
}

// The runner is started the way a desktop session starts the entry, from
// another folder: its Exec through the shell, in a private PID namespace, so
// that it ends no runner of the machine's. It reads its own folder's task
// file, not the session folder's.
void TestStartAtLogon::the_entry_starts_the_runner_in_its_folder_holding_off() {
    if (QProcess::execute("unshare", {"--fork", "--pid", "--mount-proc", "true"}) != 0)
        QSKIP("needs unshare with PID namespaces (root, or user namespaces)");
    put_file("config.json", calendar_task(R"("second": "*")"));
    open_editor();
    save_and_expect_applied();
    const QString exec = entry_value("Exec");
    QCOMPARE(exec, "\"" + folder_path() + "/drennet\" --at-logon");

    const QString runner = qEnvironmentVariable("MORVANE_RUNNER");
    QVERIFY2(QFile::exists(runner), "MORVANE_RUNNER names no runner program");
    QVERIFY(QFile::remove(path_of("drennet")));
    QVERIFY(QFile::copy(runner, path_of("drennet")));
    QVERIFY(QDir(folder->path()).mkdir("session"));
    put_file("session/config.json", task_file(date_task("关机", std::time(nullptr) + 3600)));

    put_shutdown_recorder();
    qputenv("PATH", path_of("bin").toUtf8() + ":" + original_path);
    QCOMPARE(QStandardPaths::findExecutable("shutdown"), path_of("bin/shutdown"));

    const QDateTime started = QDateTime::currentDateTime();
    logon = std::make_unique<QProcess>();
    logon->setWorkingDirectory(path_of("session"));
    logon->setStandardOutputFile(QProcess::nullDevice());
    logon->setStandardErrorFile(path_of("logon_errors"));
    logon->start("unshare",
                 {"--fork", "--pid", "--mount-proc", "--kill-child", "sh", "-c", "exec " + exec});
    QVERIFY(logon->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(file_bytes("logon_errors").contains("started at logon"), 20000);

    const QString errors = QString::fromUtf8(file_bytes("logon_errors"));
    const auto match =
        QRegularExpression(
            R"(^task 0: next (\S+ \S+)\nstarted at logon: nothing runs before \1\n$)")
            .match(errors);
    QVERIFY2(match.hasMatch(), qPrintable(errors));
    const QDateTime first = QDateTime::fromString(match.captured(1), "yyyy-MM-dd HH:mm:ss");
    QVERIFY2(first >= started.addSecs(120), qPrintable(errors));
    QVERIFY2(first <= started.addSecs(130), qPrintable(errors));
    QCOMPARE(logon->state(), QProcess::Running);
    QCOMPARE(file_bytes("shutdown_calls"), QByteArray("(none)"));
    QCOMPARE(file_bytes("session/logs"), QByteArray("(none)"));
}

}  // namespace morvane::test

QTEST_MAIN(morvane::test::TestStartAtLogon)
#include "test_start_at_logon.moc"
