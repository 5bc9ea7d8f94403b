#pragma once

class QString;
class QWidget;

namespace morvane {

// After a click on the timed page's tick box `ti`n: field `te`n is usable
// only while its box is unticked. A greyed field keeps its text, so unticking
// brings the number back.
void ta2_ta2_tick_click(const QString& n, QWidget* page);

}  // namespace morvane
