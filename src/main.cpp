#include <QApplication>
#include <QIcon>

#include "main_window.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    app.setWindowIcon(QIcon(":/morvane.png"));
    morvane::MainWindow window;
    window.show();
    return app.exec();
}
