#include "mapping/mapping.h"

#include "qt/fac_qt.h"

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
          [](const Named& time) { return cd_check(time.value->get<std::time_t>()); }}},
        {"定时",
         {{"ta2", "ta2"}, [](const Named& page) { return timing_check(timed_rows(page.widget)); }}},
    };
    return map;
}

}  // namespace morvane
