#include "backend/runner/next_action.h"

#include <algorithm>

namespace morvane {

std::uint16_t NextAction::action_number(const std::string& action) {
    const auto known = std::find(actions_.begin(), actions_.end(), action);
    if (known != actions_.end()) return static_cast<std::uint16_t>(known - actions_.begin());
    actions_.push_back(action);
    return static_cast<std::uint16_t>(actions_.size() - 1);
}

void NextAction::moment(std::size_t task, const std::string& action, std::optional<std::time_t> due,
                        bool waiting) {
    if (task >= tasks_.size()) tasks_.resize(task + 1);
    Task& kept = tasks_[task];
    if (kept.waiting) {
        if (kept.has_due)
            by_moment_.erase({kept.due, task});
        else
            without_moment_.erase(task);
    }
    if (waiting) {
        if (due)
            by_moment_.insert({*due, task});
        else
            without_moment_.insert(task);
    }
    kept.due = due.value_or(0);
    kept.has_due = due.has_value();
    kept.waiting = waiting;
    kept.action = action_number(action);
}

void NextAction::condition(std::size_t task, const std::string& state) {
    conditions_[task] = state;
}

// Of moments alike, the first task's action; a condition counts only while
// it has no moment (once met, its warning's moment is its next).
TrayState NextAction::state() const {
    if (!by_moment_.empty()) {
        const auto [due, task] = *by_moment_.begin();
        return {TrayState::Kind::next, due, actions_[tasks_[task].action]};
    }
    if (!without_moment_.empty()) {
        const auto said = conditions_.find(*without_moment_.begin());
        return {TrayState::Kind::waiting, 0, said == conditions_.end() ? "" : said->second};
    }
    return {};
}

}  // namespace morvane
