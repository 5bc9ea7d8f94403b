#include "qt/countdown_page.h"

#include <QFontMetrics>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QStringList>
#include <chrono>
#include <utility>
#include <variant>

#include "backend/runner/clock.h"
#include "common/validators.h"
#include "core/trigger.h"
#include "qt/base_qt.h"
#include "qt/local_text.h"
#include "script/script.h"

namespace morvane {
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

std::time_t now_of(Clock& clock) { return std::chrono::system_clock::to_time_t(clock.now()); }

}  // namespace

CountdownPage::CountdownPage(const Validators& validators, Clock& clock) : clock(clock) {
    BaseQt::set_value(this, "time", 0);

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
        {"la5", {320, 350, 800, 40}, local_text(now_of(clock))},
    };
    for (const Label& label : labels) {
        auto* widget = BaseQt::make<QLabel>(this, label.name);
        widget->setGeometry(label.geometry);
        widget->setText(label.text);
    }
    align_units(BaseQt::child_as<QLabel>(this, "la1"), fields_pitch);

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
        auto* edit = BaseQt::make<QLineEdit>(this, field.name);
        edit->setGeometry(field.x, 100, 50, 40);
        edit->setValidator(field.validator);
        connect(edit, &QLineEdit::textChanged, this, [this] { cd_to_sec(now_of(this->clock)); });
    }
}

std::time_t CountdownPage::target() const {
    const Json* time = BaseQt::value(this, "time");
    return time && time->is_number_integer() ? time->get<std::time_t>() : 0;
}

Result<Json> CountdownPage::parameters(std::time_t now) const {
    Result<Json> made = cd_check(target());
    if (!made) return made;
    // A countdown typed and left until its moment passed would never run:
    // the moment is looked at as the runner reads it back.
    if (const Result<Trigger> read = read_trigger(made.value()); read) {
        const auto* date = std::get_if<DateTrigger>(&*read);
        if (date && date->run_at <= now) return failure("倒计时已过期：请重新输入");
    }
    return made;
}

std::array<std::string, 4> CountdownPage::fields() const {
    std::array<std::string, 4> texts;
    for (size_t i = 0; i < texts.size(); ++i)
        texts[i] =
            BaseQt::child_as<QLineEdit>(this, QString("te%1").arg(i + 1))->text().toStdString();
    return texts;
}

std::optional<QString> CountdownPage::renew_question(std::time_t now) const {
    const std::time_t target = this->target();
    if (target == 0 || target > now) return std::nullopt;
    std::int64_t seconds = countdown_seconds(fields());
    const std::pair<std::int64_t, const char*> units[] = {
        {86400, "天"}, {3600, "小时"}, {60, "分钟"}, {1, "秒"}};
    QStringList parts;
    for (const auto& [length, unit] : units) {
        if (seconds >= length) parts << QString("%1 %2").arg(seconds / length).arg(unit);
        seconds %= length;
    }
    return "倒计时已过期。从现在起重新计时 " + parts.join(" ") + "？";
}

void CountdownPage::cd_to_sec(std::time_t now) {
    const std::int64_t seconds = countdown_seconds(fields());
    const std::time_t target = now + seconds;
    BaseQt::child_as<QLabel>(this, "la3")->setText(QString::number(seconds));
    // A countdown of no time at all is kept as none, so that Add refuses it
    // instead of making a task that fires the moment it is saved.
    BaseQt::set_value(this, "time", static_cast<std::int64_t>(seconds == 0 ? 0 : target));
    BaseQt::child_as<QLabel>(this, "la5")->setText(local_text(target));
}

void CountdownPage::cd_show_expired(std::time_t now) {
    const std::time_t target = this->target();
    if (target == 0) return;
    auto* moment = BaseQt::child_as<QLabel>(this, "la5");
    const QString text = local_text(target) + (target <= now ? "（已过期）" : "");
    if (moment->text() != text) moment->setText(text);
}

}  // namespace morvane
