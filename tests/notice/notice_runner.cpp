// A runner as far as its warning goes: shows one, through make_notices() as
// the runner does, and waits to be ended from outside. The notice test runs
// it as a program of its own, since a forked copy of the threaded test
// program may not start a thread or take a lock before it execs.
#include <unistd.h>

#include <ctime>

#include "backend/runner/notice.h"

int main() {
    auto notices = morvane::make_notices();
    const morvane::NoticeRequest request{std::time(nullptr) + 120, {{"关机->倒计时", "关机"}}};
    auto shown = notices->show(request, [](const morvane::NoticeOutcome&) {});
    for (;;) pause();
}
