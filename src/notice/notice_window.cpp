#include "notice/notice_window.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "core/date_time.h"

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
      request_(request),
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

    QStringList names;
    for (const NoticeTask& task : request_.tasks) names << QString::fromStdString(task.name);
    auto* tasks = new QLabel(QStringLiteral("任务：") + names.join(QStringLiteral("、")), this);
    tasks->setObjectName("tasks");
    tasks->setWordWrap(true);
    layout->addWidget(tasks);
    auto* moment =
        new QLabel(QStringLiteral("时间：") +
                       QString::fromStdString(format_date_time(to_local(request_.moment))),
                   this);
    moment->setObjectName("moment");
    layout->addWidget(moment);
    auto* loss = new QLabel(QStringLiteral("未保存的工作将会丢失"), this);
    loss->setObjectName("loss");
    loss->setStyleSheet("color: #c00000;");
    layout->addWidget(loss);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(add_answer(QStringLiteral("推迟 10 分钟(&D)"), NoticeAnswer::postpone));
    buttons->addWidget(add_answer(QStringLiteral("跳过本次(&S)"), NoticeAnswer::skip));
    buttons->addWidget(add_answer(QStringLiteral("立即执行(&N)"), NoticeAnswer::now));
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

// The answers take no keyboard focus and none is the default, so that keys
// typed into another window when this one appears (Space, Enter) answer
// nothing: only a click or a button's own access key does.
QPushButton* NoticeWindow::add_answer(const QString& text, NoticeAnswer answer) {
    auto* button = new QPushButton(text, this);
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, [this, answer] {
        if (reached_) return;
        timer_->stop();
        emit answered(answer);
    });
    return button;
}

int NoticeWindow::seconds_left() const {
    qint64 left = static_cast<qint64>(request_.moment) * 1000 - clock_();
    return left <= 0 ? 0 : static_cast<int>((left + 999) / 1000);
}

void NoticeWindow::tick() {
    qint64 left = static_cast<qint64>(request_.moment) * 1000 - clock_();
    countdown_->setText(countdown_text(seconds_left(), request_));
    time_left_->setValue(static_cast<int>(qBound<qint64>(0, left, lead_ms)));
    if (left <= 0 && !reached_) {
        reached_ = true;
        timer_->stop();
        emit moment_reached();
    }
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
    raise();
    activateWindow();
}

}  // namespace morvane
