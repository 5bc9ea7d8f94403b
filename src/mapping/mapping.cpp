#include "mapping/mapping.h"

#include "backend/actions.h"
#include "script/condition_check.h"

namespace morvane {
namespace {

// Tabs that exist and are refused at Add; their pages say so first.
const char* const tabs_not_provided[] = {"局域网", "自定义"};

Result<void> machine_can(const FuncEntry& entry) {
    const platform::Status status = available(entry);
    if (!status.ok()) return failure(status.text);
    return {};
}

}  // namespace

// No action takes input; each asks the machine whether it can.
const TabMap& act_map() {
    static const TabMap map = [] {
        TabMap made;
        for (const FuncEntry& entry : func_map())
            made[QString::fromStdString(entry.name)] = {{},
                                                        [&entry] { return machine_can(entry); }};
        return made;
    }();
    return map;
}

std::vector<ActTab> act_tabs() {
    std::vector<ActTab> tabs;
    for (const FuncEntry& entry : func_map()) {
        const std::string machine = machine_line(entry);
        tabs.push_back(
            {QString::fromStdString(entry.name),
             QString::fromStdString(entry.what + (machine.empty() ? "" : "\n" + machine))});
    }
    for (const char* title : tabs_not_provided)
        tabs.push_back({title, QString("尚未提供：%1的任务还不能添加").arg(title)});
    return tabs;
}

// Each trigger that is carried out is a page of the trigger tabs that gives
// its own parameters.
const TabMap& fac_map() {
    static const TabMap map = {
        {"倒计时", {{"ta2", "ta1"}, {}}},
        {"定时", {{"ta2", "ta2"}, {}}},
        {"自定义", {{"ta2", "ta3"}, {}}},
    };
    return map;
}

}  // namespace morvane
