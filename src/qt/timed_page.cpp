#include "qt/timed_page.h"

#include <QCheckBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>

#include "common/validators.h"
#include "qt/any_qt.h"
#include "qt/base_qt.h"

namespace morvane {

TimedPage::TimedPage(const Validators& validators) {
    constexpr int pitch = 54;

    // The titles stand in the strip l1, one label per row, each level with
    // its field: one text with line breaks would follow the font's line
    // height, not the rows' pitch.
    auto* titles = BaseQt::make<QLabel>(this, "l1");
    titles->setGeometry(200, 20, 80, 400);
    const char* const row_titles[] = {"年", "月份", "星期", "日", "时", "分", "秒"};
    for (int k = 0; k < 7; ++k) {
        auto* title = BaseQt::make<QLabel>(titles, "la" + QString::number(k + 1));
        title->setGeometry(0, 38 + pitch * k - titles->y(), 70, 40);
        title->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        title->setText(row_titles[k]);
    }
    // A tick stands for every value of its row, not for "use this field".
    auto* every = BaseQt::make<QLabel>(this, "l2");
    every->setGeometry(150, 2, 50, 30);
    every->setText("每");

    for (int k = 0; k < 7; ++k) {
        const QString n = QString::number(k + 1);
        auto* tick = BaseQt::make<QCheckBox>(this, "ti" + n);
        tick->setGeometry(150, 32 + pitch * k, 50, 50);
        connect(tick, &QCheckBox::clicked, this, [n, this] { ta2_ta2_tick_click(n, this); });
    }
    for (int k = 0; k < 7; ++k) {
        auto* edit = BaseQt::make<QLineEdit>(this, "te" + QString::number(k + 1));
        edit->setGeometry(270, 38 + pitch * k, k == 0 ? 100 : 50, 40);
        edit->setValidator(k == 0 ? validators.range_9999 : validators.range_99);
    }

    // The runner counts weekdays from Monday; the page says so, since a user
    // may well expect 0 to be Sunday.
    auto* weekdays = new QLabel("0=周一 … 6=周日", this);
    weekdays->setGeometry(330, 38 + pitch * 2, 300, 40);
}

// The pattern holds no moment of its own, so `now` changes nothing.
Result<Json> TimedPage::parameters(std::time_t) const { return timing_check(rows()); }

std::array<TimedRow, cron_check.size()> TimedPage::rows() const {
    std::array<TimedRow, cron_check.size()> rows;
    for (size_t i = 0; i < rows.size(); ++i) {
        const QString n = QString::number(i + 1);
        rows[i].ticked = BaseQt::child_as<QCheckBox>(this, "ti" + n)->checkState() != Qt::Unchecked;
        rows[i].text = BaseQt::child_as<QLineEdit>(this, "te" + n)->text().toStdString();
    }
    return rows;
}

}  // namespace morvane
