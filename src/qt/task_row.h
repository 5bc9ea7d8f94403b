#pragma once

#include <QRect>
#include <QString>

#include "core/task_file.h"

class QLabel;
class QWidget;

namespace morvane {

// The name a new row gets, and an emptied name is saved as: 关机->倒计时.
QString default_name(const TaskRecord& record);

// A text that may be wider than a moment, such as a condition's state, in
// the row's font made smaller until the wider of the two fits.
void show_fitted(QLabel* label, const QString& text);

// One task row on `canvas` at `geometry`, shown: the registered `label`,
// `name`, `is_enable` and `btn`, and the labels the list sets as the task
// changes (`next_moment`, `unsaved_mark`, by object name). The name and the
// tick box come from the record when it is `from_file`, which is then also
// kept with the row as `saved`. The list connects the controls.
QWidget* make_task_row(QWidget* canvas, const QRect& geometry, const TaskRecord& conf,
                       bool from_file);

}  // namespace morvane
