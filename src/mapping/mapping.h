#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <vector>

#include "core/task_file.h"
#include "script/script.h"

namespace morvane {

// One tab that the editor carries out: the path of names from the main window
// to what its check reads (empty: the tab takes no input and has no check),
// and the check of what is read there. The path ends at a value kept with a
// page (the countdown's `time`) or at a page that reads its own fields (the
// timed page's rows), so the tables know no widget.
struct MapEntry {
    QStringList source;
    std::function<Result<Json>(const Json& input)> check;
    // Whether this machine can carry the tab out now (an action of the
    // machine's power, which it may not have); none: always.
    std::function<Result<void>()> available;
};

using TabMap = std::map<QString, MapEntry>;

// Keyed by tab title; a title missing here is a tab that exists but is not
// carried out. act_map is made from the runner's actions (func_map).
const TabMap& act_map();
const TabMap& fac_map();

// The action tabs in their order, each with the line its page shows: what
// the action does, and under it, for sleep and hibernation, whether this
// machine can; the tabs that are not carried out say so.
struct ActTab {
    QString title;
    QString line;
};
std::vector<ActTab> act_tabs();

// A calendar row as the timed page hands it to its check: [ticked, text].
void to_json(Json& json, const TimedRow& row);
void from_json(const Json& json, TimedRow& row);

}  // namespace morvane
