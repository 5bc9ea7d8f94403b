#pragma once

#include <array>
#include <ctime>
#include <string>

#include "qt/trigger_page.h"

namespace morvane {

class Clock;
struct Validators;

// The countdown page, trigger tabs' page `ta1`: days, hours, minutes and
// seconds, the total in seconds and the moment it ends, read from `clock`.
// The target moment is kept with the page as `time`; 0 until a countdown
// is typed.
class CountdownPage : public TriggerPage {
  public:
    CountdownPage(const Validators& validators, Clock& clock);

    // Date-trigger parameters for the kept moment, or why there are none.
    Result<Json> parameters(std::time_t now) const override;

    // "倒计时已过期。从现在起重新计时 3 分钟？" once the kept moment has passed;
    // renewing counts the same length from `now`.
    std::optional<QString> renew_question(std::time_t now) const override;
    void renew(std::time_t now) override { cd_to_sec(now); }

    // Recomputes the page after an edit. The target moment is fixed at the
    // edit, `now`.
    void cd_to_sec(std::time_t now);

    // Marks the page's moment "（已过期）" once it has passed by `now`.
    void cd_show_expired(std::time_t now);

  private:
    std::time_t target() const;
    std::array<std::string, 4> fields() const;

    Clock& clock;
};

}  // namespace morvane
