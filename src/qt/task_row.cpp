#include "qt/task_row.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

#include "qt/base_qt.h"
#include "script/messages.h"

namespace morvane {
namespace {

// The label's room is fixed between the name field and the tick box; with
// large fonts (144 dpi) the font is made smaller until `widest` fits, read
// from the font's own metrics.
void fit_font_to(QLabel* label, const QString& widest) {
    QFont font = label->font();
    const int room = label->contentsRect().width() - 4;
    const int advance = QFontMetrics(font).horizontalAdvance(widest);
    if (advance <= room) return;
    if (font.pixelSize() > 0)
        font.setPixelSize(std::max(1, font.pixelSize() * room / advance));
    else
        font.setPointSizeF(font.pointSizeF() * room / advance);
    // Sizes are whole pixels at last: step down until it fits for sure.
    while (QFontMetrics(font).horizontalAdvance(widest) > room && font.pointSizeF() > 1)
        font.setPointSizeF(font.pointSizeF() - 0.5);
    label->setFont(font);
}

QString text_of(const Json& value) {
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

}  // namespace

void show_fitted(QLabel* label, const QString& text) {
    if (label->text() == text) return;
    label->setFont(label->parentWidget()->font());
    const QString moment = "0000-00-00 00:00:00";
    const QFontMetrics metrics(label->font());
    fit_font_to(
        label, metrics.horizontalAdvance(text) > metrics.horizontalAdvance(moment) ? text : moment);
    label->setText(text);
}

QString default_name(const TaskRecord& record) {
    return text_of(record["act"][0]) + "->" + text_of(record["fac"][0]);
}

QWidget* make_task_row(QWidget* canvas, const QRect& geometry, const TaskRecord& conf,
                       bool from_file) {
    auto* row = BaseQt::make<QWidget>(canvas);
    row->setGeometry(geometry);

    auto* label = BaseQt::make<QLabel>(row, "label");
    label->setGeometry(0, 0, 100, 50);
    label->setText("任务名称");
    auto* name = BaseQt::make<QLineEdit>(row, "name");
    name->setGeometry(100, 0, 500, 50);
    name->setText(default_name(conf));
    auto* is_enable = BaseQt::make<QCheckBox>(row, "is_enable");
    is_enable->setGeometry(780, 0, 150, 50);
    is_enable->setChecked(true);
    is_enable->setText("启用");
    auto* btn = BaseQt::make<QPushButton>(row, "btn");
    btn->setGeometry(900, 0, 100, 50);
    btn->setText("删除");
    // Not a named control: it shows, in the free space between name and tick
    // box, what the task's record says, and is set from it on refresh.
    auto* next_moment = new QLabel(row);
    next_moment->setObjectName("next_moment");
    next_moment->setGeometry(600, 0, 180, 50);
    next_moment->setAlignment(Qt::AlignCenter);
    fit_font_to(next_moment, "0000-00-00 00:00:00");
    // Two calendar tasks are told apart by their pattern in words, over
    // their next moment.
    if (const QString words = QString::fromStdString(trigger_words(conf)); !words.isEmpty()) {
        auto* pattern = new QLabel(row);
        pattern->setObjectName("trigger_words");
        pattern->setGeometry(600, 2, 180, 24);
        pattern->setAlignment(Qt::AlignCenter);
        pattern->setStyleSheet("color: #555555;");
        pattern->setText(words);
        pattern->setToolTip(words);
        fit_font_to(pattern, words);
        next_moment->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
        next_moment->setContentsMargins(0, 0, 0, 3);
    }
    // Right of the tick box's text, left of the delete button: shown while
    // the row differs from what the runner was given.
    auto* mark = new QLabel(row);
    mark->setObjectName("unsaved_mark");
    mark->setGeometry(840, 0, 60, 50);
    mark->setAlignment(Qt::AlignCenter);
    mark->setStyleSheet("color: #c04000;");
    fit_font_to(mark, "未保存");

    if (from_file) {
        name->setText(text_of(conf["name"]));
        is_enable->setChecked(conf["is_enable"].get<bool>());
        BaseQt::set_value(row, "saved", conf);
    }

    row->show();
    return row;
}

}  // namespace morvane
