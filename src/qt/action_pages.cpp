#include "qt/action_pages.h"

#include <QFileInfo>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include "core/action_params.h"
#include "qt/base_qt.h"
#include "script/messages.h"

namespace morvane {
namespace {

struct Choice {
    const char* action;
    const char* title;
    const char* what;
};

const Choice choices[] = {
    {"lock", "锁定", "到时锁定电脑：程序照常运行，解锁后照旧；不提前提醒"},
    {"sign_out", "注销", "到时强制注销：所有程序被关闭，未保存的工作将会丢失；提前 60 秒提醒"},
    {"screen_off", "关闭显示器", "到时关闭显示器：程序照常运行，动一下鼠标即亮；不提前提醒"},
    {"run", "运行程序", "到时启动程序，不等它结束；启动和退出码写入 drennet.status；不提前提醒"},
};

static_assert(std::size(choices) == CustomActionPage::choice_count);

// The fields of 运行程序: name, label, placeholder.
struct Field {
    const char* name;
    const char* label;
    const char* hint;
};

const Field program_fields[] = {
    {"te1", "程序", "完整路径，如 C:\\Tools\\backup.cmd"},
    {"te2", "参数", "如 /full \"D:\\My Files\""},
    {"te3", "工作文件夹", "留空：程序所在的文件夹"},
};

Result<Json> checked(const char* tab, const Json& made) {
    const Result<ActionParameters> read = read_action(tab, made);
    if (!read) return failure(chinese_reason(read.failed()));
    return action_json(*read);
}

QLineEdit* field_row(QWidget* page, const Field& field, int y, int* labels) {
    auto* label = BaseQt::make<QLabel>(page, "la" + QString::number(++*labels));
    label->setGeometry(150, y, 160, 40);
    label->setText(field.label);
    auto* edit = BaseQt::make<QLineEdit>(page, field.name);
    edit->setGeometry(320, y, 600, 40);
    edit->setPlaceholderText(field.hint);
    return edit;
}

}  // namespace

std::function<bool(const std::string&)> CustomActionPage::program_exists =
    [](const std::string& path) { return QFileInfo(QString::fromStdString(path)).isFile(); };

CustomActionPage::CustomActionPage(QWidget* parent) : TriggerPage(parent) {
    int labels = 0;
    auto* what = BaseQt::make<QLabel>(this, "la" + QString::number(++labels));
    what->setGeometry(20, 5, 960, 30);
    for (int k = 0; k < choice_count; ++k) {
        auto* choice = rows[k] = BaseQt::make<QRadioButton>(this, "ra" + QString::number(k + 1));
        choice->setGeometry(20 + 200 * k, 40, 190, 40);
        choice->setText(choices[k].title);
        connect(choice, &QRadioButton::toggled, this, [this, k](bool on) {
            if (on) choose(k);
        });
    }
    int y = 90;
    for (const Field& field : program_fields) {
        field_row(this, field, y, &labels);
        y += 50;
    }
    rows[0]->setChecked(true);
    choose(0);
}

void CustomActionPage::choose(int row) {
    BaseQt::child_as<QLabel>(this, "la1")->setText(choices[row].what);
    for (const Field& field : program_fields)
        BaseQt::child(this, field.name)->setEnabled(row == choice_count - 1);
}

Result<Json> CustomActionPage::parameters(std::time_t) const {
    const auto text = [this](const char* name) {
        return BaseQt::child_as<QLineEdit>(this, name)->text().trimmed().toStdString();
    };
    for (int k = 0; k < choice_count; ++k) {
        if (!rows[k]->isChecked()) continue;
        Json made = {{"action", choices[k].action}};
        if (k < choice_count - 1) return checked(custom_tab, made);
        made["program"] = text("te1");
        made["arguments"] = BaseQt::child_as<QLineEdit>(this, "te2")->text().toStdString();
        made["folder"] = text("te3");
        Result<Json> read = checked(custom_tab, made);
        if (read && !program_exists(text("te1"))) return failure("程序不存在：" + text("te1"));
        return read;
    }
    return failure("请选择一个动作");
}

WakePage::WakePage(QWidget* parent) : TriggerPage(parent) {
    int labels = 0;
    auto* what = BaseQt::make<QLabel>(this, "la" + QString::number(++labels));
    what->setGeometry(20, 5, 960, 30);
    what->setText("网络唤醒：到时向网络发送唤醒包，唤醒另一台电脑；本机不受影响，不提前提醒");
    const Field fields[] = {
        {"te1", "MAC 地址", "如 AA:BB:CC:DD:EE:FF"},
        {"te2", "发送到", "广播地址或主机名"},
        {"te3", "端口", "1-65535"},
    };
    int y = 45;
    for (const Field& field : fields) {
        field_row(this, field, y, &labels);
        y += 50;
    }
    BaseQt::child_as<QLineEdit>(this, "te2")->setText("255.255.255.255");
    auto* port = BaseQt::child_as<QLineEdit>(this, "te3");
    port->setText("9");
    port->setValidator(new QIntValidator(1, 65535, port));
}

Result<Json> WakePage::parameters(std::time_t) const {
    const auto text = [this](const char* name) {
        return BaseQt::child_as<QLineEdit>(this, name)->text().trimmed().toStdString();
    };
    const std::string port = text("te3");
    Json made = {{"action", "wake"}, {"mac", text("te1")}, {"address", text("te2")}};
    // Digits are the number they spell; anything else is refused as it reads.
    const bool digits = !port.empty() && port.size() <= 6 &&
                        port.find_first_not_of("0123456789") == std::string::npos;
    made["port"] = digits ? Json(std::stoi(port)) : Json(port);
    return checked(network_tab, made);
}

}  // namespace morvane
