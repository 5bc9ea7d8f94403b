#pragma once

#include <array>
#include <ctime>
#include <optional>

#include "qt/trigger_page.h"
#include "script/script.h"

namespace morvane {

class Clock;
struct Validators;

// The timed page, trigger tabs' page `ta2`: one row per calendar field, each
// with a tick box for every value and a field for one number.
// Under the rows a line, `preview`, tells at every keystroke when the
// pattern next fires, "下次：2027-01-08 18:00:00（每周五 18:00:00）", or in red
// that it never does, "不会触发", or why the rows make no pattern.
class TimedPage : public TriggerPage {
  public:
    TimedPage(const Validators& validators, Clock& clock);

    // Cron-trigger parameters from the rows, or the first row's complaint.
    Result<Json> parameters(std::time_t now) const override;

    // The rows as timing_check reads them.
    std::array<TimedRow, cron_check.size()> rows() const;

    // The preview as of `now`.
    void show_preview(std::time_t now);
    // Shows the preview again once the moment it shows has passed by `now`.
    void keep_preview_current(std::time_t now);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void place_preview();

    Clock& clock;
    std::optional<std::time_t> preview_due;
};

}  // namespace morvane
