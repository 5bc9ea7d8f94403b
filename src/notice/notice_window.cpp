#include "notice/notice_window.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "core/date_time.h"
#include "notice/foreground.h"

namespace morvane {
namespace {

constexpr qint64 lead_ms = std::chrono::milliseconds(notice_lead).count();

// The distinct action titles of the tasks, in their order: "关机", or
// "关机、重启" for tasks of both kinds at one moment.
QString action_titles(const NoticeRequest& request) {
    QStringList titles;
    for (const NoticeTask& task : request.tasks) {
        QString title = QString::fromStdString(task.action);
        if (!titles.contains(title)) titles << title;
    }
    return titles.join(QStringLiteral("、"));
}

}  // namespace

qint64 NoticeWindow::system_clock() { return QDateTime::currentMSecsSinceEpoch(); }

QString NoticeWindow::countdown_text(int seconds, const NoticeRequest& request) {
    return QStringLiteral("%1 秒后将强制%2").arg(seconds).arg(action_titles(request));
}

NoticeWindow::NoticeWindow(const NoticeRequest& request, Clock clock, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint),
      requests_{request},
      clock_(std::move(clock)) {
    setWindowTitle(QStringLiteral("Morvane 提醒"));
    auto* layout = new QVBoxLayout(this);

    countdown_ = new QLabel(this);
    countdown_->setObjectName("countdown");
    QFont large = countdown_->font();
    large.setPointSizeF(large.pointSizeF() * 1.4);
    large.setBold(true);
    countdown_->setFont(large);
    layout->addWidget(countdown_);

    time_left_ = new QProgressBar(this);
    time_left_->setRange(0, static_cast<int>(lead_ms));
    time_left_->setTextVisible(false);
    layout->addWidget(time_left_);

    tasks_ = new QLabel(this);
    tasks_->setObjectName("tasks");
    tasks_->setWordWrap(true);
    layout->addWidget(tasks_);
    moment_ = new QLabel(this);
    moment_->setObjectName("moment");
    layout->addWidget(moment_);
    auto* loss = new QLabel(QStringLiteral("未保存的工作将会丢失"), this);
    loss->setObjectName("loss");
    loss->setStyleSheet("color: #c00000;");
    layout->addWidget(loss);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(add_answer(QStringLiteral("推迟 10 分钟(&D)"),
                                  QStringLiteral("列出的所有任务都推迟 10 分钟"),
                                  NoticeAnswer::postpone));
    buttons->addWidget(add_answer(QStringLiteral("跳过本次(&S)"),
                                  QStringLiteral("列出的所有任务都跳过本次"), NoticeAnswer::skip));
    buttons->addWidget(add_answer(QStringLiteral("立即执行(&N)"),
                                  QStringLiteral("列出的所有任务都立即执行"), NoticeAnswer::now));
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    timer_ = new QTimer(this);
    timer_->setTimerType(Qt::PreciseTimer);
    // Often enough that the seconds shown change within a tenth of a second
    // of the real ones.
    timer_->setInterval(100);
    connect(timer_, &QTimer::timeout, this, &NoticeWindow::tick);
    timer_->start();
    tick();
}

void NoticeWindow::add(const NoticeRequest& request) {
    if (reached_) return;
    requests_.push_back(request);
    listed_ = 0;
    tick();
}

// The answers take no keyboard focus and none is the default, so that keys
// typed into another window when this one appears (Space, Enter) answer
// nothing: only a click or a button's own access key does.
QPushButton* NoticeWindow::add_answer(const QString& text, const QString& tip,
                                      NoticeAnswer answer) {
    auto* button = new QPushButton(text, this);
    button->setToolTip(tip);
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, [this, answer] {
        if (reached_) return;
        timer_->stop();
        emit answered(answer);
    });
    return button;
}

// The requests whose moment is still to come, earliest first: a moment that
// came has had its action.
std::vector<NoticeRequest> NoticeWindow::coming() const {
    const qint64 now = clock_();
    std::vector<NoticeRequest> coming;
    for (const NoticeRequest& request : requests_)
        if (static_cast<qint64>(request.moment) * 1000 > now) coming.push_back(request);
    std::stable_sort(coming.begin(), coming.end(),
                     [](const auto& a, const auto& b) { return a.moment < b.moment; });
    return coming;
}

int NoticeWindow::seconds_left() const {
    const auto left = coming();
    if (left.empty()) return 0;
    const qint64 ms = static_cast<qint64>(left.front().moment) * 1000 - clock_();
    return static_cast<int>((ms + 999) / 1000);
}

// One moment: its tasks on one line and the moment under them; several: a
// line for each task with its action and moment.
void NoticeWindow::list_tasks() {
    const auto left = coming();
    if (left.size() == listed_) return;
    listed_ = left.size();
    // A task's row is not broken inside its moment.
    tasks_->setWordWrap(left.size() == 1);
    if (left.size() == 1) {
        QStringList names;
        for (const NoticeTask& task : left.front().tasks)
            names << QString::fromStdString(task.name);
        tasks_->setText(QStringLiteral("任务：") + names.join(QStringLiteral("、")));
        moment_->setText(QStringLiteral("时间：") +
                         QString::fromStdString(format_date_time(to_local(left.front().moment))));
        return;
    }
    QStringList lines{QStringLiteral("任务：")};
    for (const NoticeRequest& request : left)
        for (const NoticeTask& task : request.tasks)
            lines << QStringLiteral("%1（%2）%3")
                         .arg(QString::fromStdString(task.name),
                              QString::fromStdString(task.action),
                              QString::fromStdString(format_date_time(to_local(request.moment))));
    tasks_->setText(lines.join('\n'));
    moment_->setText(QStringLiteral("倒计时到最早的时间，回答对以上所有任务有效"));
}

void NoticeWindow::tick() {
    if (reached_) return;
    const auto left = coming();
    if (left.empty()) {
        reached_ = true;
        timer_->stop();
        countdown_->setText(countdown_text(0, requests_.front()));
        time_left_->setValue(0);
        emit moment_reached();
        return;
    }
    // The actions due at the earliest moment are what the countdown names.
    NoticeRequest first{left.front().moment, {}};
    for (const NoticeRequest& request : left)
        if (request.moment == first.moment)
            first.tasks.insert(first.tasks.end(), request.tasks.begin(), request.tasks.end());
    const qint64 ms = static_cast<qint64>(first.moment) * 1000 - clock_();
    countdown_->setText(countdown_text(seconds_left(), first));
    time_left_->setValue(static_cast<int>(qBound<qint64>(0, ms, lead_ms)));
    list_tasks();
}

void NoticeWindow::reject() {}

void NoticeWindow::closeEvent(QCloseEvent* event) { event->ignore(); }

// Centred on the primary screen, where the user looks first.
void NoticeWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect space = screen->availableGeometry();
        QRect frame = frameGeometry();
        move(space.center() - frame.center() + pos());
    }
    ask_for_foreground(this);
}

// A click on the window's body (its texts and bar pass clicks on to it)
// gives it the keyboard, wherever the system left the focus.
void NoticeWindow::mousePressEvent(QMouseEvent* event) {
    take_keyboard(this);
    QDialog::mousePressEvent(event);
}

}  // namespace morvane
