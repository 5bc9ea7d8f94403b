#include "qt/fac_qt.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <ctime>

#include "backend/clock.h"
#include "common/validators.h"
#include "core/date_time.h"
#include "mapping/mapping.h"
#include "qt/any_qt.h"
#include "qt/base_qt.h"

namespace morvane {

QString local_text(std::time_t moment) {
    return QString::fromStdString(format_date_time(to_local(moment)));
}

namespace {

constexpr int fields_pitch = 95;

// The unit names stand right of their fields only if a unit and the six spaces
// after it are as wide as the fields' pitch, which depends on the font; the
// characters are spaced out to fit, so the text stays as it is and no field
// hides a unit.
void align_units(QLabel* units, int pitch) {
    const QString group = "天      ";
    QFont font = units->font();
    const int natural = QFontMetrics(font).horizontalAdvance(group);
    font.setLetterSpacing(QFont::AbsoluteSpacing, qreal(pitch - natural) / group.size());
    units->setFont(font);
}

}  // namespace

void ui_tab_fac_1(QWidget* window, const Validators& validators, Clock& clock) {
    QWidget* page = BaseQt::resolve(window, {"ta2", "ta1"}).widget;

    struct Label {
        const char* name;
        QRect geometry;
        QString text;
    };
    const Label labels[] = {
        {"la1", {200, 100, 800, 40}, "天      时      分      秒"},
        {"la2", {200, 300, 150, 40}, "换算成秒："},
        {"la3", {320, 300, 800, 40}, "0"},
        {"la4", {200, 350, 150, 40}, "预计时间："},
        {"la5", {320, 350, 800, 40}, local_text(std::chrono::system_clock::to_time_t(clock.now()))},
    };
    for (const Label& label : labels) {
        auto* widget = BaseQt::make<QLabel>(page, label.name);
        widget->setGeometry(label.geometry);
        widget->setText(label.text);
    }
    align_units(BaseQt::child_as<QLabel>(page, "la1"), fields_pitch);

    struct Field {
        const char* name;
        int x;
        QIntValidator* validator;
    };
    const Field fields[] = {
        {"te1", 150, validators.range_99},
        {"te2", 245, validators.range_24},
        {"te3", 340, validators.range_60},
        {"te4", 435, validators.range_60},
    };
    for (const Field& field : fields) {
        auto* edit = BaseQt::make<QLineEdit>(page, field.name);
        edit->setGeometry(field.x, 100, 50, 40);
        edit->setValidator(field.validator);
        QObject::connect(edit, &QLineEdit::textChanged, page, [page, &clock] {
            cd_to_sec(page, std::chrono::system_clock::to_time_t(clock.now()));
        });
    }
}

void cd_to_sec(QWidget* page, std::time_t now) {
    std::array<std::string, 4> texts;
    for (size_t i = 0; i < texts.size(); ++i)
        texts[i] =
            BaseQt::child_as<QLineEdit>(page, QString("te%1").arg(i + 1))->text().toStdString();
    const std::int64_t seconds = countdown_seconds(texts);
    const std::time_t target = now + seconds;
    BaseQt::child_as<QLabel>(page, "la3")->setText(QString::number(seconds));
    // A countdown of no time at all is kept as none, so that Add refuses it
    // instead of making a task that fires the moment it is saved.
    BaseQt::set_value(page, "time", static_cast<std::int64_t>(seconds == 0 ? 0 : target));
    BaseQt::child_as<QLabel>(page, "la5")->setText(local_text(target));
}

void cd_show_expired(QWidget* page, std::time_t now) {
    const Json* time = BaseQt::value(page, "time");
    if (!time || !time->is_number_integer()) return;
    const std::time_t target = time->get<std::time_t>();
    if (target == 0) return;
    auto* moment = BaseQt::child_as<QLabel>(page, "la5");
    const QString text = local_text(target) + (target <= now ? "（已过期）" : "");
    if (moment->text() != text) moment->setText(text);
}

void ui_tab_fac_2(QWidget* window, const Validators& validators) {
    QWidget* page = BaseQt::resolve(window, {"ta2", "ta2"}).widget;
    constexpr int pitch = 54;

    // The titles stand in the strip l1, one label per row, each level with
    // its field: one text with line breaks would follow the font's line
    // height, not the rows' pitch.
    auto* titles = BaseQt::make<QLabel>(page, "l1");
    titles->setGeometry(200, 20, 80, 400);
    const char* const row_titles[] = {"年", "月份", "星期", "日", "时", "分", "秒"};
    for (int k = 0; k < 7; ++k) {
        auto* title = BaseQt::make<QLabel>(titles, "la" + QString::number(k + 1));
        title->setGeometry(0, 38 + pitch * k - titles->y(), 70, 40);
        title->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        title->setText(row_titles[k]);
    }
    // A tick stands for every value of its row, not for "use this field".
    auto* every = BaseQt::make<QLabel>(page, "l2");
    every->setGeometry(150, 2, 50, 30);
    every->setText("每");

    for (int k = 0; k < 7; ++k) {
        const QString n = QString::number(k + 1);
        auto* tick = BaseQt::make<QCheckBox>(page, "ti" + n);
        tick->setGeometry(150, 32 + pitch * k, 50, 50);
        QObject::connect(tick, &QCheckBox::clicked, page,
                         [n, page] { ta2_ta2_tick_click(n, page); });
    }
    for (int k = 0; k < 7; ++k) {
        auto* edit = BaseQt::make<QLineEdit>(page, "te" + QString::number(k + 1));
        edit->setGeometry(270, 38 + pitch * k, k == 0 ? 100 : 50, 40);
        edit->setValidator(k == 0 ? validators.range_9999 : validators.range_99);
    }

    // The runner counts weekdays from Monday; the page says so, since a user
    // may well expect 0 to be Sunday.
    auto* weekdays = new QLabel("0=周一 … 6=周日", page);
    weekdays->setGeometry(330, 38 + pitch * 2, 300, 40);

    // The trigger table's check reads the rows, not the widgets.
    BaseQt::set_reader(page, [page] { return Json(timed_rows(page)); });
}

std::array<TimedRow, cron_check.size()> timed_rows(QWidget* page) {
    std::array<TimedRow, cron_check.size()> rows;
    for (size_t i = 0; i < rows.size(); ++i) {
        const QString n = QString::number(i + 1);
        rows[i].ticked = BaseQt::child_as<QCheckBox>(page, "ti" + n)->checkState() != Qt::Unchecked;
        rows[i].text = BaseQt::child_as<QLineEdit>(page, "te" + n)->text().toStdString();
    }
    return rows;
}

}  // namespace morvane
