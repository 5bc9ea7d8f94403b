#include "qt/act_qt.h"

#include <QLabel>
#include <QWidget>

#include "core/action_params.h"
#include "qt/action_pages.h"
#include "qt/base_qt.h"

namespace morvane {

QWidget* act_page(const ActTab& tab) {
    // The tabs whose parameters choose what is done have pages of fields.
    if (tab.title == custom_tab) return new CustomActionPage;
    if (tab.title == network_tab) return new WakePage;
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
