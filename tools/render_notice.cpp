// Renders the warning window before an action, 42 seconds before a shutdown,
// to a PNG file, so it can be looked at without a display; with --together,
// a warning that a second task, a restart due 2 s later, has joined.
#include <QApplication>
#include <QPixmap>
#include <cstdio>

#include "core/date_time.h"
#include "notice/notice_window.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const bool together = argc == 3 && QString(argv[1]) == "--together";
    if (argc != 2 && !together) {
        std::fprintf(stderr, "usage: render_notice [--together] OUT.png\n");
        return 2;
    }
    const char* out = argv[argc - 1];
    const std::time_t moment = morvane::to_epoch({2026, 12, 24, 23, 30, 0});
    morvane::NoticeWindow window({moment, {{together ? "CPU 空闲时关机" : "关机->倒计时", "关机"}}},
                                 [moment] { return static_cast<qint64>(moment - 42) * 1000; });
    if (together) window.add({moment + 2, {{"离开时重启", "重启"}}});
    window.show();
    QApplication::processEvents();
    if (!window.grab().save(out)) {
        std::fprintf(stderr, "render_notice: cannot write %s\n", out);
        return 1;
    }
    return 0;
}
