#include <QApplication>

#include "main_window.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    morvane::MainWindow window;
    window.show();
    return app.exec();
}
