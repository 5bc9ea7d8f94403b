#include "backend/runner/next_action.h"

namespace morvane {

void NextAction::moment(std::size_t task, const std::string& action, std::optional<std::time_t> due,
                        bool waiting) {
    Task& kept = tasks_[task];
    kept.action = action;
    kept.due = due;
    kept.waiting = waiting;
}

void NextAction::condition(std::size_t task, const std::string& state) {
    tasks_[task].condition = state;
}

// Of moments alike, the first task's action; a condition counts only while
// it has no moment (once met, its warning's moment is its next).
TrayState NextAction::state() const {
    const Task* next = nullptr;
    const Task* waiting = nullptr;
    for (const auto& [place, task] : tasks_) {
        if (!task.waiting) continue;
        if (task.due && (!next || *task.due < *next->due)) next = &task;
        if (!task.due && !waiting) waiting = &task;
    }
    if (next) return {TrayState::Kind::next, *next->due, next->action};
    if (waiting) return {TrayState::Kind::waiting, 0, waiting->condition};
    return {};
}

}  // namespace morvane
