// The warning window the runner starts before an action (the protocol in
// backend/notice_protocol.h): the user's answer goes to standard output.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "backend/notice_protocol.h"
#include "common/no_opengl.h"
#include "notice/notice_window.h"

int main(int argc, char* argv[]) {
    morvane::leave_opengl_unloaded();
    QApplication app(argc, argv);
    std::vector<std::string> arguments;
    // The arguments are ASCII; Qt has taken out the options that are its own.
    for (const QString& argument : QCoreApplication::arguments().mid(1))
        arguments.push_back(argument.toStdString());
    auto request = morvane::parse_notice_arguments(arguments);
    if (!request) {
        std::fprintf(stderr, "usage: drennet-notice MOMENT ACTION NAME [ACTION NAME ...]\n");
        return 2;
    }
    morvane::NoticeWindow window(*request);
    // A notice that comes too late has nothing to say: the action runs now.
    if (window.seconds_left() == 0) return 0;
    // The runner holds the other end of standard input open: when it ends,
    // however that comes about, the warning has no one left to answer.
    std::thread([] {
        while (std::fgetc(stdin) != EOF) {
        }
        std::_Exit(0);
    }).detach();
    QObject::connect(&window, &morvane::NoticeWindow::answered, [](morvane::NoticeAnswer answer) {
        std::printf("%s\n", morvane::answer_word(answer));
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });
    QObject::connect(&window, &morvane::NoticeWindow::moment_reached,
                     [] { QCoreApplication::exit(0); });
    window.show();
    return app.exec();
}
