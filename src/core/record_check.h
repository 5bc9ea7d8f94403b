#pragma once

#include "core/result.h"
#include "core/task_file.h"

namespace morvane {

// How much of "act" and "fac" a use of a task record relies on.
enum class RecordUse {
    // The editor shows and saves the record: "act" and "fac" need only be
    // lists that start with a name; actions and triggers it does not know,
    // and other members, are kept as they are.
    shown,
    // The runner runs it: "act" and "fac" are pairs of a name and an object
    // of parameters.
    run,
};

// Passes, or names the first rule of a task record that `record` breaks,
// checked member by member in the order "act", "fac", "name" (text),
// "is_enable" (true or false). Both programs check records here, so a fault
// reads the same in the editor's message and in the runner's summary.
Result<void> check_record(const TaskRecord& record, RecordUse use);

}  // namespace morvane
