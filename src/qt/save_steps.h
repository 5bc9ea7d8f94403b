#pragma once

// The window's side of Save: its questions in message boxes, a pause that
// keeps the window painted, and the box that tells how the Save ended.
#include <ctime>
#include <functional>

#include "save/save_flow.h"

class QWidget;

namespace morvane {

// The steps of Save as the window `window` takes them; the rest are the
// system's own.
SaveSteps window_save_steps(QWidget* window, std::function<std::time_t()> now,
                            std::function<void()> written);

// "应用" for a Save applied, "错误" for one failed, nothing for one withdrawn.
void show_outcome(QWidget* window, const SaveOutcome& outcome);

}  // namespace morvane
