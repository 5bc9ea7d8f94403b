#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "backend/platform/platform.h"
#include "backend/platform/proc_posix.h"

namespace morvane::platform {

std::optional<CpuTimes> cpu_times() { return proc::cpu_times_in(proc::read_text("/proc/stat")); }

std::optional<NetworkBytes> network_bytes() {
    return proc::network_bytes_in(proc::read_text("/proc/net/dev"));
}

namespace {

// The X screen-saver extension's idle time, which the X server keeps for
// its own screen saver: the time since the last keyboard or mouse event of
// the display the runner was started on (the editor hands on DISPLAY). It is
// chosen over logind's IdleHint because that hint is set only by desktops
// that take part (many do not, and a bare X session never does), says only
// idle or not with the moment it changed, and needs a D-Bus client in the
// runner. Wayland sessions answer through XWayland, which sees only input to
// X programs.
//
// The X server is a peer that may vanish, stop answering, or be another
// user's listener on the display's socket that never answers: the reading is
// made by drennet-idle, a program of the runner's beside it, which the
// runner ends when it has not answered within input_idle_limit. A process,
// not a thread: a thread stuck in xcb_connect or a reply cannot be ended,
// only left behind, each one holding a connection. The runner itself loads
// no library: it is one static file, whose dlopen would need the very C
// library it was built with and would search LD_LIBRARY_PATH. The reader is
// started with an environment of only what finds and opens the display, so
// no LD_LIBRARY_PATH or LD_PRELOAD of the runner's reaches its loader, which
// then takes libxcb from the system's folders alone.
//
// It stays running between readings, one connection for the runner's life:
// a process and a connection every sample would cost over a hundred times
// as much (bench/idle_reader.sh), and an X server whose only client leaves
// resets itself, idle time and all. After any failure it is ended and the
// next reading starts a new one.
class IdleReader {
  public:
    std::optional<std::chrono::milliseconds> read() {
        // The limit holds for a caller that waits for another's reading too.
        const auto deadline = std::chrono::steady_clock::now() + input_idle_limit;
        std::unique_lock<std::timed_mutex> lock(mutex_, deadline);
        if (!lock.owns_lock()) return std::nullopt;
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) {
            reader_.reset();
            return std::nullopt;
        }
        if (reader_ && display != display_) reader_.reset();
        // A reader found ended before it was asked (it ends with the thread
        // that started it) is started again once.
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (!reader_ && !start(display)) return std::nullopt;
            if (!reader_->send("\n").ok()) {
                reader_.reset();
                continue;
            }
            const std::optional<std::string> line = reader_->read_line(deadline);
            if (const auto idle = milliseconds_in(line)) return idle;
            // Ended, and waited for, by its destructor.
            reader_.reset();
            return std::nullopt;
        }
        return std::nullopt;
    }

  private:
    bool start(const std::string& display) {
        // A reader that another user owns or may change is not run: it
        // would run as this user.
        const std::optional<std::string> program = own_helper_program("drennet-idle");
        if (!program) return false;
        // The display, and where its key is: XAUTHORITY, or else the home
        // folder.
        std::vector<std::string> environment = environment_of({"XAUTHORITY", "HOME"});
        environment.push_back("DISPLAY=" + display);
        reader_ = std::make_unique<PipedProcess>(Command{*program, {}}, environment);
        if (!reader_->status().ok()) {
            reader_.reset();
            return false;
        }
        display_ = display;
        return true;
    }

    // Digits only: anything else is the reader saying why it has none.
    static std::optional<std::chrono::milliseconds> milliseconds_in(
        const std::optional<std::string>& line) {
        if (!line || line->empty() || line->size() > 12) return std::nullopt;
        long long value = 0;
        for (char c : *line) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + (c - '0');
        }
        return std::chrono::milliseconds(value);
    }

    std::timed_mutex mutex_;
    std::unique_ptr<PipedProcess> reader_;
    std::string display_;
};

}  // namespace

std::optional<std::chrono::milliseconds> input_idle() {
    // Kept for the life of the process, as is its reader.
    static IdleReader* const reader = new IdleReader;
    return reader->read();
}

}  // namespace morvane::platform
