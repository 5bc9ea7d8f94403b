#pragma once

#include <signal.h>
#include <spawn.h>

// What the Linux stand-in starts its processes with.
namespace morvane::platform {

// One of posix_spawn's set-ups, undone when it goes.
template <typename Setup, int (*init)(Setup*), int (*destroy)(Setup*)>
class SpawnSetup {
  public:
    SpawnSetup() { init(&setup_); }
    ~SpawnSetup() { destroy(&setup_); }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    Setup* get() { return &setup_; }

  private:
    Setup setup_;
};

using SpawnAttributes =
    SpawnSetup<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;
using SpawnActions = SpawnSetup<posix_spawn_file_actions_t, posix_spawn_file_actions_init,
                                posix_spawn_file_actions_destroy>;

// The runner's own blocked and ignored signals are not the program's: it
// starts with none blocked and each at its default. `flags` adds to what
// that sets.
inline void reset_signals(posix_spawnattr_t* attributes, short flags = 0) {
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(attributes, &signals);
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(attributes, &signals);
    posix_spawnattr_setflags(attributes, flags | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

}  // namespace morvane::platform
