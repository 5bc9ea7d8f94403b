#include <windows.h>

#include <QWidget>

#include "notice/foreground.h"

namespace morvane {
namespace {

HWND handle_of(QWidget* window) { return reinterpret_cast<HWND>(window->winId()); }

void flash(HWND window) {
    FLASHWINFO flash{};
    flash.cbSize = sizeof flash;
    flash.hwnd = window;
    flash.dwFlags = FLASHW_ALL | FLASHW_TIMERNOFG;
    FlashWindowEx(&flash);
}

}  // namespace

// Windows gives the foreground only to a program the user last worked with
// (or one it allows); a runner started at logon or by the editor a while ago
// is neither, so the request may be refused.
void ask_for_foreground(QWidget* window) {
    const HWND hwnd = handle_of(window);
    SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    window->raise();
    window->activateWindow();
    if (!SetForegroundWindow(hwnd) && GetForegroundWindow() != hwnd) flash(hwnd);
}

// A click is the user's own input, so the system lets the window take the
// foreground now; the keyboard focus is set as well, which a window whose
// controls all refuse focus would otherwise be left without.
void take_keyboard(QWidget* window) {
    const HWND hwnd = handle_of(window);
    SetForegroundWindow(hwnd);
    SetActiveWindow(hwnd);
    SetFocus(hwnd);
    window->activateWindow();
    window->setFocus(Qt::MouseFocusReason);
}

}  // namespace morvane
