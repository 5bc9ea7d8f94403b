#include "qt/any_qt.h"

#include <QCheckBox>
#include <QLineEdit>

#include "qt/base_qt.h"

namespace morvane {

void ta2_ta2_tick_click(const QString& n, QWidget* page) {
    auto* tick = BaseQt::child_as<QCheckBox>(page, "ti" + n);
    auto* field = BaseQt::child_as<QLineEdit>(page, "te" + n);
    if (tick && field) field->setEnabled(tick->checkState() == Qt::Unchecked);
}

}  // namespace morvane
