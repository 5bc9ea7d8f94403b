#pragma once

#include <cstddef>
#include <ctime>
#include <map>
#include <optional>
#include <string>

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
    struct Task {
        std::string action;
        std::optional<std::time_t> due;
        bool waiting = false;
        std::string condition;
    };
    std::map<std::size_t, Task> tasks_;
};

}  // namespace morvane
