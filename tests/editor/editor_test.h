#pragma once

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <memory>

#include "backend/runner/clock.h"
#include "core/date_time.h"
#include "end_to_end.h"
#include "main_window.h"
#include "qt/base_qt.h"
#include "qt/message_box.h"

namespace morvane::test {

// A wall clock that only the test moves; the editor reads it for every
// moment it shows or checks, and never sleeps on it.
class EditorClock : public Clock {
  public:
    explicit EditorClock(std::time_t start) : now_(std::chrono::system_clock::from_time_t(start)) {}
    TimePoint now() override { return now_; }
    // The editor asks neither; the machine started long before any test moment.
    TimePoint boot_time() override { return TimePoint{}; }
    std::chrono::milliseconds time_asleep() override { return {}; }
    void advance(int seconds) { now_ += std::chrono::seconds(seconds); }

  private:
    TimePoint now_;
};

// The epoch time of a local moment written as "%Y-%m-%d %H:%M:%S".
inline std::time_t local_moment(const char* text) { return to_epoch(*parse_date_time(text)); }

// Every test works in a fresh empty folder of its own, since the editor reads
// and writes ./config.json in the current folder, and answers every message
// box in advance so that none waits for a click.
class EditorTest : public QObject {
  protected:
    void enter_new_folder() {
        folder = std::make_unique<QTemporaryDir>();
        QVERIFY(folder->isValid());
        QVERIFY(QDir::setCurrent(folder->path()));
        // Save registers the runner to start at logon: never in the real home.
        qputenv("XDG_CONFIG_HOME", folder->filePath("config").toUtf8());
        MessageBox::answer_in_advance(true);
        // Offscreen Qt has one 800 by 600 screen; the window's own geometry
        // is looked at on a tall screen unless a test sets another.
        set_screen(QRect(0, 0, 2560, 1600));
    }

    static void set_screen(QRect available) {
        screen = available;
        MainWindow::screen_space = [](const QWidget*) { return screen; };
    }

    void open_editor() {
        window = std::make_unique<MainWindow>(nullptr, clock.get());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    // From now on the editor reads the time from a clock the test moves.
    void use_clock_at(const char* local_text) {
        clock = std::make_unique<EditorClock>(local_moment(local_text));
    }

    // A runner of this folder runs, one whose status file says nothing of
    // it: each row shows its task's own next moment, as that runner runs it.
    // Without any runner every enabled row says that nothing runs.
    static void a_runner_runs_here() {
        MainWindow::find_runner = [](const std::string&) {
            return std::vector<RunningProcess>{{4242, 0}};
        };
        MainWindow::runner_folder = [](platform::ProcessId) -> std::optional<std::string> {
            return QDir::currentPath().toStdString();
        };
        MainWindow::runner_alive = [](platform::ProcessId) { return true; };
    }

    void close_editor_and_folder() {
        window.reset();
        MainWindow::find_runner = find_processes;
        MainWindow::runner_folder = platform::process_folder;
        MainWindow::runner_alive = platform::process_running;
        clock.reset();
        QDir::setCurrent(QDir::tempPath());
        folder.reset();
        MessageBox::answer_in_advance(false);
    }

    // The widget a path of registered names leads to from the main window; a
    // missing one ends the test program with the path, since every later step
    // would need it.
    template <typename Kind = QWidget>
    Kind* named(const QStringList& path, QWidget* from = nullptr) {
        QWidget* found = BaseQt::resolve(from ? from : window.get(), path).widget;
        auto* widget = qobject_cast<Kind*>(found);
        if (!widget)
            qFatal("no %s registered at %s", Kind::staticMetaObject.className(),
                   qPrintable(path.join('/')));
        return widget;
    }

    void select_tab(const QString& tabs_name, const QString& title) {
        auto* tabs = named<QTabWidget>({tabs_name});
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i) == title) {
                QTabBar* bar = tabs->tabBar();
                QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
                QCOMPARE(tabs->currentIndex(), i);
                return;
            }
        QFAIL(qPrintable("no tab " + title));
    }

