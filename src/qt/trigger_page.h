#pragma once

#include <QString>
#include <QWidget>
#include <ctime>
#include <optional>

#include "core/result.h"
#include "core/task_file.h"

namespace morvane {

// A page of the trigger tabs that the editor carries out. The trigger table
// reaches it by its registered names and asks it for the trigger's
// parameters ("fac" element 1) as of `now`, or for the message the user is
// shown instead; it knows nothing else of the page.
class TriggerPage : public QWidget {
  public:
    using QWidget::QWidget;

    virtual Result<Json> parameters(std::time_t now) const = 0;

    // A page whose input has gone stale by `now` (a countdown whose moment
    // has passed) asks at Add whether to take it again from `now`: the
    // question, answered 是 or 否; none when nothing is stale.
    virtual std::optional<QString> renew_question(std::time_t) const { return std::nullopt; }
    // Takes the input again as of `now`.
    virtual void renew(std::time_t) {}
};

}  // namespace morvane
