#include "tray/tray_icon.h"

#include <QPainter>
#include <QPixmap>
#include <algorithm>

#include "tray/tray_text.h"

namespace morvane {
namespace {

// The program's icon with a red dot in its corner.
QIcon with_badge(const QIcon& plain) {
    QPixmap pixmap = plain.pixmap(64, 64);
    if (pixmap.isNull()) pixmap = QPixmap(64, 64), pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 3));
    painter.setBrush(QColor(0xd0, 0x20, 0x20));
    painter.drawEllipse(QRectF(30, 30, 32, 32));
    return QIcon(pixmap);
}

}  // namespace

TrayIcon::TrayIcon(Now now)
    : now_(std::move(now)), plain_(":/morvane.png"), badged_(with_badge(plain_)) {
    icon_.setIcon(plain_);
    add("打开 &Morvane", [this] { emit open_asked(); });
    menu_.addSeparator();
    add("推迟下一次 &10 分钟", [this] { emit answered(TrayAnswer::postpone); });
    add("跳过下一次(&S)", [this] { emit answered(TrayAnswer::skip); });
    menu_.addSeparator();
    add("停止执行程序(&T)", [this] { emit answered(TrayAnswer::stop); });
    icon_.setContextMenu(&menu_);
    connect(&icon_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason why) {
                if (why == QSystemTrayIcon::DoubleClick) emit open_asked();
            });
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::VeryCoarseTimer);
    connect(&timer_, &QTimer::timeout, this, &TrayIcon::refresh);
    refresh();
}

QAction* TrayIcon::add(const QString& text, std::function<void()> chosen) {
    QAction* action = menu_.addAction(text);
    connect(action, &QAction::triggered, this, [chosen = std::move(chosen)] { chosen(); });
    return action;
}

void TrayIcon::tell(const std::string& line) {
    const auto state = parse_tray_state(line);
    if (!state) return;
    if (state->kind == TrayState::Kind::held) {
        held_until_ = state->moment;
    } else {
        next_ = *state;
        if (next_.kind == TrayState::Kind::none) emit nothing_waits();
    }
    refresh();
}

void TrayIcon::refresh() {
    const std::time_t now = now_();
    icon_.setToolTip(QString::fromStdString(tray_tooltip(next_, held_until_, now)));
    const bool soon = tray_soon(next_, now);
    if (soon != soon_) icon_.setIcon(soon ? badged_ : plain_);
    soon_ = soon;
    if (soon && told_soon_ != next_.moment && next_.moment > now) {
        told_soon_ = next_.moment;
        balloon_ = QString::fromStdString(tray_soon_message(next_));
        icon_.showMessage("Morvane", balloon_, QSystemTrayIcon::Warning);
    }
    timer_.stop();
    if (const auto at = tray_changes_at(next_, held_until_, now)) {
        const auto seconds = std::max<std::time_t>(*at - now, 1);
        timer_.start(static_cast<int>(std::min<std::time_t>(seconds, 24 * 3600)) * 1000);
    }
}

}  // namespace morvane
