// Renders the editor's main window, as it opens in the current folder, to a
// PNG file, so the window can be looked at without a display.
#include <QApplication>
#include <QPixmap>
#include <QStringList>
#include <cstdio>

#include "main_window.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    static QSize screen(4096, 4096);
    if (argc == 3) {
        const QStringList size = QString(argv[2]).split('x');
        if (size.size() == 2) screen = QSize(size[0].toInt(), size[1].toInt());
    }
    if ((argc != 2 && argc != 3) || screen.isEmpty()) {
        std::fprintf(stderr, "usage: render_window OUT.png [WIDTHxHEIGHT]\n");
        return 2;
    }
    // The offscreen platform's one screen is 800 by 600; the picture shows the
    // window as a screen of the given work area shows it, by default a tall
    // one that holds it whole.
    morvane::MainWindow::screen_space = [](const QWidget*) { return QRect(QPoint(0, 0), screen); };
    morvane::MainWindow window;
    window.show();
    QApplication::processEvents();
    if (!window.grab().save(argv[1])) {
        std::fprintf(stderr, "render_window: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
