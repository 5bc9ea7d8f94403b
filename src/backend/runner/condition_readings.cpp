#include "backend/runner/condition_readings.h"

#include <utility>

namespace morvane {

ConditionReadings::ConditionReadings(Clock& clock, ConditionSampler& sampler,
                                     std::function<void()> ready)
    : clock_(clock), sampler_(sampler), ready_(std::move(ready)) {}

ConditionReadings::~ConditionReadings() { stop(); }

void ConditionReadings::need(ConditionKind kind) {
    std::lock_guard<std::mutex> lock(mutex_);
    Source& source = sources_[static_cast<size_t>(kind)];
    if (!source.thread.joinable() && !stopping_)
        source.thread = std::thread(&ConditionReadings::read, this, kind);
}

bool ConditionReadings::ask(ConditionKind kind, std::vector<std::string> programs) {
    std::lock_guard<std::mutex> lock(mutex_);
    Source& source = sources_[static_cast<size_t>(kind)];
    if (source.out || !source.thread.joinable() || stopping_) return false;
    source.out = true;
    source.asked = true;
    source.programs = std::move(programs);
    asked_.notify_all();
    return true;
}

std::vector<ConditionReadings::Reading> ConditionReadings::take() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Reading> ended = std::move(ended_);
    ended_.clear();
    for (const Reading& reading : ended) sources_[static_cast<size_t>(reading.kind)].out = false;
    return ended;
}

bool ConditionReadings::under_way() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Source& source : sources_)
        if (source.out) return true;
    return false;
}

void ConditionReadings::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    asked_.notify_all();
    for (Source& source : sources_)
        if (source.thread.joinable()) source.thread.join();
}

void ConditionReadings::read(ConditionKind kind) {
    Source& source = sources_[static_cast<size_t>(kind)];
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        asked_.wait(lock, [&] { return stopping_ || source.asked; });
        if (stopping_) return;
        source.asked = false;
        std::vector<std::string> programs = std::move(source.programs);
        lock.unlock();
        Reading taken = reading(kind, std::move(programs));
        lock.lock();
        ended_.push_back(std::move(taken));
        lock.unlock();
        ready_();
        lock.lock();
    }
}

// A reading that fails, even by throwing, is a reading of nothing known.
ConditionReadings::Reading ConditionReadings::reading(ConditionKind kind,
                                                      std::vector<std::string> programs) {
    Reading taken;
    taken.kind = kind;
    taken.programs = std::move(programs);
    ConditionSample sample;
    try {
        switch (kind) {
            case ConditionKind::program_ended: {
                const auto running = sampler_.programs_running(taken.programs);
                taken.samples.resize(taken.programs.size());
                if (running && running->size() == taken.programs.size())
                    for (size_t i = 0; i < running->size(); ++i)
                        taken.samples[i].program_running = (*running)[i];
                break;
            }
            case ConditionKind::cpu_idle:
                sample.cpu = sampler_.cpu_times();
                break;
            case ConditionKind::network_idle:
                sample.network = sampler_.network_bytes();
                break;
            case ConditionKind::user_away:
                sample.input_idle = sampler_.input_idle();
                break;
        }
    } catch (...) {
        taken.samples.assign(taken.programs.size(), ConditionSample{});
        sample = {};
    }
    if (kind != ConditionKind::program_ended) taken.samples.push_back(sample);
    taken.at = clock_.since_boot();
    return taken;
}

}  // namespace morvane
