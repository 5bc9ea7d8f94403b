#include "mapping/mapping.h"

#include <iterator>

#include "backend/runner/actions.h"
#include "core/action_params.h"
#include "script/condition_check.h"

namespace morvane {
namespace {

// The tabs whose pages give their parameters, after the power actions, in
// the order of the tabs: 局域网 is `ta5`, 自定义 `ta6`.
const char* const tabs_with_pages[] = {network_tab, custom_tab};

Result<void> machine_can(const FuncEntry& entry) {
    const platform::Status status = available(entry);
    if (!status.ok()) return failure(status.text);
    return {};
}

}  // namespace

// The power actions take no input; each asks the machine whether it can.
const TabMap& act_map() {
    static const TabMap map = [] {
        TabMap made;
        for (const FuncEntry& entry : func_map())
            made[QString::fromStdString(entry.name)] = {{},
                                                        [&entry] { return machine_can(entry); }};
        for (size_t k = 0; k < std::size(tabs_with_pages); ++k)
            made[tabs_with_pages[k]] = {{"ta1", QString("ta%1").arg(func_map().size() + k + 1)},
                                        {}};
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
    // Their pages say what each of their choices does.
    for (const char* title : tabs_with_pages) tabs.push_back({title, {}});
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
