#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <vector>

#include "core/result.h"

namespace morvane {

// One tab that the editor carries out: the path of names from the main window
// to the page that gives the tab's parameters, a TriggerPage (empty: the tab
// takes no input, and its parameters are an empty object). The tables know
// no field of a page.
struct MapEntry {
    QStringList source;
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

}  // namespace morvane
