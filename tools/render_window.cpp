// Renders the editor's main window, as it opens in the current folder, to a
// PNG file, so the window can be looked at without a display.
//   render_window OUT.png [WIDTHxHEIGHT] [--at "YYYY-MM-DD HH:MM:SS"] [--runner]
//                 [--scroll-end]
// --at stops the window's clock at that local moment; --runner makes the
// runner that drennet.status names run, for this folder, so that the rows
// and the status line show what that file says; --scroll-end shows the last
// rows where they scroll.
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <optional>

#include "backend/runner/clock.h"
#include "backend/runner/runner_status.h"
#include "core/date_time.h"
#include "core/whole_file.h"
#include "main_window.h"

namespace {

// A clock that stands at one moment: the picture does not depend on when it
// is drawn.
class StoppedClock : public morvane::Clock {
  public:
    explicit StoppedClock(std::time_t at) : at(std::chrono::system_clock::from_time_t(at)) {}
    TimePoint now() override { return at; }
    TimePoint boot_time() override { return TimePoint{}; }
    std::chrono::milliseconds time_asleep() override { return {}; }

  private:
    TimePoint at;
};

morvane::platform::ProcessId status_pid = 0;

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    static QSize screen(4096, 4096);
    QStringList args = app.arguments().mid(1);
    std::optional<std::time_t> at;
    bool runner = false;
    bool usable = true;
    if (const int i = args.indexOf("--at"); i >= 0) {
        const auto moment = i + 1 < args.size()
                                ? morvane::parse_date_time(args[i + 1].toStdString())
                                : std::nullopt;
        usable = moment.has_value();
        if (moment) at = morvane::to_epoch(*moment);
        args.erase(args.begin() + i, args.begin() + std::min<int>(i + 2, args.size()));
    }
    if (args.removeAll("--runner")) runner = true;
    const bool scroll_end = args.removeAll("--scroll-end") > 0;
    if (args.size() == 2) {
        const QStringList size = args[1].split('x');
        if (size.size() == 2) screen = QSize(size[0].toInt(), size[1].toInt());
    }
    for (const QString& arg : args) usable = usable && !arg.startsWith("--");
    if (!usable || args.isEmpty() || args.size() > 2 || screen.isEmpty()) {
        std::fprintf(stderr,
                     "usage: render_window OUT.png [WIDTHxHEIGHT] [--at MOMENT] [--runner] "
                     "[--scroll-end]\n");
        return 2;
    }
    // The offscreen platform's one screen is 800 by 600; the picture shows the
    // window as a screen of the given work area shows it, by default a tall
    // one that holds it whole.
    morvane::MainWindow::screen_space = [](const QWidget*) { return QRect(QPoint(0, 0), screen); };
    if (runner) {
        const auto status = morvane::parse_runner_status(
            morvane::read_whole_file(morvane::runner_status_path, morvane::most_status_bytes));
        if (!status) {
            std::fprintf(stderr, "render_window: --runner needs a drennet.status\n");
            return 2;
        }
        status_pid = status->pid;
        morvane::MainWindow::find_runner = [](const std::string&) {
            return std::vector<morvane::RunningProcess>{{status_pid, 0}};
        };
        morvane::MainWindow::runner_folder =
            [](morvane::platform::ProcessId) -> std::optional<std::string> {
            return QDir::currentPath().toStdString();
        };
        morvane::MainWindow::runner_alive = [](morvane::platform::ProcessId) { return true; };
    }
    std::optional<StoppedClock> stopped;
    if (at) stopped.emplace(*at);
    morvane::MainWindow window(nullptr, stopped ? &*stopped : nullptr);
    window.show();
    QApplication::processEvents();
    if (auto* rows = window.findChild<QScrollArea*>(); rows && scroll_end) {
        rows->verticalScrollBar()->setValue(rows->verticalScrollBar()->maximum());
        QApplication::processEvents();
    }
    if (!window.grab().save(args[0])) {
        std::fprintf(stderr, "render_window: cannot write %s\n", qPrintable(args[0]));
        return 1;
    }
    return 0;
}
