// The warning window the runner starts before an action (the protocol in
// backend/protocol/notice_protocol.h): the request comes on standard input, the
// user's answer goes to standard output.
#include <QApplication>
#include <QEvent>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "backend/protocol/notice_protocol.h"
#include "common/no_opengl.h"
#include "notice/notice_window.h"

namespace {

// Far more than any request the runner writes; a line without an end within
// it is no request.
constexpr size_t most_request = 64 * 1024 * 1024;

// The first line of standard input, without its end; none when input ends
// first.
std::optional<std::string> request_line() {
    std::string line;
    for (int c; (c = std::fgetc(stdin)) != EOF;) {
        if (c == '\n') return line;
        if (line.size() == most_request) return std::nullopt;
        line += static_cast<char>(c);
    }
    return std::nullopt;
}

// Says once that the window is on the screen, at its first paint: a program
// stuck on a display that does not answer never gets there, and the runner
// then reports the warning as not shown.
class FirstPaint : public QObject {
  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            std::printf("%s\n", morvane::notice_shown_word);
            std::fflush(stdout);
            watched->removeEventFilter(this);
        }
        return false;
    }
};

}  // namespace

int main(int argc, char* argv[]) {
    morvane::leave_opengl_unloaded();
    QApplication app(argc, argv);
    // Qt has taken out the options that are its own; the runner gives none
    // of ours, and no text of a task ever comes this way.
    const bool no_arguments = QCoreApplication::arguments().size() == 1;
    const auto line = no_arguments ? request_line() : std::nullopt;
    const auto request = line ? morvane::parse_notice_request(*line) : std::nullopt;
    if (!request) {
        std::fprintf(stderr,
                     "usage: drennet-notice, with one line on standard input: MOMENT ACTION NAME "
                     "[ACTION NAME ...]\n");
        return 2;
    }
    morvane::NoticeWindow window(*request);
    // A notice that comes too late has nothing to say: the action runs now.
    if (window.seconds_left() == 0) return 0;
    // Tasks whose warning comes meanwhile join this one, each moment on a
    // line of its own. The runner holds the other end of standard input
    // open: when it ends, however that comes about, the warning has no one
    // left to answer.
    std::thread([&window] {
        while (const auto line = request_line()) {
            if (auto added = morvane::parse_notice_addition(*line))
                QMetaObject::invokeMethod(
                    &window, [&window, added = *added] { window.add(added); },
                    Qt::QueuedConnection);
        }
        std::_Exit(0);
    }).detach();
    // The answer says how many requests the user saw listed: one that came
    // in as they answered is warned of anew.
    QObject::connect(&window, &morvane::NoticeWindow::answered,
                     [&window](morvane::NoticeAnswer answer) {
                         std::fputs(morvane::answer_line(answer, window.parts()).c_str(), stdout);
                         std::fflush(stdout);
                         QCoreApplication::exit(0);
                     });
    QObject::connect(&window, &morvane::NoticeWindow::moment_reached,
                     [] { QCoreApplication::exit(0); });
    FirstPaint first_paint;
    window.installEventFilter(&first_paint);
    window.show();
    return app.exec();
}
