#include "save/save_flow.h"

#include <iostream>
#include <memory>

#include "save/save_questions.h"
#include "save/task_file_lock.h"
#include "script/script.h"

namespace morvane {
namespace {

SaveOutcome failed(std::string text) { return {SaveOutcome::Kind::failed, std::move(text)}; }

const SaveOutcome withdrawn{SaveOutcome::Kind::withdrawn, {}};

}  // namespace

platform::Status activate_job(platform::ProcessId* started) {
    const platform::Status status =
        platform::start_detached(platform::start_runner_command(), started);
    std::cout << "runner: " << (status.ok() ? "" : "not started, ") << status.text << std::endl;
    return status;
}

SaveOutcome save_tasks(const std::vector<TaskRecord>& records, TaskFileGuard& guard,
                       const SaveSteps& steps) {
    std::vector<bool> ran(records.size());
    for (size_t i = 0; i < records.size(); ++i) ran[i] = steps.already_ran(i);
    const std::time_t now = steps.now();
    for (const auto& text : {never_question(records, now), imminent_question(records, now, ran),
                             rewatch_question(records, ran)})
        if (text && !steps.ask(*text)) return withdrawn;

    {
        // From reading the file again to replacing it, one step.
        const Result<std::unique_ptr<file_io::FileLock>> lock = lock_task_file(steps.waiting);
        if (!lock) return failed("任务未保存：" + lock.error());
        if (guard.changed_since_known() && !steps.ask(overwrite_question())) return withdrawn;
        if (const Result<void> replaced = guard.replace(records); !replaced)
            return failed(replaced.error());
    }
    std::cout << dump_task_list(records) << std::endl;
    steps.written();

    platform::ProcessId runner = 0;
    const platform::Status started = steps.start_runner(&runner);
    if (!started.ok()) return failed("任务已保存，但无法启动执行程序：" + started.text);
    const RunnerReport report = steps.runner_summary
                                    ? steps.runner_summary(runner, records.size())
                                    : wait_for_runner(runner, records.size(), steps.waiting);
    std::string text = "任务已保存，" + report.text;
    bool all_well = report.ok;
    // Repeating tasks go on after a restart only if a runner starts at logon.
    const platform::Status at_logon =
        steps.set_start_at_logon(any_task_ahead(records, steps.now()));
    std::cout << "start at logon: " << at_logon.text << std::endl;
    if (!at_logon.ok()) {
        text += "；无法设置登录时启动：" + at_logon.text;
        all_well = false;
    } else if (steps.start_at_logon_turned_off()) {
        text += "；登录时启动已被用户关闭，保存未改变这一设置";
    }
    return {all_well ? SaveOutcome::Kind::applied : SaveOutcome::Kind::failed, text};
}

}  // namespace morvane
