#include "qt/act_qt.h"

#include <QLabel>
#include <QWidget>

#include "qt/base_qt.h"

namespace morvane {

QWidget* act_page(const ActTab& tab) {
    auto* page = new QWidget;
    auto* line = BaseQt::make<QLabel>(page, "la1");
    // A long line wraps inside the page rather than running out of it in a
    // wide font.
    line->setGeometry(20, 20, 960, 200);
    line->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    line->setWordWrap(true);
    line->setText(tab.line);
    return page;
}

}  // namespace morvane
