// drennet-awake WHY: takes logind's `idle` inhibitor over the system bus
// (DBUS_SYSTEM_BUS_ADDRESS when set), says "held" on its standard output, or
// why not, and holds the inhibitor until its standard input ends: the runner
// closes it to release the hold, and the system closes it when the runner
// ends, however that comes about.
#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// A slow or absent logind costs the runner this much at most.
constexpr unsigned long long call_limit_usec = 5'000'000;

int say(const char* line, int code) {
    std::printf("%s\n", line);
    std::fflush(stdout);
    return code;
}

int said_failure(const char* what, const sd_bus_error& error, int code) {
    std::printf("%s：%s\n", what, error.message ? error.message : std::strerror(-code));
    std::fflush(stdout);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const char* why = argc > 1 ? argv[1] : "Morvane";
    sd_bus* bus = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int r = sd_bus_open_system(&bus);
    if (r < 0) return said_failure("没有系统总线", error, r);
    sd_bus_message* reply = nullptr;
    sd_bus_message* call = nullptr;
    r = sd_bus_message_new_method_call(bus, &call, "org.freedesktop.login1",
                                       "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                       "Inhibit");
    if (r >= 0) r = sd_bus_message_append(call, "ssss", "idle", "Morvane", why, "block");
    if (r >= 0) r = sd_bus_call(bus, call, call_limit_usec, &error, &reply);
    sd_bus_message_unref(call);
    if (r < 0) return said_failure("logind 不可用", error, r);
    int held = -1;
    r = sd_bus_message_read(reply, "h", &held);
    // The reply owns its descriptor: this copy outlives it.
    if (r >= 0) held = fcntl(held, F_DUPFD_CLOEXEC, 3);
    sd_bus_message_unref(reply);
    sd_bus_flush_close_unref(bus);
    if (r < 0 || held < 0) return say("logind 的应答中没有描述符", 1);
    say("held", 0);
    char buffer[64];
    for (;;) {
        const ssize_t n = read(0, buffer, sizeof buffer);
        if (n == 0 || (n < 0 && errno != EINTR)) break;
    }
    close(held);
    return 0;
}
