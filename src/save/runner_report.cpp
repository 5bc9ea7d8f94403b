#include "save/runner_report.h"

#include <ctime>
#include <optional>
#include <vector>

#include "backend/runner/runner_status.h"
#include "core/whole_file.h"
#include "script/messages.h"

namespace morvane {
namespace {

// How long Save waits for the runner it started to report what it made of
// the tasks: a runner that waits for its start-up turn gives up after 10 s.
constexpr int runner_report_patience_ms = 12000;

// The runner's status file, when it is the one of process `pid` (of any
// process without one).
std::optional<RunnerStatus> status_of(std::optional<platform::ProcessId> pid) {
    try {
        std::optional<RunnerStatus> status =
            parse_runner_status(read_whole_file(runner_status_path, most_status_bytes));
        if (status && (!pid || status->pid == *pid)) return status;
    } catch (const file_io::Error&) {
    }
    return std::nullopt;
}

std::string joined_lines(const std::vector<StatusLine>& lines) {
    std::string text;
    for (const StatusLine& line : lines)
        text += (text.empty() ? "" : "；") + chinese_status_line(line);
    return text;
}

}  // namespace

RunnerReport wait_for_runner(platform::ProcessId pid, size_t records, const Waiting& waiting) {
    // Status files start with the second a runner started.
    const std::time_t since = std::time(nullptr);
    const auto waited_since = waiting.now();
    for (;;) {
        const std::optional<RunnerStatus> status = status_of(pid);
        // With nothing to run a runner writes no task line: its start is
        // told by no problem, or by its ending with one.
        const auto reported = [records](const RunnerStatus& said) {
            return said.task_lines() >= records && (records > 0 || said.problems().empty());
        };
        if (status && reported(*status)) {
            std::string text = "执行程序已启动，" + std::to_string(status->scheduled()) + " 个任务";
            const std::vector<StatusLine> problems = status->problems();
            if (!problems.empty()) text += "；" + joined_lines(problems);
            return {true, text};
        }
        if (!platform::process_running(pid)) {
            // Looked at once more: it may have written its file as it ended.
            const std::optional<RunnerStatus> last = status_of(pid);
            if (last && reported(*last)) continue;
            // Another Save's runner, started since, ends this one.
            const std::optional<RunnerStatus> later = status_of(std::nullopt);
            if (later && later->pid != pid && later->started >= since)
                return {true, "执行程序已启动，随后被之后启动的执行程序（进程 " +
                                  std::to_string(later->pid) + "）取代"};
            const std::vector<StatusLine> problems =
                last ? last->problems() : std::vector<StatusLine>();
            return {false,
                    "执行程序未能启动：" + (problems.empty() ? std::string("它已退出，未报告原因")
                                                             : joined_lines(problems))};
        }
        if (waiting.waited_ms(waited_since) > runner_report_patience_ms) {
            std::string text = "执行程序（进程 " + std::to_string(pid) + "）已启动，但 " +
                               std::to_string(runner_report_patience_ms / 1000) +
                               " 秒内未报告其任务";
            if (status && !status->problems().empty())
                text += "：" + joined_lines(status->problems());
            return {false, text};
        }
        waiting.pause();
    }
}

}  // namespace morvane
