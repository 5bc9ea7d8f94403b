// Save: what it refuses to write over, the step it takes as one when two
// editors save at once, and what it says of the runner it started and of
// start at logon.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <filesystem>
#include <fstream>

#include "editor_test.h"

using morvane::MessageBox;

namespace morvane::test {

namespace {

// A task that can never be due within Save's minute: its year is far ahead.
QByteArray task(const QString& name) {
    return QString(R"({"act": ["关机", {}], "fac": ["定时", {"trigger": "cron", "year": 2099}], )"
                   R"("name": "%1", "is_enable": true})")
        .arg(name)
        .toUtf8();
}

QByteArray list_of(const QByteArrayList& records) { return "[" + records.join(", ") + "]"; }

// The fake runner's first two status lines, as a shell writes them.
const QByteArray status_head = R"sh(echo "started $(date '+%Y-%m-%d %H:%M:%S')"; echo "pid $$")sh";

}  // namespace

class TestSave : public EditorTest {
    Q_OBJECT

  private slots:
    void init() { enter_new_folder(); }
    void cleanup() { close_editor_and_folder(); }

    void a_linked_task_file_is_written_only_if_it_is_the_users_own_data();
    void a_linked_task_file_is_written_only_if_it_is_the_users_own();
    void save_says_what_the_runner_reported_data();
    void save_says_what_the_runner_reported();
    void save_says_when_start_at_logon_cannot_be_registered();
    void a_folder_name_the_logon_entry_cannot_hold_is_not_registered();
    void start_at_logon_turned_off_by_the_user_stays_off();
    void a_long_name_nobody_edited_is_kept_whole();
    void two_saves_at_once_neither_replaces_the_other_unasked();
    void another_users_program_named_drennet_is_no_runner();

