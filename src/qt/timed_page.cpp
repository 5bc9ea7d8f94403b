#include "qt/timed_page.h"

#include <QCheckBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <algorithm>
#include <chrono>

#include "backend/runner/clock.h"
#include "common/validators.h"
#include "core/date_time.h"
#include "core/trigger.h"
#include "qt/any_qt.h"
#include "qt/base_qt.h"
#include "script/messages.h"

namespace morvane {
namespace {

std::time_t now_of(Clock& clock) { return std::chrono::system_clock::to_time_t(clock.now()); }

}  // namespace

TimedPage::TimedPage(const Validators& validators, Clock& clock) : clock(clock) {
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
        connect(tick, &QCheckBox::clicked, this, [n, this] {
            ta2_ta2_tick_click(n, this);
            show_preview(now_of(this->clock));
        });
    }
    for (int k = 0; k < 7; ++k) {
        auto* edit = BaseQt::make<QLineEdit>(this, "te" + QString::number(k + 1));
        edit->setGeometry(270, 38 + pitch * k, k == 0 ? 100 : 50, 40);
        edit->setValidator(k == 0 ? validators.range_9999 : validators.range_99);
        connect(edit, &QLineEdit::textChanged, this, [this] { show_preview(now_of(this->clock)); });
    }

    // The runner counts weekdays from Monday; the page says so, since a user
    // may well expect 0 to be Sunday.
    auto* weekdays = new QLabel("0=周一 … 6=周日", this);
    weekdays->setGeometry(330, 38 + pitch * 2, 300, 40);

    BaseQt::make<QLabel>(this, "preview");
    place_preview();
}

// Under the last row, from the titles' left edge, where the page's height
// leaves a line's room; else right of the last row's field, which is always
// free.
void TimedPage::place_preview() {
    auto* preview = BaseQt::child_as<QLabel>(this, "preview");
    const QRect last = BaseQt::child_as<QLineEdit>(this, "te7")->geometry();
    const int line = preview->fontMetrics().height() + 2;
    if (height() - last.bottom() - 1 >= line)
        preview->setGeometry(200, last.bottom() + 1, 780, line);
    else
        preview->setGeometry(last.right() + 20, last.y(), 980 - last.right() - 20, last.height());
}

void TimedPage::resizeEvent(QResizeEvent* event) {
    TriggerPage::resizeEvent(event);
    place_preview();
}

void TimedPage::show_preview(std::time_t now) {
    auto* preview = BaseQt::child_as<QLabel>(this, "preview");
    const auto rows = this->rows();
    preview_due.reset();
    QString text;
    bool never = true;
    const bool any = std::any_of(rows.begin(), rows.end(), [](const TimedRow& row) {
        return row.ticked || !row.text.empty();
    });
    if (const Result<Json> made = timing_check(rows); !made) {
        // Nothing typed yet is nothing to warn of.
        if (any) text = QString::fromStdString(made.error());
    } else if (const Result<Trigger> read = read_trigger(made.value()); !read) {
        text = "不会触发";
    } else if (const std::optional<std::time_t> due = first_due(*read, now + 1); !due) {
        text = "不会触发";
    } else {
        never = false;
        preview_due = *due;
        TaskRecord record;
        record["fac"] = Json::array({"定时", made.value()});
        text = QString::fromStdString("下次：" + format_date_time(to_local(*due)) + "（" +
                                      trigger_words(record) + "）");
    }
    const QString style = never ? "color: red;" : "";
    if (preview->styleSheet() != style) preview->setStyleSheet(style);
    preview->setText(text);
}

void TimedPage::keep_preview_current(std::time_t now) {
    if (preview_due && now >= *preview_due) show_preview(now);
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
