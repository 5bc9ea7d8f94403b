// drennet-idle: how long the X display named by DISPLAY has had no keyboard
// or mouse input, for the runner's 无人使用 condition. It connects once and
// answers each line on its standard input with one line: the idle time in
// milliseconds, or a line of words when the display cannot say, after which
// it ends. It ends too when its input ends (the runner closed it or ended).
//
// The runner, one static file, cannot load the X libraries itself (a static
// program's dlopen needs the very C library it was built with, and follows
// LD_LIBRARY_PATH), and a reply from the X server can take forever (a
// stopped server, a socket another user listens on). So the reading is a
// program of its own, linked against the system's libxcb in the ordinary
// way, which the runner ends when it does not answer in time. xcb rather
// than Xlib: Xlib's error handler ends the program when the server goes
// away, while xcb hands every error back as a value.
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The runner's end of the pipe may be non-blocking: a full pipe is waited
// on, not taken for an end.
bool say(const std::string& line) {
    const std::string text = line + "\n";
    size_t written = 0;
    while (written < text.size()) {
        ssize_t n = write(STDOUT_FILENO, text.data() + written, text.size() - written);
        if (n > 0) {
            written += static_cast<size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            pollfd out{STDOUT_FILENO, POLLOUT, 0};
            poll(&out, 1, -1);
        } else if (n < 0 && errno != EINTR) {
            return false;
        }
    }
    return true;
}

xcb_window_t root_of(xcb_connection_t* connection, int screen_number) {
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; screens.rem > 0; ++i, xcb_screen_next(&screens))
        if (i == screen_number) return screens.data->root;
    return XCB_WINDOW_NONE;
}

}  // namespace

int main() {
    // A reply that never comes must not keep this program after the runner:
    // it ends with the runner, even while waiting on the server.
    const pid_t runner = getppid();
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != runner) return 1;

    int screen_number = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screen_number);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        say("no display");
        return 1;
    }
    const xcb_query_extension_reply_t* extension =
        xcb_get_extension_data(connection, &xcb_screensaver_id);
    const xcb_window_t root = root_of(connection, screen_number);
    if (!extension || !extension->present || root == XCB_WINDOW_NONE) {
        xcb_disconnect(connection);
        say("no screen-saver extension");
        return 1;
    }
    int code = 0;
    char* request = nullptr;
    size_t size = 0;
    while (getline(&request, &size, stdin) > 0) {
        xcb_generic_error_t* error = nullptr;
        xcb_screensaver_query_info_reply_t* info = xcb_screensaver_query_info_reply(
            connection, xcb_screensaver_query_info(connection, root), &error);
        if (!info) {
            std::free(error);
            say("no reading");
            code = 1;
            break;
        }
        const bool told = say(std::to_string(info->ms_since_user_input));
        std::free(info);
        if (!told) break;
    }
    std::free(request);
    xcb_disconnect(connection);
    return code;
}
