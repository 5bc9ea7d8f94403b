#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "backend/protocol/tray_protocol.h"

namespace morvane {

// What comes next of the runner's tasks, as its icon tells it: the earliest
// moment of all and its action, else a condition that waits, else nothing.
class NextAction {
  public:
    // A task's next moment as the scheduler reports it, and whether it still
    // waits to run.
    void moment(std::size_t task, const std::string& action, std::optional<std::time_t> due,
                bool waiting);
    // A condition task's state, as its status line says it.
    void condition(std::size_t task, const std::string& state);
    TrayState state() const;

  private:
    // A runner may carry a hundred thousand tasks, each reported at start-up:
    // a task is a few bytes, its action one of the few names kept once, and
    // the waiting tasks are kept ordered as state() picks them, so that a
    // report costs a lookup and not a look at every task.
    struct Task {
        std::time_t due = 0;
        bool has_due = false;
        bool waiting = false;
        std::uint16_t action = 0;
    };
    std::uint16_t action_number(const std::string& action);

    std::vector<Task> tasks_;
    std::vector<std::string> actions_;
    std::map<std::size_t, std::string> conditions_;
    std::set<std::pair<std::time_t, std::size_t>> by_moment_;
    std::set<std::size_t> without_moment_;
};

}  // namespace morvane
