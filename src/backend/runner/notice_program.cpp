#include "backend/runner/notice_program.h"

#include <mutex>
#include <thread>

#include "backend/platform/platform.h"
#include "backend/protocol/notice_protocol.h"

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
// a thread of its own, so that show() returns at once.
class ProgramNotice : public ShownNotice {
  public:
    ProgramNotice(const std::string& program, const NoticeRequest& request,
                  std::chrono::milliseconds show_limit, Notices::Ended ended)
        : ended_(std::move(ended)), show_limit_(show_limit) {
        reader_ = std::thread([this, command = platform::Command{program, {}},
                               input = notice_request_line(request)] { run(command, input); });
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
        if (process_)
            process_->write(notice_addition_line(request));
        else
            added_ += notice_addition_line(request);
    }

  private:
    void run(const platform::Command& command, const std::string& input) {
        if (command.program.empty())
            return report({std::nullopt, "the runner's own program file is unknown"});
        platform::PipedProcess* process = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (closing_) return;
            process_ = std::make_unique<platform::PipedProcess>(command, input + added_);
            process = process_.get();
        }
        if (!process->status().ok()) return report({std::nullopt, process->status().text});
        std::string output;
        // A program stuck on a display that does not answer shows nothing
        // and says nothing: it is a warning not shown, as if it had failed.
        if (process->read_until_line(notice_shown_word, show_limit_, output, output_limit) ==
            platform::PipedProcess::Awaited::timed_out) {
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
    std::unique_ptr<platform::PipedProcess> process_;
    // Requests added before the program started.
    std::string added_;
    std::thread reader_;
};

class ProgramNotices : public Notices {
  public:
    ProgramNotices(std::string program, std::chrono::milliseconds show_limit)
        : program_(std::move(program)), show_limit_(show_limit) {}

    std::unique_ptr<ShownNotice> show(const NoticeRequest& request, Ended ended) override {
        return std::make_unique<ProgramNotice>(program_, request, show_limit_, std::move(ended));
    }

  private:
    std::string program_;
    std::chrono::milliseconds show_limit_;
};

}  // namespace

std::unique_ptr<Notices> make_program_notices(std::string program,
                                              std::chrono::milliseconds show_limit) {
    return std::make_unique<ProgramNotices>(std::move(program), show_limit);
}

// Beside the runner's own program file, as the package and the build put it:
// neither PATH nor argument zero can point the runner at another program.
std::unique_ptr<Notices> make_notices() {
    return make_program_notices(platform::program_beside_own(notice_program_name));
}

}  // namespace morvane
