#pragma once

#include <ctime>
#include <optional>
#include <string>

#include "backend/protocol/tray_protocol.h"

// What the icon says, from what the runner told it and the time: no Qt, so
// that a table test reads it as it is.
namespace morvane {

// How long before an action the icon shows that it comes soon.
inline constexpr std::time_t tray_soon_seconds = 600;

// "Morvane：下一次 关机 2027-01-02 23:30:00（还有 2 小时 5 分）",
// "Morvane：等待条件：CPU 12 %，还需 3 分钟", "Morvane：登录后暂缓：08:02:31 前不执行".
std::string tray_tooltip(const TrayState& next, std::optional<std::time_t> held_until,
                         std::time_t now);

// When the tooltip or the icon next changes by time alone; none: never.
std::optional<std::time_t> tray_changes_at(const TrayState& next,
                                           std::optional<std::time_t> held_until, std::time_t now);

// Whether the next action comes within tray_soon_seconds.
bool tray_soon(const TrayState& next, std::time_t now);

// The balloon then: "10 分钟后将关机".
std::string tray_soon_message(const TrayState& next);

}  // namespace morvane
