#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <map>

#include "qt/base_qt.h"
#include "script/script.h"

namespace morvane {

// One tab that the editor carries out: the path of names from the main window
// to what its check reads (empty: the tab takes no input and has no check).
struct MapEntry {
    QStringList source;
    std::function<Result<Json>(const Named&)> check;
};

using TabMap = std::map<QString, MapEntry>;

// Keyed by tab title; a title missing here is a tab that exists but is not
// carried out.
const TabMap& act_map();
const TabMap& fac_map();

}  // namespace morvane
