#include "backend/runner/tray_program.h"

namespace morvane {

TrayProgram::TrayProgram(std::string program, Answered answered)
    : program_(std::move(program)), answered_(std::move(answered)) {}

TrayProgram::~TrayProgram() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        if (process_) process_->end();
    }
    changed_.notify_all();
    if (sender_.joinable()) sender_.join();
    if (reader_.joinable()) reader_.join();
}

void TrayProgram::tell(const TrayState& next) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (next == next_) return;
        next_ = next;
        changed_since_sent_ = true;
    }
    changed_.notify_one();
}

void TrayProgram::hold(std::time_t until) {
    std::lock_guard<std::mutex> lock(mutex_);
    held_until_ = until;
    changed_since_sent_ = true;
}

void TrayProgram::start() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (started_ || program_.empty() || next_.kind == TrayState::Kind::none) return;
    started_ = true;
    sender_ = std::thread(&TrayProgram::run, this);
}

// Starts the program and writes it each change, the hold first; a second
// thread reads its answers, so that a write never waits for a read.
void TrayProgram::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (stopping_) return;
    // Its input held open with nothing in it yet: the states come by send().
    process_ =
        std::make_unique<platform::PipedProcess>(platform::Command{program_, {}}, std::string());
    platform::PipedProcess* process = process_.get();
    // Without it (a copy of the runner alone, no display) the runner runs
    // as it would: the icon only shows what the editor's rows say.
    if (!process->status().ok()) return;
    reader_ = std::thread([this, process] {
        while (const auto line = process->wait_line())
            if (const auto answer = parse_tray_answer(*line)) answered_(*answer);
    });
    while (!stopping_) {
        if (changed_since_sent_) {
            changed_since_sent_ = false;
            std::string lines;
            if (held_until_) lines += tray_state_line({TrayState::Kind::held, *held_until_, {}});
            lines += tray_state_line(next_);
            lock.unlock();
            // A program that has gone takes nothing more; the runner goes on.
            process->send(lines);
            lock.lock();
            continue;
        }
        changed_.wait(lock);
    }
}

std::string tray_program_path() { return platform::program_beside_own(tray_program_name); }

}  // namespace morvane
