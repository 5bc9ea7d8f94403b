#include "backend/runner/actions.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>

#include "backend/platform/platform.h"
#include "backend/platform/platform_session.h"
#include "core/action_params.h"
#include "core/trigger.h"

namespace morvane {
namespace {

std::mutex report_mutex;
std::function<void(const StatusLine&)>& failure_report() {
    static std::function<void(const StatusLine&)> report = [](const StatusLine& line) {
        diagnostic(status_text(line));
    };
    return report;
}

void report_failure(const StatusLine& line) {
    std::lock_guard<std::mutex> lock(report_mutex);
    failure_report()(line);
}

LocalDateTime local_time_of(std::chrono::system_clock::time_point now) {
    auto seconds = std::chrono::floor<std::chrono::seconds>(now);
    auto microseconds =
        std::chrono::duration_cast<std::chrono::microseconds>(now - seconds).count();
    return to_local(std::chrono::system_clock::to_time_t(seconds), static_cast<int>(microseconds));
}

}  // namespace

std::string log_line(const LocalDateTime& when, std::string_view action_name,
                     const Json& parameters) {
    std::string line = format_date_time(when);
    line += '-';
    line += action_name;
    line += "-()-";
    line += dump_json(parameters);
    line += '\n';
    return line;
}

std::string not_started_line(const LocalDateTime& when, std::string_view action_name,
                             const std::string& reason) {
    std::string line = format_date_time(when);
    line += '-';
    line += action_name;
    line += "-could not start: ";
    line += reason;
    line += '\n';
    return line;
}

LoggedAction::LoggedAction(Action action, std::string log_path)
    : action_(std::move(action)), log_path_(std::move(log_path)) {}

void LoggedAction::operator()(const Json& parameters) const {
    const auto now = [] { return std::chrono::system_clock::now(); };
    call(parameters, now, now());
}

void LoggedAction::operator()(const Json& parameters, Clock& clock, Clock::TimePoint fired) const {
    call(
        parameters, [&clock] { return clock.now(); }, fired);
}

void LoggedAction::call(const Json& parameters, const std::function<Clock::TimePoint()>& now,
                        Clock::TimePoint fired) const {
    // The action runs all the same; that it went unlogged is told where
    // the user looks, in the status file.
    const auto unlogged = [](const platform::Status& failed) {
        StatusLine line;
        line.kind = StatusKind::log_not_written;
        line.detail = failed.text;
        report_failure(line);
    };
    // A line about this action's command, for the status file.
    const auto told = [&](StatusKind kind, const std::string& detail,
                          std::optional<Clock::TimePoint> moment = std::nullopt) {
        StatusLine line;
        line.kind = kind;
        line.action = action_.name;
        line.detail = detail;
        if (moment) line.moment = local_time_of(std::chrono::floor<std::chrono::seconds>(*moment));
        report_failure(line);
    };
    const Clock::TimePoint last_try = fired + std::chrono::seconds(late_grace_seconds);
    for (unsigned long long tries = 1;; ++tries) {
        auto logged = platform::append_line(
            log_path_, log_line(local_time_of(now()), action_.name, parameters), false);
        if (!logged.ok()) unlogged(logged);
        const platform::Status done = action_.run(parameters);
        if (logged.ok())
            if (auto flushed = platform::flush_file(log_path_); !flushed.ok()) unlogged(flushed);
        if (!done.not_started) {
            if (!done.ok()) told(StatusKind::action_not_done, done.text);
            if (done.ok() && tries > 1) {
                StatusLine line;
                line.kind = StatusKind::action_started_on_retry;
                line.action = action_.name;
                line.moment = local_time_of(std::chrono::floor<std::chrono::seconds>(now()));
                line.number = tries;
                report_failure(line);
            }
            return;
        }
        if (auto noted = platform::append_line(
                log_path_, not_started_line(local_time_of(now()), action_.name, done.text), false);
            !noted.ok())
            unlogged(noted);
        // Counted as well as timed, so that a clock set back cannot keep
        // the tries going.
        const bool again = done.may_start_later && now() + retry_interval <= last_try &&
                           tries <= static_cast<unsigned long long>(late_grace_seconds);
        if (!again) {
            if (tries == 1)
                told(StatusKind::action_not_started, done.text);
            else
                told(StatusKind::action_given_up, done.text, last_try);
            return;
        }
        if (tries == 1) told(StatusKind::action_start_retried, done.text, last_try);
        std::this_thread::sleep_for(retry_interval);
    }
}

LoggedAction wrap(Action action, std::string log_path) {
    return LoggedAction(std::move(action), std::move(log_path));
}

namespace {

using platform::Command;
using platform::PowerState;

// One action as written once: the tab's title, the log's name, what the
// page says it does, and the Windows and Linux ways. On Linux the power
// actions go to whatever `shutdown` and `systemctl` PATH finds, which is how
// the tests put recorders in their place. No program can refuse a sleep or a
// hibernation since Windows Vista, so "forced" means nothing for those two.
struct ActionRow {
    const char* name;
    const char* log_name;
    const char* what;
    platform::SystemAction does;
};

const ActionRow action_rows[] = {
    {"关机",
     "act_1",
     "到时强制关机：所有程序被关闭，未保存的工作会丢失",
     {Command{"shutdown", {"-f", "-s", "-t", "0"}}, Command{"shutdown", {"-P", "now"}}}},
    {"重启",
     "act_2",
     "到时强制重启：所有程序被关闭，未保存的工作会丢失，随后重新启动",
     {Command{"shutdown", {"-r", "-f", "-t", "0"}}, Command{"shutdown", {"-r", "now"}}}},
    {"睡眠",
     "act_3",
     "到时睡眠：程序和工作留在内存中，唤醒后照旧；没有程序能阻止睡眠，“强制”对睡眠没有意义",
     {PowerState::sleep, Command{"systemctl", {"suspend"}}}},
    {"休眠",
     "act_4",
     "到时休眠：内存存入硬盘后断电，开机后照旧；没有程序能阻止休眠，“强制”对休眠没有意义",
     {PowerState::hibernate, Command{"systemctl", {"hibernate"}}}},
};

}  // namespace

const std::vector<FuncEntry>& func_map() {
    static const std::vector<FuncEntry> map = [] {
        std::vector<FuncEntry> rows;
        for (const ActionRow& row : action_rows) {
            // The machine is asked again at the moment: hibernation may have
            // been turned off since the task was added.
            auto run = [name = std::string(row.name), way = platform::on_this_system(row.does)] {
                platform::Status status = platform::check(way);
                if (status.ok()) return platform::carry_out(way);
                status.text = "动作[" + name + "]不可用：" + status.text;
                return status;
            };
            rows.push_back({row.name, row.what, row.does, wrap({row.log_name, run})});
        }
        return rows;
    }();
    return map;
}

platform::Status available(const FuncEntry& entry) {
    platform::Status status = platform::check(platform::on_this_system(entry.does));
    if (!status.ok()) status.text = "动作[" + entry.name + "]不可用：" + status.text;
    return status;
}

std::string machine_line(const FuncEntry& entry) {
    // Sleep and hibernation are the actions that Windows may not have.
    if (!std::holds_alternative<PowerState>(entry.does.windows)) return {};
    const platform::Way& way = platform::on_this_system(entry.does);
    if (const platform::Status status = available(entry); !status.ok()) return status.text;
    if (std::holds_alternative<PowerState>(way)) return "本机可以" + entry.name;
    const auto& command = std::get<Command>(way);
    return "本机能否" + entry.name + "由 " + command.text() +
           " 到时决定，失败时写入 drennet.status";
}

namespace {

// The choices' parameters were read when the task was; they are read again
// here, where the action needs them as values.
template <typename Chosen>
Chosen chosen(const Json& parameters, const char* tab) {
    const Result<ActionParameters> read = read_action(tab, parameters);
    if (!read || !std::holds_alternative<Chosen>(*read)) return Chosen{};
    return std::get<Chosen>(*read);
}

platform::Status run_program(const std::string& log_name, const Json& parameters) {
    const RunProgram run = chosen<RunProgram>(parameters, custom_tab);
    const auto told = [log_name, program = run.program](StatusKind kind,
                                                        unsigned long long number) {
        StatusLine line;
        line.kind = kind;
        line.action = log_name;
        line.number = number;
        line.detail = program;
        report_failure(line);
    };
    platform::ProcessId started = 0;
    platform::Status status = platform::start_program(
        run.program, run.arguments, run.folder, started, [told](long long code) {
            told(StatusKind::program_exited, static_cast<unsigned long long>(code));
        });
    if (status.ok()) told(StatusKind::program_started, started);
    return status;
}

platform::Status wake(const Json& parameters) {
    const WakeOnLan wake = chosen<WakeOnLan>(parameters, network_tab);
    // Three times, since a datagram may be lost and the sleeping machine
    // answers none.
    return platform::send_datagram(wake.address, wake.port, magic_packet(wake.mac), 3,
                                   std::chrono::milliseconds(100));
}

struct ChosenRow {
    const char* tab;
    const char* action;
    const char* log_name;
    const char* title;
    bool warned;
};

const ChosenRow chosen_rows[] = {
    {custom_tab, "lock", "act_5", "锁定", false},
    {custom_tab, "sign_out", "act_6", "注销", true},
    {custom_tab, "screen_off", "act_7", "关闭显示器", false},
    {custom_tab, "run", "act_8", "运行程序", false},
    {network_tab, "wake", "act_9", "网络唤醒", false},
};

std::function<platform::Status(const Json&)> way_of(const ChosenRow& row) {
    const std::string action = row.action;
    if (action == "lock") return [](const Json&) { return platform::lock_session(); };
    if (action == "sign_out") return [](const Json&) { return platform::sign_out(); };
    if (action == "screen_off") return [](const Json&) { return platform::screen_off(); };
    if (action == "run")
        return [name = std::string(row.log_name)](const Json& parameters) {
            return run_program(name, parameters);
        };
    return wake;
}

}  // namespace

const std::vector<ChosenAction>& chosen_actions() {
    static const std::vector<ChosenAction> actions = [] {
        std::vector<ChosenAction> rows;
        for (const ChosenRow& row : chosen_rows)
            rows.push_back({row.tab, row.action, row.title, row.warned,
                            wrap(Action(row.log_name, way_of(row)))});
        return rows;
    }();
    return actions;
}

Result<const LoggedAction*> find_action(const std::string& tab, Json& parameters) {
    if (const LoggedAction* power = find_action(tab)) return power;
    if (!knows_action(tab))
        return failure(member_problem(ProblemKind::no_such_action, "act", dump_json(tab)));
    const Result<ActionParameters> read = read_action(tab, parameters);
    if (!read) return failure(read.error());
    parameters = action_json(*read);
    const std::string action = parameters["action"].get<std::string>();
    for (const ChosenAction& each : chosen_actions())
        if (each.tab == tab && each.action == action) return &each.logged;
    return failure(member_problem(ProblemKind::no_such_action, "act", dump_json(tab)));
}

bool knows_action(const std::string& tab) {
    return find_action(tab) != nullptr || tab == custom_tab || tab == network_tab;
}

void report_action_failures_to(std::function<void(const StatusLine& line)> report) {
    std::lock_guard<std::mutex> lock(report_mutex);
    failure_report() = std::move(report);
}

const LoggedAction* find_action(const std::string& name) {
    for (const FuncEntry& entry : func_map())
        if (entry.name == name) return &entry.action;
    return nullptr;
}

void diagnostic(const std::string& line) {
    std::string text = line + '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace morvane
