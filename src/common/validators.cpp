#include "common/validators.h"

#include <QIntValidator>

namespace morvane {

Validators::Validators(QObject* owner)
    : range_24(new QIntValidator(0, 24, owner)),
      range_60(new QIntValidator(0, 60, owner)),
      range_99(new QIntValidator(0, 99, owner)),
      range_9999(new QIntValidator(0, 9999, owner)) {}

}  // namespace morvane
