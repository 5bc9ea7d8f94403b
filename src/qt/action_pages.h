#pragma once

#include <QWidget>
#include <ctime>
#include <functional>
#include <string>

#include "qt/trigger_page.h"

class QRadioButton;

namespace morvane {

// The action tabs' page `ta6` ("自定义"): one choice of four, each a radio
// button (`ra1` 锁定, `ra2` 注销, `ra3` 关闭显示器, `ra4` 运行程序); the
// program's fields (`te1` its full path, `te2` its arguments, `te3` its
// working folder) are open only while 运行程序 is chosen. `la1` says what
// the chosen action does and whether it is warned.
class CustomActionPage : public TriggerPage {
  public:
    explicit CustomActionPage(QWidget* parent = nullptr);
    // The action's parameters, or the message the user is shown; a program
    // must exist at Add.
    Result<Json> parameters(std::time_t now) const override;

    // Whether a file exists at the path. Tests put their own in its place.
    static std::function<bool(const std::string& path)> program_exists;

    static constexpr int choice_count = 4;

  private:
    void choose(int row);
    QRadioButton* rows[choice_count] = {};
};

// The action tabs' page `ta5` ("局域网"): 网络唤醒, with `te1` the MAC
// address, `te2` the address to send to (255.255.255.255) and `te3` the port
// (9).
class WakePage : public TriggerPage {
  public:
    explicit WakePage(QWidget* parent = nullptr);
    Result<Json> parameters(std::time_t now) const override;
};

}  // namespace morvane
