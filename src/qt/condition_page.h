#pragma once

#include <QString>
#include <QWidget>
#include <ctime>
#include <optional>
#include <string>

#include "core/result.h"
#include "core/task_file.h"
#include "qt/trigger_page.h"
#include "script/condition_check.h"

class QLineEdit;
class QRadioButton;

namespace morvane {

// The trigger tabs' page `ta3` ("自定义"): one condition of four, each a
// radio button (`ra1` to `ra4`) with its fields, which are open only while
// their condition is chosen. `te1` program name; `te2` percent and `te3`
// minutes of CPU 空闲; `te4` KB/s and `te5` minutes of 网络空闲; `te6`
// minutes of 无人使用. A condition task fires once, when its condition is
// first met.
class ConditionPage : public TriggerPage {
  public:
    explicit ConditionPage(QWidget* parent = nullptr);

    // What the trigger table's check reads: the chosen condition and its
    // fields' texts.
    ConditionInput input() const;
    // The condition parameters, or the message the user is shown. Nothing
    // of a condition depends on the time.
    Result<Json> parameters(std::time_t now) const override;

    // Whether a process of this image name runs now, as the runner tells a
    // program it has seen. Tests put their own lookup in its place.
    using ProgramRuns = bool (*)(const std::string& image_name);
    static ProgramRuns program_runs;

    // What Add tells the user of a condition task it added, if anything: a
    // program that is not running now must first be seen before its end
    // counts.
    static std::optional<QString> note_at_add(const Json& trigger_params);

    static constexpr int condition_count = 4;

  private:
    void choose(int row);

    QRadioButton* rows[condition_count] = {};
};

}  // namespace morvane
