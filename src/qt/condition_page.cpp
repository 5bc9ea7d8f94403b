#include "qt/condition_page.h"

#include <QFontMetrics>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <iterator>
#include <vector>

#include "backend/platform/program_lookup.h"
#include "qt/base_qt.h"

namespace morvane {
namespace {

// One part of a condition's line: a text, or a field with its width, the
// input it fills and, for a number, its range.
struct Part {
    QString text;
    const char* field = nullptr;
    int width = 0;
    std::string ConditionInput::*fills = nullptr;
    const ConditionNumber* number = nullptr;
};

// A condition in page order: its key in the parameters, its radio button's
// text, its line and the hint under it.
struct Row {
    const char* key;
    const char* title;
    std::vector<Part> parts;
    const char* hint;
};

const Row page_rows[] = {
    {"program_ended",
     "程序结束后",
     {{{}, "te1", 260, &ConditionInput::program}},
     "见到该程序运行后，它的进程全部结束满 10 秒时执行"},
    {"cpu_idle",
     "CPU 空闲",
     {{"低于"},
      {{}, "te2", 60, &ConditionInput::percent, &condition_percent},
      {"%，持续"},
      {{}, "te3", 60, &ConditionInput::minutes, &condition_minutes},
      {"分钟"}},
     "CPU 占用一直低于此值，满这么久时执行"},
    {"network_idle",
     "网络空闲",
     {{"接收和发送都低于"},
      {{}, "te4", 100, &ConditionInput::kbps, &condition_kbps},
      {"KB/s，持续"},
      {{}, "te5", 60, &ConditionInput::minutes, &condition_minutes},
      {"分钟"}},
     "每秒收发的数据都低于此值，满这么久时执行"},
    {"user_away",
     "无人使用",
     {{"没有键盘和鼠标输入，持续"},
      {{}, "te6", 60, &ConditionInput::minutes, &condition_minutes},
      {"分钟"}},
     "用户离开电脑满这么久时执行"},
};

static_assert(std::size(page_rows) == ConditionPage::condition_count);

// The page's geometry in one place: rows of `pitch` pixels under the
// heading, the radio buttons at x 150, each condition's line right of them,
// its hint under the line.
constexpr int first_row_y = 45;
constexpr int pitch = 85;
constexpr int line_x = 320;

// By the rule the runner watches the program by, so that a script counts.
bool any_process_named(const std::string& image_name) {
    const auto running = programs_running({image_name});
    return running && running->at(0);
}

}  // namespace

ConditionPage::ProgramRuns ConditionPage::program_runs = any_process_named;

ConditionPage::ConditionPage(QWidget* parent) : TriggerPage(parent) {
    int labels = 0;
    auto label = [&](const QString& text, const QRect& geometry) {
        auto* made = BaseQt::make<QLabel>(this, "la" + QString::number(++labels));
        made->setGeometry(geometry);
        made->setText(text);
        return made;
    };
    label("条件满足时执行一次，之后任务即完成。", {150, 5, 800, 30});

    for (int k = 0; k < condition_count; ++k) {
        const Row& row = page_rows[k];
        const int y = first_row_y + pitch * k;
        auto* choice = rows[k] = BaseQt::make<QRadioButton>(this, "ra" + QString::number(k + 1));
        choice->setGeometry(150, y, 160, 40);
        choice->setText(row.title);
        // The texts between the fields take the room the font needs, so no
        // field covers a word at any size of font.
        int x = line_x;
        for (const Part& part : row.parts) {
            if (!part.field) {
                const int width = fontMetrics().horizontalAdvance(part.text) + 8;
                label(part.text, {x, y, width, 40});
                x += width;
                continue;
            }
            auto* edit = BaseQt::make<QLineEdit>(this, part.field);
            edit->setGeometry(x, y, part.width, 40);
            if (part.number) {
                edit->setValidator(new QIntValidator(static_cast<int>(part.number->low),
                                                     static_cast<int>(part.number->high), edit));
            } else {
                edit->setPlaceholderText("如 ffmpeg.exe");
                edit->setMaxLength(260);
            }
            x += part.width + 8;
        }
        label(row.hint, {line_x, y + 40, 650, 28})->setStyleSheet("color: #555555;");
        connect(choice, &QRadioButton::toggled, this, [this, k](bool on) {
            if (on) choose(k);
        });
    }
    rows[0]->setChecked(true);
    choose(0);
}

void ConditionPage::choose(int row) {
    for (int k = 0; k < condition_count; ++k)
        for (const Part& part : page_rows[k].parts)
            if (part.field) BaseQt::child(this, part.field)->setEnabled(k == row);
}

ConditionInput ConditionPage::input() const {
    ConditionInput read;
    for (int k = 0; k < condition_count; ++k) {
        if (!rows[k]->isChecked()) continue;
        read.condition = page_rows[k].key;
        for (const Part& part : page_rows[k].parts)
            if (part.field)
                read.*part.fills =
                    BaseQt::child_as<QLineEdit>(this, part.field)->text().toStdString();
    }
    return read;
}

Result<Json> ConditionPage::parameters(std::time_t) const { return condition_check(input()); }

std::optional<QString> ConditionPage::note_at_add(const Json& trigger_params) {
    if (!trigger_params.is_object() || trigger_params.value("trigger", "") != "condition" ||
        trigger_params.value("condition", "") != "program_ended")
        return std::nullopt;
    const std::string program = trigger_params.value("program", "");
    if (program.empty() || program_runs(program)) return std::nullopt;
    return QString("现在没有 %1 在运行：任务要等它运行起来，再全部结束满 10 秒后才会执行。")
        .arg(QString::fromStdString(program));
}

}  // namespace morvane
