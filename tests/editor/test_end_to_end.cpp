// The whole system: the editor (offscreen) saves a countdown, the real runner
// it starts carries it out. Power actions reach only a recording stand-in for
// `shutdown` that comes first on PATH; the test makes sure of that before any
// runner can start, and ends every runner it started.
#include <signal.h>

#include <QDirIterator>
#include <QFileInfo>
#include <QLabel>
#include <QRegularExpression>
#include <QStandardPaths>

#include "backend/platform/platform.h"
#include "backend/runner/actions.h"
#include "editor_test.h"

namespace morvane::test {

class TestEndToEnd : public EditorTest {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();
    void countdown_shuts_down_and_empty_list_cancels();

  private:
    // The runners started from this test's folder, found by their program
    // file; with `others`, the processes of that name started from elsewhere.
    QList<qint64> runners(bool others = false) const {
        QList<qint64> found;
        const QString runner = QFileInfo(path_of("drennet")).canonicalFilePath();
        for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            bool is_pid = false;
            const qint64 pid = entry.toLongLong(&is_pid);
            if (!is_pid) continue;
            const bool ours = QFileInfo("/proc/" + entry + "/exe").symLinkTarget() == runner;
            QFile comm("/proc/" + entry + "/comm");
            const bool named_so = comm.open(QIODevice::ReadOnly) && comm.readAll() == "drennet\n";
            if (others ? named_so && !ours : ours) found << pid;
        }
        return found;
    }

    // Any runner started on this machine ends every other one, ours too.
    QString when_nothing_logged() const {
        return QString("nothing logged; our runners alive: %1; runners started elsewhere: %2")
            .arg(runners().size())
            .arg(runners(true).size());
    }

    QByteArray original_path;
};

void TestEndToEnd::init() {
    enter_new_folder();
    const QString runner = qEnvironmentVariable("MORVANE_RUNNER");
    QVERIFY2(QFile::exists(runner), "MORVANE_RUNNER names no runner program");
    QVERIFY(QFile::copy(runner, path_of("drennet")));

    put_shutdown_recorder();
    original_path = qgetenv("PATH");
    qputenv("PATH", path_of("bin").toUtf8() + ":" + original_path);
}

void TestEndToEnd::cleanup() {
    for (qint64 pid : runners()) ::kill(static_cast<pid_t>(pid), SIGKILL);
    QTRY_VERIFY(runners().isEmpty());
    qputenv("PATH", original_path);
    close_editor_and_folder();
}

void TestEndToEnd::countdown_shuts_down_and_empty_list_cancels() {
    // Nothing may start a runner unless `shutdown` is the recorder.
    QCOMPARE(QStandardPaths::findExecutable("shutdown"), path_of("bin/shutdown"));

    open_editor();
    type_countdown(2);
    const QString run_date = named<QLabel>({"ta2", "ta1", "la5"})->text();
    click(button("添加"));
    // Due in two seconds: Save asks first.
    MessageBox::answer_next(true);
    click(button("保存"));
    auto shown = MessageBox::take_shown();
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown[0].kind, MessageBox::Kind::question);
    QCOMPARE(shown[1].text, QString("任务已保存，执行程序已启动，1 个任务"));
    QCOMPARE(QString::fromUtf8(file_bytes("config.json")),
             R"([{"act": ["关机", {}], "fac": ["倒计时", {"trigger": "date", "run_date": ")" +
                 run_date + R"("}], "name": "关机->倒计时", "is_enable": true}])");
    QTRY_COMPARE(runners().size(), 1);
    const qint64 first_runner = runners().first();
    // The status line finds it by its name, and reads its status file.
    QTRY_VERIFY(named<QLabel>({"la1"})->toolTip().startsWith("执行程序运行中（自 "));
    QTRY_VERIFY(file_bytes("drennet.status").startsWith("started "));

    // Waits well past the moment; what matters is that it fires, once, and
    // not before its moment.
    QTRY_VERIFY2_WITH_TIMEOUT(file_bytes("logs") != "(none)", qPrintable(when_nothing_logged()),
                              20000);
    const QString logs = QString::fromUtf8(file_bytes("logs"));
    const QRegularExpression line(
        R"(^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)(\.\d{6})?-act_1-\(\)-\{\}\n$)");
    const auto match = line.match(logs);
    QVERIFY2(match.hasMatch(), qPrintable(logs));
    QVERIFY2(match.captured(1) >= run_date, qPrintable(logs));
    const auto shutdown =
        std::get<platform::Command>(platform::on_this_system(func_map().front().does));
    QStringList arguments;
    for (const auto& argument : shutdown.arguments) arguments << QString::fromStdString(argument);
    QTRY_COMPARE(file_bytes("shutdown_calls"), (arguments.join(' ') + "\n").toUtf8());

    // Saving the emptied list starts a runner that ends the one before and
    // has nothing to do.
    click(named<QPushButton>({"btn"}, window->entry.entry_list.at(0)));
    click(button("保存"));
    QCOMPARE(MessageBox::take_shown().size(), 1);
    QCOMPARE(file_bytes("config.json"), QByteArray("[]"));
    QTRY_VERIFY(runners().size() == 1 && runners().first() != first_runner);
    QCOMPARE(QString::fromUtf8(file_bytes("logs")), logs);
}

}  // namespace morvane::test

QTEST_MAIN(morvane::test::TestEndToEnd)
#include "test_end_to_end.moc"
