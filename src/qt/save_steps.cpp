#include "qt/save_steps.h"

#include <QCoreApplication>
#include <QThread>

#include "qt/message_box.h"

namespace morvane {
namespace {

// Waits without taking the user's clicks and keys (a second Save), while
// the window still paints.
void pause_a_moment() {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
    QThread::msleep(20);
}

}  // namespace

SaveSteps window_save_steps(QWidget* window, std::function<std::time_t()> now,
                            std::function<void()> written) {
    SaveSteps steps;
    steps.now = std::move(now);
    steps.ask = [window](const std::string& question) {
        return MessageBox::question(window, "确认保存", QString::fromStdString(question), "保存",
                                    "取消");
    };
    steps.waiting.pause = pause_a_moment;
    steps.written = std::move(written);
    return steps;
}

void show_outcome(QWidget* window, const SaveOutcome& outcome) {
    const QString text = QString::fromStdString(outcome.text);
    switch (outcome.kind) {
        case SaveOutcome::Kind::withdrawn:
            return;
        case SaveOutcome::Kind::failed:
            return MessageBox::critical(window, "错误", text);
        case SaveOutcome::Kind::applied:
            return MessageBox::information(window, "应用", text);
    }
}

}  // namespace morvane
