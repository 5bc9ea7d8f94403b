#include <QApplication>
#include <QIcon>

#include "common/no_opengl.h"
#include "main_window.h"
#include "qt/qt_chinese.h"

int main(int argc, char* argv[]) {
    // At 125% or 150% the fixed geometry is scaled by the very factor, not
    // rounded to 100% or 200%, so it keeps its proportions; the window then
    // fits the smaller logical screen.
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    morvane::leave_opengl_unloaded();
    QApplication app(argc, argv);
    morvane::load_qt_chinese(app);
    app.setWindowIcon(QIcon(":/morvane.png"));
    morvane::MainWindow window;
    window.show();
    return app.exec();
}
