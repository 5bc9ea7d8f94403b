#include "backend/runner/prepared_notice.h"

#include "backend/protocol/notice_protocol.h"

namespace morvane {
namespace {

// A program told that no warning comes exits at once; one that does not in
// this time is ended.
constexpr std::chrono::seconds end_limit{10};

}  // namespace

PreparedNotice::PreparedNotice(const std::string& program,
                               std::chrono::steady_clock::time_point until)
    : until_(until) {
    thread_ = std::thread([this, command = platform::Command{program, {}}] { run(command); });
}

PreparedNotice::~PreparedNotice() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
        if (process_) process_->end();
    }
    changed_.notify_all();
    thread_.join();
}

void PreparedNotice::keep_until(std::chrono::steady_clock::time_point until) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (until > until_) until_ = until;
}

std::unique_ptr<platform::PipedProcess> PreparedNotice::take() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return tried_; });
    taken_ = true;
    changed_.notify_all();
    if (expired_) return nullptr;
    return std::move(process_);
}

void PreparedNotice::run(const platform::Command& command) {
    auto process =
        std::make_unique<platform::PipedProcess>(command, notice_prepare_word + std::string("\n"));
    std::unique_lock<std::mutex> lock(mutex_);
    tried_ = true;
    if (process->status().ok() && !closing_) process_ = std::move(process);
    changed_.notify_all();
    while (!taken_ && !closing_ && process_ && std::chrono::steady_clock::now() < until_)
        changed_.wait_until(lock, until_);
    if (taken_ || closing_ || !process_) return;
    // Its time has passed with no warning: it is told so, and ends by itself.
    // The destructor may still end it meanwhile.
    expired_ = true;
    platform::PipedProcess& unused = *process_;
    lock.unlock();
    unused.close_input();
    std::string output;
    if (unused.read_until_line(notice_shown_word, end_limit, output, 4096) !=
        platform::PipedProcess::Awaited::ended)
        unused.end();
    unused.read_to_end(output, 4096);
}

}  // namespace morvane
