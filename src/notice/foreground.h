#pragma once

class QWidget;

// A window started by a program in the background may not be given the
// foreground on Windows, and then gets no keys until the system lets it. The
// warning asks for it, and takes the keyboard when the user clicks it.
namespace morvane {

// Puts `window` on top and asks for the foreground; where the system
// refuses, the window flashes in the taskbar instead.
void ask_for_foreground(QWidget* window);

// The user clicked `window`: it takes the foreground and the keyboard, so
// that its access keys answer.
void take_keyboard(QWidget* window);

}  // namespace morvane
