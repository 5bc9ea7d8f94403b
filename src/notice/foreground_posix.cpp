#include <QWidget>

#include "notice/foreground.h"

// An X window manager gives a new window the focus it asks for.
namespace morvane {

void ask_for_foreground(QWidget* window) {
    window->raise();
    window->activateWindow();
}

void take_keyboard(QWidget* window) {
    window->activateWindow();
    window->setFocus(Qt::MouseFocusReason);
}

}  // namespace morvane