    // Types into a field as the user would: click into it, then the keys.
    void type(const QStringList& path, const QString& text) {
        auto* field = named<QLineEdit>(path);
        QTest::mouseClick(field, Qt::LeftButton);
        QTest::keyClicks(field, text);
    }

    void clear(const QStringList& path) {
        auto* field = named<QLineEdit>(path);
        QTest::mouseClick(field, Qt::LeftButton);
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_Backspace);
    }

    void click(QAbstractButton* button) {
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }

    // A tick box reacts to clicks on its indicator only, at its left.
    void tick_box(QCheckBox* box) {
        const int indicator = box->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, box);
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(indicator / 2 + 1, box->height() / 2));
    }

    // So does a radio button, whose indicator is at its left too.
    void pick(QRadioButton* button) {
        const int indicator =
            button->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, button);
        QTest::mouseClick(button, Qt::LeftButton, {},
                          QPoint(indicator / 2 + 1, button->height() / 2));
    }

    // The Add and Save buttons are not registered; they are found by text.
    QPushButton* button(const QString& text) {
        for (auto* candidate :
             window->form->findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly))
            if (candidate->text() == text) return candidate;
        qFatal("no button %s", qPrintable(text));
    }

    // A countdown of `seconds` typed on the countdown page.
    void type_countdown(int seconds) {
        select_tab("ta2", "倒计时");
        type({"ta2", "ta1", "te4"}, QString::number(seconds));
    }

    QString path_of(const QString& name) const { return folder->filePath(name); }

    void put_file(const QString& name, const QByteArray& bytes) {
        QFile file(path_of(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    }

    // The recording `shutdown` as bin/shutdown in the test's folder; it
    // appends each call's arguments to shutdown_calls there. The test puts
    // bin first on PATH and checks that PATH finds it before a runner starts.
    void put_shutdown_recorder() {
        QVERIFY(QDir(folder->path()).mkdir("bin"));
        put_file("bin/shutdown", QByteArray::fromStdString(shutdown_recorder_script(
                                     path_of("shutdown_calls").toStdString())));
        QVERIFY(QFile::setPermissions(path_of("bin/shutdown"), QFile::ReadOwner | QFile::ExeOwner));
    }

    // A stand-in for the runner that notes in runner_started that it was
    // started and runs nothing. It writes its status file as a runner does,
    // with a line per record: the enabled ones due in 2099.
    void put_fake_runner() {
        put_runner_script(R"sh(#!/bin/sh
echo started >> runner_started
all=$(grep -o '"act"' config.json | wc -l)
on=$(grep -o '"is_enable": true' config.json | wc -l)
{
    echo "started $(date '+%Y-%m-%d %H:%M:%S')"
    echo "pid $$"
    i=0
    while [ $i -lt "$all" ]; do
        if [ $i -lt "$on" ]; then echo "task $i: next 2099-01-01 00:00:00"
        else echo "task $i: disabled"; fi
        i=$((i + 1))
    done
} > drennet.status.$$ && mv drennet.status.$$ drennet.status
)sh");
    }

    // `script` as the runner that Save starts.
    void put_runner_script(const QByteArray& script) {
        put_file("drennet", script);
        QVERIFY(QFile::setPermissions(path_of("drennet"), QFile::ReadOwner | QFile::ExeOwner));
    }

    // What Save says when the task file is written and the runner reports
    // `tasks` tasks scheduled.
    static QString saved_text(int tasks) {
        return QString("任务已保存，执行程序已启动，%1 个任务").arg(tasks);
    }
    static QString saved_box(int tasks) { return "应用: " + saved_text(tasks); }

    // The file's bytes; a missing file reads as "(none)".
    QByteArray file_bytes(const QString& name) const {
        QFile file(path_of(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
    }

    static inline QRect screen;
    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<EditorClock> clock;
    std::unique_ptr<MainWindow> window;
};

}  // namespace morvane::test
