#include "tray/tray_text.h"

#include <algorithm>

#include "core/date_time.h"
#include "script/condition_words.h"
#include "script/row_report.h"

namespace morvane {
namespace {

const std::string title = "Morvane：";

bool held(std::optional<std::time_t> held_until, std::time_t now) {
    return held_until && now < *held_until;
}

}  // namespace

std::string tray_tooltip(const TrayState& next, std::optional<std::time_t> held_until,
                         std::time_t now) {
    if (held(held_until, now))
        return title + "登录后暂缓：" + format_date_time(to_local(*held_until)).substr(11) +
               " 前不执行";
    switch (next.kind) {
        case TrayState::Kind::next:
            return title + "下一次 " + next.text + " " + format_date_time(to_local(next.moment)) +
                   "（还有 " + time_left(next.moment, now).text + "）";
        case TrayState::Kind::waiting:
            return title + "等待条件：" + chinese_condition_state(next.text);
        case TrayState::Kind::held:
        case TrayState::Kind::none:
            break;
    }
    return title + "没有任务在等待";
}

std::optional<std::time_t> tray_changes_at(const TrayState& next,
                                           std::optional<std::time_t> held_until, std::time_t now) {
    std::optional<std::time_t> at;
    const auto sooner = [&at](std::time_t moment) { at = at ? std::min(*at, moment) : moment; };
    if (held(held_until, now)) sooner(*held_until);
    if (next.kind == TrayState::Kind::next && next.moment > now) {
        sooner(time_left(next.moment, now).until);
        if (next.moment - tray_soon_seconds > now) sooner(next.moment - tray_soon_seconds);
    }
    return at;
}

bool tray_soon(const TrayState& next, std::time_t now) {
    return next.kind == TrayState::Kind::next && next.moment - now <= tray_soon_seconds;
}

std::string tray_soon_message(const TrayState& next) {
    return std::to_string(tray_soon_seconds / 60) + " 分钟后将" + next.text;
}

}  // namespace morvane
