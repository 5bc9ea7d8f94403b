#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <map>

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
};

using TabMap = std::map<QString, MapEntry>;

// Keyed by tab title; a title missing here is a tab that exists but is not
// carried out.
const TabMap& act_map();
const TabMap& fac_map();

// A calendar row as the timed page hands it to its check: [ticked, text].
void to_json(Json& json, const TimedRow& row);
void from_json(const Json& json, TimedRow& row);

}  // namespace morvane
