#pragma once

#include <QString>
#include <array>
#include <ctime>

#include "script/script.h"

class QWidget;

namespace morvane {

class Clock;
struct Validators;

// The countdown page, trigger tabs' page `ta1`: days, hours, minutes and
// seconds, the total in seconds and the moment it ends, read from `clock`.
void ui_tab_fac_1(QWidget* window, const Validators& validators, Clock& clock);

// A moment as the window shows it: local time, "%Y-%m-%d %H:%M:%S".
QString local_text(std::time_t moment);

// Recomputes the countdown page after an edit. The target moment is fixed
// at the edit, `now`, and kept with the page as `time`.
void cd_to_sec(QWidget* page, std::time_t now);

// Marks the page's moment "（已过期）" once it has passed by `now`.
void cd_show_expired(QWidget* page, std::time_t now);

// The timed page, trigger tabs' page `ta2`: one row per calendar field, each
// with a tick box for every value and a field for one number.
void ui_tab_fac_2(QWidget* window, const Validators& validators);

// The timed page's rows as timing_check reads them; also the page's reader.
std::array<TimedRow, cron_check.size()> timed_rows(QWidget* page);

}  // namespace morvane
