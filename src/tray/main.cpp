// The runner's icon in the notification area (the protocol in
// backend/protocol/tray_protocol.h): what comes next arrives on standard input, the
// menu's answers go to standard output.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <cstdio>
#include <string>
#include <thread>

#include "common/no_opengl.h"
#include "tray/tray_icon.h"

namespace {

// The editor beside this program, started in the runner's folder, which is
// this program's working folder.
void open_editor() {
    const QDir here(QCoreApplication::applicationDirPath());
    for (const QString& name : {QStringLiteral("main.exe"), QStringLiteral("main")}) {
        const QString editor = here.filePath(name);
        if (QFileInfo(editor).isExecutable() || QFileInfo::exists(editor)) {
            QProcess::startDetached(editor, {}, QDir::currentPath());
            return;
        }
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    morvane::leave_opengl_unloaded();
    QApplication app(argc, argv);
    // A menu closed leaves no window, and that must not end the program.
    app.setQuitOnLastWindowClosed(false);
    morvane::TrayIcon tray;
    QObject::connect(&tray, &morvane::TrayIcon::answered, [](morvane::TrayAnswer answer) {
        std::printf("%s\n", morvane::tray_answer_word(answer));
        std::fflush(stdout);
    });
    QObject::connect(&tray, &morvane::TrayIcon::open_asked, open_editor);
    QObject::connect(&tray, &morvane::TrayIcon::nothing_waits, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    // The runner holds the other end of standard input open: when it ends,
    // however that comes about, the icon goes (removed by Qt as it quits).
    std::thread([&tray] {
        std::string line;
        for (int c; (c = std::fgetc(stdin)) != EOF;) {
            if (c != '\n') {
                if (line.size() < 64 * 1024) line += static_cast<char>(c);
                continue;
            }
            QMetaObject::invokeMethod(
                &tray, [&tray, line] { tray.tell(line); }, Qt::QueuedConnection);
            line.clear();
        }
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    }).detach();
    tray.icon().show();
    return app.exec();
}
