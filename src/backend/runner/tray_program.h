#pragma once

#include <condition_variable>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "backend/platform/platform.h"
#include "backend/protocol/tray_protocol.h"

namespace morvane {

// The runner's icon in the notification area: the program `program` (its
// full path), started once there is something to show, told each change of
// what comes next, and ended with the runner (its input ends then). What the
// user answers from its menu comes to `answered`, on a thread of its own.
class TrayProgram {
  public:
    using Answered = std::function<void(TrayAnswer)>;
    TrayProgram(std::string program, Answered answered);
    ~TrayProgram();
    TrayProgram(const TrayProgram&) = delete;
    TrayProgram& operator=(const TrayProgram&) = delete;

    // What comes next; never waits, so that it may be told under the
    // scheduler's lock. Before start() it is only kept.
    void tell(const TrayState& next);
    // Nothing runs before `until`, the hold after a logon.
    void hold(std::time_t until);
    // Starts the program, unless nothing waits: a runner with no task shows
    // no icon.
    void start();

  private:
    void run();

    const std::string program_;
    Answered answered_;
    std::mutex mutex_;
    std::condition_variable changed_;
    TrayState next_;
    std::optional<std::time_t> held_until_;
    bool started_ = false;
    bool changed_since_sent_ = true;
    bool stopping_ = false;
    std::unique_ptr<platform::PipedProcess> process_;
    std::thread sender_;
    std::thread reader_;
};

// The icon program beside the runner's own program file, as the warning is.
std::string tray_program_path();

}  // namespace morvane
