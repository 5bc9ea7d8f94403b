#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "backend/platform/platform.h"

namespace morvane {

// A notice program started before its warning is due: it has started Qt and
// made its window's parts by the time the warning comes, and waits for its
// request, showing nothing. Under wine its window is then on the screen
// about 20 ms after the warning comes instead of about 470
// (bench/notice_decision.sh); a window of plain Win32 calls, the other way
// to a quick warning there, still takes about 90 when started at the
// warning, and would be a second way of drawing it. One that no warning
// takes by `until` is told that none comes (its input ends, and it exits)
// on a thread of its own; one destroyed before is ended at once, as a
// warning's program is.
class PreparedNotice {
  public:
    PreparedNotice(const std::string& program, std::chrono::steady_clock::time_point until);
    ~PreparedNotice();
    PreparedNotice(const PreparedNotice&) = delete;
    PreparedNotice& operator=(const PreparedNotice&) = delete;

    // It waits for a warning until `until` at least.
    void keep_until(std::chrono::steady_clock::time_point until);

    // The program for the warning that has come, once its start has been
    // tried: none when it could not start or its time has passed. It may have
    // ended since; the caller then starts another.
    std::unique_ptr<platform::PipedProcess> take();

  private:
    void run(const platform::Command& command);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::chrono::steady_clock::time_point until_;
    bool tried_ = false;
    bool taken_ = false;
    bool closing_ = false;
    // Its time passed untaken: it is being ended.
    bool expired_ = false;
    std::unique_ptr<platform::PipedProcess> process_;
    std::thread thread_;
};

}  // namespace morvane
