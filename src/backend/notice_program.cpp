#include "backend/notice_program.h"

#include <mutex>
#include <thread>

#include "backend/notice_protocol.h"
#include "backend/platform.h"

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
    if (auto answer = find_answer(output)) return {answer, ""};
    if (ended.ok()) return {};
    std::string message = messages(output);
    return {std::nullopt, ended.text + (message.empty() ? "" : " (" + message + ")")};
}

// One run of the notice program. Everything, its start included, happens on
// a thread of its own, so that show() returns at once.
class ProgramNotice : public ShownNotice {
  public:
    ProgramNotice(const std::string& program, const NoticeRequest& request, Notices::Ended ended)
        : ended_(std::move(ended)) {
        platform::Command command{program, notice_arguments(request)};
        reader_ = std::thread([this, command = std::move(command)] { run(command); });
    }

    ~ProgramNotice() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closing_ = true;
            if (process_) process_->end();
        }
        reader_.join();
    }

  private:
    void run(const platform::Command& command) {
        if (command.program.empty())
            return report({std::nullopt, "the runner's own program file is unknown"});
        platform::PipedProcess* process = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (closing_) return;
            process_ = std::make_unique<platform::PipedProcess>(command);
            process = process_.get();
        }
        if (!process->status().ok()) return report({std::nullopt, process->status().text});
        std::string output;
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
    std::mutex mutex_;
    bool closing_ = false;
    std::unique_ptr<platform::PipedProcess> process_;
    std::thread reader_;
};

class ProgramNotices : public Notices {
  public:
    explicit ProgramNotices(std::string program) : program_(std::move(program)) {}

    std::unique_ptr<ShownNotice> show(const NoticeRequest& request, Ended ended) override {
        return std::make_unique<ProgramNotice>(program_, request, std::move(ended));
    }

  private:
    std::string program_;
};

}  // namespace

std::unique_ptr<Notices> make_program_notices(std::string program) {
    return std::make_unique<ProgramNotices>(std::move(program));
}

// Beside the runner's own program file, as the package and the build put it:
// neither PATH nor argument zero can point the runner at another program.
std::unique_ptr<Notices> make_notices() {
    return make_program_notices(platform::program_beside_own(notice_program_name));
}

}  // namespace morvane