  private:
    QString only_box() {
        const auto shown = MessageBox::take_shown();
        QString boxes;
        for (const auto& box : shown) boxes += box.title + ": " + box.text + "\n";
        return shown.size() == 1 ? boxes.chopped(1)
                                 : QString("%1 boxes\n%2").arg(shown.size()).arg(boxes);
    }
};

void TestSave::a_linked_task_file_is_written_only_if_it_is_the_users_own_data() {
    QTest::addColumn<bool>("own");
    QTest::newRow("a file of this user") << true;
    QTest::newRow("a file of another user") << false;
}

// Users keep their task file elsewhere on purpose, through a link; the
// editor run as root must still not replace another user's file (here a
// copy of /etc/passwd) through one. The backup the box promised is there
// before anything is replaced.
void TestSave::a_linked_task_file_is_written_only_if_it_is_the_users_own() {
    QFETCH(bool, own);
    if (!own && geteuid() != 0) QSKIP("a file of another user can be made only by root");
    put_fake_runner();
    QVERIFY(QDir(folder->path()).mkdir("elsewhere"));
    const QByteArray passwd = "root:x:0:0:root:/root:/bin/bash\n";
    put_file("elsewhere/passwd", passwd);
    if (!own)
        QCOMPARE(::chown(QFile::encodeName(path_of("elsewhere/passwd")).constData(),
                         geteuid() + 1000, getegid()),
                 0);
    QVERIFY(QFile::link(path_of("elsewhere/passwd"), path_of("config.json")));
    open_editor();
    QVERIFY(only_box().contains("保存时原文件将保留为 config.json.bak"));

    click(button("保存"));
    if (own) {
        QCOMPARE(only_box(), saved_box(0));
        QCOMPARE(file_bytes("config.json.bak"), passwd);
        QCOMPARE(file_bytes("elsewhere/passwd"), QByteArray("[]"));
        QVERIFY(QFileInfo(path_of("config.json")).isSymLink());
        return;
    }
    const QString box = only_box();
    QVERIFY2(box.startsWith("错误: 任务未保存：config.json 是一个链接，只在它指向当前用户自己的"
                            "普通文件时才写入；") &&
                 box.contains("a file of another user"),
             qPrintable(box));
    QCOMPARE(file_bytes("elsewhere/passwd"), passwd);
    QVERIFY(QFileInfo(path_of("config.json")).isSymLink());
    // Nothing was started: Save returns only after the runner it starts reports.
    QCOMPARE(file_bytes("runner_started"), QByteArray("(none)"));
}

void TestSave::save_says_what_the_runner_reported_data() {
    QTest::addColumn<QByteArray>("runner");
    QTest::addColumn<QString>("said");
    // Whether the list saved is empty: a runner with nothing to run writes no
    // task line, so its start is told by its problems alone.
    QTest::addColumn<bool>("empty");
    const QByteArray into_status = " > drennet.status.$$ && mv drennet.status.$$ drennet.status\n";
    QTest::newRow("its tasks, one skipped")
        << "#!/bin/sh\n{ " + status_head +
               "; echo 'task 0: next 2099-01-01 00:00:00'; "
               "echo 'task 1: skipped: \"act\": no action named \"注销\"'; }" +
               into_status
        << "应用: 任务已保存，执行程序已启动，1 个任务；第 2 条任务已跳过：执行程序没有动作“注销”"
        << false;
    QTest::newRow("a moment and a condition")
        << "#!/bin/sh\n{ " + status_head +
               "; echo 'task 0: next 2099-01-01 00:00:00'; "
               "echo 'task 1: waiting: cpu 3 %, 300 s to go'; }" +
               into_status
        << "应用: 任务已保存，执行程序已启动，2 个任务" << false;
    QTest::newRow("the task file unreadable")
        << "#!/bin/sh\n{ " + status_head +
               "; echo 'drennet: config.json: cannot open: Permission denied'; }" + into_status +
               "exit 1\n"
        << "错误: 任务已保存，执行程序未能启动：执行程序报告：无法打开 config.json：Permission "
           "denied"
        << false;
    QTest::newRow("the task file unreadable, nothing to run")
        << "#!/bin/sh\n{ " + status_head +
               "; echo 'drennet: config.json: cannot open: Permission denied'; }" + into_status +
               "exit 1\n"
        << "错误: 任务已保存，执行程序未能启动：执行程序报告：无法打开 config.json：Permission "
           "denied"
        << true;
    QTest::newRow("ended without a word")
        << QByteArray("#!/bin/sh\nexit 1\n")
        << "错误: 任务已保存，执行程序未能启动：它已退出，未报告原因" << false;
    // The status file of an earlier runner says nothing of this one.
    QTest::newRow("only an earlier runner's status")
        << "#!/bin/sh\n{ echo 'started 2001-01-01 00:00:00'; echo 'pid 1'; "
           "echo 'task 0: next 2099-01-01 00:00:00'; echo 'task 1: next 2099-01-01 00:00:00'; }" +
               into_status
        << "错误: 任务已保存，执行程序未能启动：它已退出，未报告原因" << false;
}

void TestSave::save_says_what_the_runner_reported() {
    QFETCH(QByteArray, runner);
    QFETCH(QString, said);
    QFETCH(bool, empty);
    put_runner_script(runner);
    put_file("config.json", empty ? QByteArray("[]") : list_of({task("甲"), task("乙")}));
    open_editor();
    click(button("保存"));
    QCOMPARE(only_box(), said);
}

void TestSave::save_says_when_start_at_logon_cannot_be_registered() {
    put_fake_runner();
    put_file("config.json", list_of({task("甲")}));
    // A file where the autostart folder would go.
    put_file("config", "not a folder");
    open_editor();
    click(button("保存"));
    const QString box = only_box();
    QVERIFY2(box.startsWith("错误: " + saved_text(1) + "；无法设置登录时启动："), qPrintable(box));
}

// A Desktop Entry is UTF-8 text: a folder whose name is not cannot be
// registered, and Save says so instead of leaving an entry that starts
// nothing.
void TestSave::a_folder_name_the_logon_entry_cannot_hold_is_not_registered() {
    namespace fs = std::filesystem;
    const fs::path odd = fs::path(QFile::encodeName(folder->path()).toStdString()) / "caf\xe9";
    fs::create_directory(odd);
    std::ofstream(odd / "config.json") << list_of({task("甲")}).toStdString();
    put_fake_runner();
    fs::rename(QFile::encodeName(path_of("drennet")).toStdString(), odd / "drennet");
    QCOMPARE(::chdir(odd.c_str()), 0);
    open_editor();
    click(button("保存"));
    const QString box = only_box();
    QVERIFY2(box.startsWith("错误: " + saved_text(1) + "；无法设置登录时启动：") &&
                 box.contains("cannot be named in a desktop entry: it is not UTF-8 text"),
             qPrintable(box));
    QVERIFY(!QFile::exists(path_of("config/autostart/morvane.desktop")));
    window.reset();
    QVERIFY(QDir::setCurrent(folder->path()));
    fs::remove_all(odd);
}

// The desktop's startup settings turn an entry off with Hidden=true: Save
// keeps that choice and says so, and so does the status line.
void TestSave::start_at_logon_turned_off_by_the_user_stays_off() {
    put_fake_runner();
    put_file("config.json", list_of({task("甲")}));
    QVERIFY(QDir(folder->path()).mkpath("config/autostart"));
    put_file("config/autostart/morvane.desktop",
             "[Desktop Entry]\nType=Application\nExec=/old/drennet --at-logon\nHidden=true\n");
    open_editor();
    QTRY_VERIFY2(named<QLabel>({"la1"})->toolTip().endsWith("；登录时启动已被用户关闭"),
                 qPrintable(named<QLabel>({"la1"})->toolTip()));
    click(button("保存"));
    QCOMPARE(only_box(), saved_box(1) + "；登录时启动已被用户关闭，保存未改变这一设置");
    const QByteArray entry = file_bytes("config/autostart/morvane.desktop");
    QVERIFY2(entry.contains("\nHidden=true\n") &&
                 entry.contains("\nPath=" + QFile::encodeName(folder->path()) + "\n"),
             entry.constData());
}

// The name field holds at most 32,767 characters; a longer stored name that
// nobody edited is saved as it was.
void TestSave::a_long_name_nobody_edited_is_kept_whole() {
    put_fake_runner();
    const QByteArray stored = list_of({task(QString(40000, QChar(u'名')))});
    put_file("config.json", stored);
    open_editor();
    QCOMPARE(window->entry.entry_list.size(), size_t{1});
    click(button("保存"));
    QCOMPARE(only_box(), saved_box(1));
    QCOMPARE(file_bytes("config.json").size(), stored.size());
    QVERIFY(file_bytes("config.json") == stored);
}

// Two editors on one folder save at the same moment. The second one's Save
// comes while the first one is between reading the file again and replacing
// it (the moment it asks about a change made meanwhile): it must wait, then
// find the first one's file and ask, rather than have its own tasks replaced
// without a word.
void TestSave::two_saves_at_once_neither_replaces_the_other_unasked() {
    put_fake_runner();
    put_file("config.json", list_of({task("甲")}));
    open_editor();
    put_file("config.json", list_of({task("丙")}));

    QProcess second;
    second.setWorkingDirectory(folder->path());
    QString said;
    auto read_said = [&] {
        said += QString::fromUtf8(second.readAllStandardOutput());
        return said;
    };
    MessageBox::answer_next(true);
    MessageBox::when_asked([&](const MessageBox::Shown&) {
        second.start(SECOND_EDITOR, {"乙"});
        QVERIFY(second.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(read_said().contains("waiting for another Save") ||
                                     second.state() == QProcess::NotRunning,
                                 60000);
    });
    click(button("保存"));
    const auto shown = MessageBox::take_shown();
    if (second.state() != QProcess::NotRunning) QVERIFY(second.waitForFinished(60000));
    read_said();
    QCOMPARE(shown.size(), 2);
    QVERIFY(shown[0].text.contains("已被改动"));
    // The two runners start side by side and either may end the other, so
    // each editor may be told its own was replaced.
    QVERIFY2(shown[1].title == "应用" && shown[1].text.startsWith("任务已保存，执行程序已启动，"),
             qPrintable(shown[1].text));

    QVERIFY2(said.contains(QRegularExpression("^question: config.json 在本编辑器读取或上次保存"
                                              "之后已被改动",
                                              QRegularExpression::MultilineOption)),
             qPrintable(said));
    QVERIFY2(said.contains("\ninformation: 任务已保存，执行程序已启动，"), qPrintable(said));
    QCOMPARE(file_bytes("config.json"), list_of({task("丙"), task("乙")}));
}

// Another user's program named drennet runs none of this user's tasks: the
// status line must not take it for a runner.
void TestSave::another_users_program_named_drennet_is_no_runner() {
    if (geteuid() != 0) QSKIP("starting another user's process needs root");
    namespace fs = std::filesystem;
    const fs::path other = QFile::encodeName(path_of("other")).toStdString();
    fs::permissions(QFile::encodeName(folder->path()).toStdString(), fs::perms(0755));
    fs::create_directory(other);
    const std::string program = (other / "drennet").string();
    fs::copy_file("/bin/sleep", program);
    // The child of this threaded program does nothing but what is safe
    // before exec: nothing that allocates.
    const pid_t stranger = fork();
    if (stranger == 0) {
        if (setgid(65534) == 0 && setuid(65534) == 0)
            execl(program.c_str(), "drennet", "600", static_cast<char*>(nullptr));
        _exit(127);
    }
    QVERIFY(stranger > 0);
    struct Ended {
        pid_t pid;
        ~Ended() {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } ended{stranger};
    const QString proc = "/proc/" + QString::number(stranger);
    QTRY_VERIFY(QFileInfo(proc + "/exe").symLinkTarget().endsWith("/other/drennet"));
    QFile status(proc + "/status");
    QVERIFY(status.open(QIODevice::ReadOnly));
    QVERIFY(status.readAll().contains("\nUid:\t65534\t"));

    open_editor();
    const QString shown = named<QLabel>({"la1"})->toolTip();
    QVERIFY2(shown.startsWith("执行程序未运行"), qPrintable(shown));
}

}  // namespace morvane::test

QTEST_MAIN(morvane::test::TestSave)
#include "test_save.moc"
