#pragma once

#include <QWidget>
#include <ctime>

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
};

}  // namespace morvane
