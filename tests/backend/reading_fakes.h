#pragma once

// What the tests of condition readings share: a gate that holds a reading
// until the test lets it go, a sampler whose programs run as the test says,
// and the states the scheduler reports.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "backend/runner/scheduler.h"
#include "core/condition_state.h"

// Holds a reading until the test lets it go, and counts readings.
class Gate {
  public:
    void pass() {
        std::unique_lock<std::mutex> lock(mutex_);
        ++entered_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
        ++passed_;
    }
    void open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    int entered() {
        std::lock_guard<std::mutex> lock(mutex_);
        return entered_;
    }
    int passed() {
        std::lock_guard<std::mutex> lock(mutex_);
        return passed_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    int entered_ = 0;
    int passed_ = 0;
};

// Programs run as the test says; the input's idle time is read through a
// gate, held until the test opens it.
class Sampler : public morvane::ConditionSampler {
  public:
    std::optional<std::vector<bool>> programs_running(
        const std::vector<std::string>& programs) override {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<bool> running;
        for (const std::string& name : programs) running.push_back(name != ended_);
        return running;
    }
    std::optional<morvane::platform::CpuTimes> cpu_times() override { return std::nullopt; }
    std::optional<morvane::platform::NetworkBytes> network_bytes() override { return std::nullopt; }
    std::optional<std::chrono::milliseconds> input_idle() override {
        input_gate.pass();
        return std::chrono::milliseconds(0);
    }
    // The program of this name has ended; every other runs.
    void end(const std::string& name) {
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = name;
    }

    Gate input_gate;

  private:
    std::mutex mutex_;
    std::string ended_;
};

// The states reported for each job, in order.
class States {
  public:
    morvane::Scheduler::ConditionReport report() {
        return [this](const std::string& job, const morvane::ConditionState& state, bool) {
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.push_back(job + ": " + morvane::condition_state_text(state));
        };
    }
    std::vector<std::string> of(const std::string& job) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> found;
        for (const std::string& line : lines_)
            if (line.rfind(job + ": ", 0) == 0) found.push_back(line);
        return found;
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_.size();
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};
