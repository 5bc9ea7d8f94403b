#pragma once

#include <array>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "backend/runner/clock.h"
#include "backend/runner/condition.h"
#include "core/trigger.h"

namespace morvane {

// Takes the condition tasks' readings off the scheduler's timer thread, each
// kind of reading on a thread of its own: reading the process list or asking
// an X server can take seconds or never end, and neither may hold up a
// moment, nor a reading of another kind. The timer thread asks for a
// reading and takes it once it is there; a kind whose reading is still
// under way is not asked again meanwhile.
class ConditionReadings {
  public:
    // One reading, and when it was taken: as it ended, so that no condition
    // is counted as held before it was seen.
    struct Reading {
        ConditionKind kind = ConditionKind::program_ended;
        BootTime at{0};
        // For program_ended the names looked for, one sample for each; else
        // one sample.
        std::vector<std::string> programs;
        std::vector<ConditionSample> samples;
    };

    // How many kinds of reading there are, one per ConditionKind.
    static constexpr size_t kinds = static_cast<size_t>(ConditionKind::user_away) + 1;

    // `ready` is called on a reading's thread once its reading is there to
    // take; `clock` and `sampler` must outlive this.
    ConditionReadings(Clock& clock, ConditionSampler& sampler, std::function<void()> ready);
    // Waits for the readings under way.
    ~ConditionReadings();
    ConditionReadings(const ConditionReadings&) = delete;
    ConditionReadings& operator=(const ConditionReadings&) = delete;

    // Makes the thread of `kind`'s readings, once, before any is asked of it;
    // throws std::system_error when the system cannot.
    void need(ConditionKind kind);
    // Starts a reading of `kind`, of `programs` for program_ended; false
    // when one is under way or not yet taken, or its thread was never made.
    bool ask(ConditionKind kind, std::vector<std::string> programs = {});
    // The readings that ended since the last call.
    std::vector<Reading> take();
    // Whether a reading was asked for and is not yet taken.
    bool under_way();
    // Ends the threads once their readings under way have ended.
    void stop();

  private:
    struct Source {
        std::thread thread;
        // From ask() until take() has it.
        bool out = false;
        bool asked = false;
        std::vector<std::string> programs;
    };
    void read(ConditionKind kind);
    Reading reading(ConditionKind kind, std::vector<std::string> programs);

    Clock& clock_;
    ConditionSampler& sampler_;
    const std::function<void()> ready_;
    std::mutex mutex_;
    std::condition_variable asked_;
    std::array<Source, kinds> sources_;
    std::vector<Reading> ended_;
    bool stopping_ = false;
};

}  // namespace morvane
