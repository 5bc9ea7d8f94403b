#pragma once

#include <array>
#include <ctime>

#include "qt/trigger_page.h"
#include "script/script.h"

namespace morvane {

struct Validators;

// The timed page, trigger tabs' page `ta2`: one row per calendar field, each
// with a tick box for every value and a field for one number.
class TimedPage : public TriggerPage {
  public:
    explicit TimedPage(const Validators& validators);

    // Cron-trigger parameters from the rows, or the first row's complaint.
    Result<Json> parameters(std::time_t now) const override;

    // The rows as timing_check reads them.
    std::array<TimedRow, cron_check.size()> rows() const;
};

}  // namespace morvane
