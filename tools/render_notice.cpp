// Renders the warning window before an action, 42 seconds before a shutdown,
// to a PNG file, so it can be looked at without a display.
#include <QApplication>
#include <QPixmap>
#include <cstdio>

#include "core/date_time.h"
#include "notice/notice_window.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: render_notice OUT.png\n");
        return 2;
    }
    const std::time_t moment = morvane::to_epoch({2026, 12, 24, 23, 30, 0});
    morvane::NoticeWindow window({moment, {{"关机->倒计时", "关机"}}},
                                 [moment] { return static_cast<qint64>(moment - 42) * 1000; });
    window.show();
    QApplication::processEvents();
    if (!window.grab().save(argv[1])) {
        std::fprintf(stderr, "render_notice: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
