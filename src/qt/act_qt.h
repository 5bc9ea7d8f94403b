#pragma once

#include "mapping/mapping.h"

class QWidget;

namespace morvane {

// An action tab's page: one line, registered as `la1`, saying what the
// action does, so that a user knows before pressing Add.
QWidget* act_page(const ActTab& tab);

}  // namespace morvane
