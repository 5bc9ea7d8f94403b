#include "backend/runner/notice_program.h"

#include <algorithm>
#include <ctime>
#include <mutex>
#include <thread>

#include "backend/platform/platform.h"
#include "backend/protocol/notice_protocol.h"
#include "backend/runner/prepared_notice.h"

namespace morvane {
namespace {

// More than any answer and the few lines Qt says before it gives up.
constexpr size_t output_limit = 16 * 1024;

// What the program said, on one line, for the status file: Qt says why it
// could not show a window ("could not connect to display") before it gives up.
std::string messages(const std::string& output) {
    constexpr size_t most = 400;
    std::string line;
    size_t start = 0;
    while (start < output.size() && line.size() < most) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        std::string part = output.substr(start, end - start);
        while (!part.empty() && (part.back() == '\r' || part.back() == ' ')) part.pop_back();
        if (!part.empty()) line += (line.empty() ? "" : "; ") + part;
        start = end + 1;
    }
    if (line.size() > most) {
        // Cut at a character's start, never inside one.
        size_t cut = most;
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
        line = line.substr(0, cut) + "...";
    }
    return line;
}

NoticeOutcome outcome_of(const platform::Status& ended, const std::string& output) {
    if (auto found = find_answer(output)) return {found->answer, "", found->covers};
    if (ended.ok()) return {};
    std::string message = messages(output);
    return {std::nullopt, ended.text + (message.empty() ? "" : " (" + message + ")")};
}

// One run of the notice program. Everything, its start included, happens on
// a thread of its own, so that show() returns at once. A program prepared
// ahead is given the request; one that ended before it said its window is up
// is as good as none, and the program is started afresh.
class ProgramNotice : public ShownNotice {
  public:
    ProgramNotice(const std::string& program, const NoticeRequest& request,
                  std::chrono::milliseconds show_limit, Notices::Ended ended,
                  std::unique_ptr<PreparedNotice> prepared)
        : ended_(std::move(ended)),
          show_limit_(show_limit),
          prepared_(std::move(prepared)),
          input_(notice_request_line(request)) {
        reader_ = std::thread([this, command = platform::Command{program, {}}] { run(command); });
    }

    ~ProgramNotice() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closing_ = true;
            if (process_) process_->end();
        }
        reader_.join();
    }

    // Before the program has started, the line goes with its first one.
    void add(const NoticeRequest& request) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closing_) return;
        input_ += notice_addition_line(request);
        if (process_) process_->write(notice_addition_line(request));
    }

  private:
    void run(const platform::Command& command) {
        if (command.program.empty())
            return report({std::nullopt, "the runner's own program file is unknown"});
        std::string output;
        auto awaited = platform::PipedProcess::Awaited::ended;
        platform::PipedProcess* process = nullptr;
        if (auto prepared = prepared_ ? prepared_->take() : nullptr) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (closing_) return;
                prepared->write(input_);
                process_ = std::move(prepared);
                process = process_.get();
            }
            awaited =
                process->read_until_line(notice_shown_word, show_limit_, output, output_limit);
            if (awaited == platform::PipedProcess::Awaited::ended) {
                std::lock_guard<std::mutex> lock(mutex_);
                if (closing_) return;
                process_.reset();
                process = nullptr;
                output.clear();
            }
        }
        if (!process) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (closing_) return;
                process_ = std::make_unique<platform::PipedProcess>(command, input_);
                process = process_.get();
            }
            if (!process->status().ok()) return report({std::nullopt, process->status().text});
            awaited =
                process->read_until_line(notice_shown_word, show_limit_, output, output_limit);
        }
        // A program stuck on a display that does not answer shows nothing
        // and says nothing: it is a warning not shown, as if it had failed.
        if (awaited == platform::PipedProcess::Awaited::timed_out) {
            process->end();
            process->read_to_end(output, output_limit);
            std::string message = messages(output);
            return report({std::nullopt, command.program + ": showed no window within " +
                                             std::to_string(show_limit_.count() / 1000) + " s" +
                                             (message.empty() ? "" : " (" + message + ")")});
        }
        platform::Status ended = process->read_to_end(output, output_limit);
        report(outcome_of(ended, output));
    }

    // Under the lock, so that the destructor waits for a report under way
    // and none follows it.
    void report(const NoticeOutcome& outcome) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!closing_) ended_(outcome);
    }

    Notices::Ended ended_;
    const std::chrono::milliseconds show_limit_;
    std::mutex mutex_;
    bool closing_ = false;
    std::unique_ptr<PreparedNotice> prepared_;
    std::unique_ptr<platform::PipedProcess> process_;
    // The request and those added, for a program started afresh.
    std::string input_;
    std::thread reader_;
};

// One program at a time is prepared: the warnings that come close together
// share one window.
class ProgramNotices : public Notices {
  public:
    ProgramNotices(std::string program, std::chrono::milliseconds show_limit,
                   std::chrono::milliseconds keep_prepared)
        : program_(std::move(program)), show_limit_(show_limit), keep_prepared_(keep_prepared) {}

    std::unique_ptr<ShownNotice> show(const NoticeRequest& request, Ended ended) override {
        return std::make_unique<ProgramNotice>(program_, request, show_limit_, std::move(ended),
                                               std::move(prepared_));
    }

    std::chrono::seconds preparation() const override { return notice_preparation; }

    // Kept until a while after the warning is due, should it come late.
    void prepare(std::time_t at) override {
        if (program_.empty()) return;
        const auto until = std::chrono::steady_clock::now() +
                           std::chrono::seconds(std::max<std::time_t>(0, at - std::time(nullptr))) +
                           keep_prepared_;
        if (prepared_)
            prepared_->keep_until(until);
        else
            prepared_ = std::make_unique<PreparedNotice>(program_, until);
    }

  private:
    std::string program_;
    std::chrono::milliseconds show_limit_;
    std::chrono::milliseconds keep_prepared_;
    std::unique_ptr<PreparedNotice> prepared_;
};

}  // namespace

std::unique_ptr<Notices> make_program_notices(std::string program,
                                              std::chrono::milliseconds show_limit,
                                              std::chrono::milliseconds keep_prepared) {
    return std::make_unique<ProgramNotices>(std::move(program), show_limit, keep_prepared);
}

// Beside the runner's own program file, as the package and the build put it:
// neither PATH nor argument zero can point the runner at another program.
std::unique_ptr<Notices> make_notices() {
    return make_program_notices(platform::program_beside_own(notice_program_name));
}

}  // namespace morvane
