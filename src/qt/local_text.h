#pragma once

#include <QString>
#include <ctime>

namespace morvane {

// A moment as the window shows it: local time, "%Y-%m-%d %H:%M:%S".
QString local_text(std::time_t moment);

}  // namespace morvane
