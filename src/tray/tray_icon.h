#pragma once

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <QTimer>
#include <ctime>
#include <functional>
#include <optional>

#include "backend/protocol/tray_protocol.h"

namespace morvane {

// The runner's icon in the notification area: its tooltip says what comes
// next, its menu answers for the next moment. The runner's lines come in by
// tell(); the answers go out by `answered`. One timer, set to the next
// change of its text, is all it wakes for.
class TrayIcon : public QObject {
    Q_OBJECT
  public:
    using Now = std::function<std::time_t()>;
    explicit TrayIcon(Now now = [] { return std::time(nullptr); });

    // One line of the runner's; any other line is passed over.
    void tell(const std::string& line);
    // Looks at the time again: the tooltip, the icon and the balloon.
    void refresh();

    QString tooltip() const { return icon_.toolTip(); }
    QMenu& menu() { return menu_; }
    QSystemTrayIcon& icon() { return icon_; }
    bool soon() const { return soon_; }
    // The balloon's text, once shown.
    QString balloon() const { return balloon_; }

  signals:
    void answered(morvane::TrayAnswer answer);
    void open_asked();
    // The runner says nothing waits any more.
    void nothing_waits();

  private:
    QAction* add(const QString& text, std::function<void()> chosen);

    Now now_;
    QIcon plain_;
    QIcon badged_;
    QSystemTrayIcon icon_;
    QMenu menu_;
    QTimer timer_;
    TrayState next_;
    std::optional<std::time_t> held_until_;
    bool soon_ = false;
    // The moment whose balloon was shown: once for each.
    std::optional<std::time_t> told_soon_;
    QString balloon_;
};

}  // namespace morvane
