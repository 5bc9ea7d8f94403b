#include "backend/runner/runner_status.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <sstream>
#include <system_error>

#include "core/date_time.h"
#include "core/decimal.h"
#include "core/file_io.h"
#include "core/whole_file.h"

namespace morvane {

std::vector<StatusLine> RunnerStatus::problems() const {
    std::vector<StatusLine> found;
    for (const StatusLine& line : lines)
        if (layout_of(line.kind).problem) found.push_back(line);
    return found;
}

std::size_t RunnerStatus::task_lines() const {
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(),
                      [](const StatusLine& line) { return about_a_task(line.kind); }));
}

std::size_t RunnerStatus::scheduled() const {
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [](const StatusLine& line) {
            return line.kind == StatusKind::task_next || line.kind == StatusKind::task_waiting;
        }));
}

std::string runner_status_head(std::time_t started, platform::ProcessId pid) {
    return "started " + format_date_time(to_local(started)) + "\npid " + std::to_string(pid) + "\n";
}

std::optional<RunnerStatus> parse_runner_status(const std::string& text) {
    std::istringstream in(text);
    std::string started, pid;
    if (!std::getline(in, started) || started.rfind("started ", 0) != 0 || !std::getline(in, pid) ||
        pid.rfind("pid ", 0) != 0)
        return std::nullopt;
    auto moment = parse_date_time(started.substr(8));
    // A file anyone may have written: a number too long for a process ID
    // makes it no status, as any other malformed head does.
    const std::optional<unsigned long long> id = parse_decimal(std::string_view(pid).substr(4));
    if (!moment || !id || *id > std::numeric_limits<platform::ProcessId>::max())
        return std::nullopt;
    RunnerStatus status;
    status.started = to_epoch(*moment);
    status.pid = static_cast<platform::ProcessId>(*id);
    for (std::string line; std::getline(in, line);) status.lines.push_back(read_status_line(line));
    return status;
}

std::optional<RunnerStatus> read_runner_status() {
    try {
        return parse_runner_status(read_whole_file(runner_status_path, most_status_bytes));
    } catch (const file_io::Error&) {
        return std::nullopt;
    }
}

platform::Status write_runner_status(const std::string& text) {
    try {
        // In a folder others may write to, a link planted under this name
        // would have the runner's text replace a file of their choice.
        write_whole_file(runner_status_path, text, Links::refuse);
    } catch (const file_io::Error& e) {
        return {1, std::string(runner_status_path) + ": " + e.what()};
    }
    return {};
}

StatusMirror::StatusMirror(std::time_t started, platform::ProcessId pid)
    : start_up_{runner_status_head(started, pid)} {}

StatusMirror::~StatusMirror() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (writer_.joinable()) writer_.join();
    // Without a writer thread, or after its last write, whatever came since.
    write_all();
}

void StatusMirror::add(std::string lines) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!start_up_done_) {
            start_up_.push_back(std::move(lines));
        } else {
            for (size_t from = 0; from < lines.size();) {
                size_t end = lines.find('\n', from);
                end = end == std::string::npos ? lines.size() : end + 1;
                later_.push_back(lines.substr(from, end - from));
                from = end;
                if (later_.size() > later_lines_kept) {
                    later_.pop_front();
                    ++left_out_;
                }
            }
        }
        pending_ = true;
        // The writer starts with the first line: a runner that never reports
        // anything has no thread for it.
        if (!writer_.joinable() && !stopping_) {
            try {
                writer_ = std::thread([this] {
                    std::unique_lock<std::mutex> lock(mutex_);
                    for (;;) {
                        changed_.wait(lock, [this] { return pending_ || stopping_; });
                        if (stopping_) return;
                        lock.unlock();
                        write_all();
                        lock.lock();
                        changed_.wait_for(lock, status_write_interval,
                                          [this] { return stopping_; });
                    }
                });
            } catch (const std::system_error&) {
                // No thread to spare: the end writes it all.
            }
        }
    }
    changed_.notify_all();
}

void StatusMirror::start_up_done() {
    std::lock_guard<std::mutex> lock(mutex_);
    start_up_done_ = true;
}

void StatusMirror::replace_line(const std::string& prefix, const std::string& line) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        bool found = false;
        for (auto& [own, text] : replaced_)
            if (own == prefix) {
                if (text == line) return;
                text = line;
                found = true;
            }
        if (!found) replaced_.emplace_back(prefix, line);
        pending_ = true;
    }
    changed_.notify_all();
}

void StatusMirror::write_now() { write_all(); }

void StatusMirror::abandon() {
    std::lock_guard<std::mutex> lock(mutex_);
    abandoned_ = true;
    pending_ = false;
}

std::string StatusMirror::text() const {
    std::string text;
    // Room for all of it at once: with 100,000 tasks a text that outgrew its
    // room on a later line would be held twice, in two buffers.
    size_t size = 0;
    for (const std::string& piece : start_up_) size += piece.size();
    for (const std::string& line : later_) size += line.size();
    for (const auto& replacement : replaced_) size += replacement.second.size() + 1;
    // And the line that counts those left out.
    text.reserve(size + 64);
    if (replaced_.empty()) {
        for (const std::string& piece : start_up_) text += piece;
    } else {
        for (const std::string& piece : start_up_)
            for (size_t from = 0; from < piece.size();) {
                size_t end = piece.find('\n', from);
                end = end == std::string::npos ? piece.size() : end + 1;
                bool kept = true;
                for (const auto& [prefix, line] : replaced_)
                    if (piece.compare(from, prefix.size(), prefix) == 0) {
                        text += line + '\n';
                        kept = false;
                        break;
                    }
                if (kept) text.append(piece, from, end - from);
                from = end;
            }
    }
    if (left_out_ > 0) {
        StatusLine left_out;
        left_out.kind = StatusKind::lines_left_out;
        left_out.number = left_out_;
        text += status_text(left_out) + '\n';
    }
    for (const std::string& line : later_) text += line;
    return text;
}

// Each writer takes its text in its turn, so the last write holds the latest.
void StatusMirror::write_all() {
    std::lock_guard<std::mutex> turn(write_turn_);
    std::string snapshot;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!pending_ || abandoned_) return;
        pending_ = false;
        snapshot = text();
    }
    const platform::Status written = write_runner_status(snapshot);
    // Said once: the file only mirrors standard error, where this goes.
    if (!written.ok() && !failure_told_) {
        failure_told_ = true;
        StatusLine failed;
        failed.kind = StatusKind::diagnostic;
        failed.detail = written.text;
        std::fprintf(stderr, "%s\n", status_text(failed).c_str());
        std::fflush(stderr);
    }
}

}  // namespace morvane
