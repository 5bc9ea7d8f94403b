#include "mapping/mapping.h"

#include <array>
#include <ctime>

namespace morvane {

const TabMap& act_map() {
    static const TabMap map = {
        {"关机", {}},
        {"重启", {}},
    };
    return map;
}

const TabMap& fac_map() {
    static const TabMap map = {
        {"倒计时",
         {{"ta2", "ta1", "time"},
          [](const Json& time) { return cd_check(time.get<std::time_t>()); }}},
        {"定时",
         {{"ta2", "ta2"},
          [](const Json& rows) {
              return timing_check(rows.get<std::array<TimedRow, cron_check.size()>>());
          }}},
    };
    return map;
}

void to_json(Json& json, const TimedRow& row) { json = Json::array({row.ticked, row.text}); }

void from_json(const Json& json, TimedRow& row) {
    row.ticked = json.at(0).get<bool>();
    row.text = json.at(1).get<std::string>();
}

}  // namespace morvane
