// Renders the editor's main window, as it opens in the current folder, to a
// PNG file, so the window can be looked at without a display.
#include <QApplication>
#include <QPixmap>
#include <cstdio>

#include "main_window.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: render_window OUT.png\n");
        return 2;
    }
    // The offscreen platform's one screen is 800 by 600; the picture shows the
    // window as a tall screen shows it, whole.
    morvane::MainWindow::screen_space = [](const QWidget*) { return QRect(0, 0, 4096, 4096); };
    morvane::MainWindow window;
    window.show();
    QApplication::processEvents();
    if (!window.grab().save(argv[1])) {
        std::fprintf(stderr, "render_window: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
