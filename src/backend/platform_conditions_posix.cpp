#include <dlfcn.h>

#include <mutex>
#include <string>

#include "backend/platform.h"
#include "backend/proc_posix.h"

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
// runner. libX11 and libXss are loaded when first needed rather than
// linked, so that the runner, one static file, starts on a machine without
// X and only this condition goes without an answer there; Wayland sessions
// answer through XWayland, which sees only input to X programs.
struct ScreenSaverInfo {
    unsigned long window;
    int state;
    int kind;
    unsigned long til_or_since;
    unsigned long idle;
    unsigned long event_mask;
};

class XIdle {
  public:
    std::optional<std::chrono::milliseconds> idle() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!display_ && !open()) return std::nullopt;
        if (!query_(display_, root_(display_), info_)) return std::nullopt;
        return std::chrono::milliseconds(info_->idle);
    }

  private:
    // Tried once: a machine without X stays without it.
    bool open() {
        if (tried_) return false;
        tried_ = true;
        void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        void* xss = x11 ? dlopen("libXss.so.1", RTLD_NOW | RTLD_LOCAL) : nullptr;
        if (!xss) return false;
        const auto open_display =
            reinterpret_cast<void* (*)(const char*)>(dlsym(x11, "XOpenDisplay"));
        root_ = reinterpret_cast<unsigned long (*)(void*)>(dlsym(x11, "XDefaultRootWindow"));
        const auto has_extension =
            reinterpret_cast<int (*)(void*, int*, int*)>(dlsym(xss, "XScreenSaverQueryExtension"));
        const auto alloc =
            reinterpret_cast<ScreenSaverInfo* (*)()>(dlsym(xss, "XScreenSaverAllocInfo"));
        query_ = reinterpret_cast<int (*)(void*, unsigned long, ScreenSaverInfo*)>(
            dlsym(xss, "XScreenSaverQueryInfo"));
        if (!open_display || !root_ || !has_extension || !alloc || !query_) return false;
        void* display = open_display(nullptr);
        int event = 0, error = 0;
        if (!display || !has_extension(display, &event, &error)) return false;
        info_ = alloc();
        if (!info_) return false;
        display_ = display;
        return true;
    }

    std::mutex mutex_;
    bool tried_ = false;
    void* display_ = nullptr;
    unsigned long (*root_)(void*) = nullptr;
    int (*query_)(void*, unsigned long, ScreenSaverInfo*) = nullptr;
    ScreenSaverInfo* info_ = nullptr;
};

}  // namespace

std::optional<std::chrono::milliseconds> input_idle() {
    // Kept for the life of the process: the display stays open.
    static XIdle* const x = new XIdle;
    return x->idle();
}

}  // namespace morvane::platform
