#include <cstdio>
#include <string>

#include "backend/platform/autostart.h"
#include "backend/platform/platform.h"
#include "backend/runner/get_job.h"

// The runner takes one option, the one its logon registration gives. Any
// other argument is a mistake, refused before anything is read or ended, so
// that the running runner and its schedule stay as they are.
int main(int argc, char** argv) {
    const bool at_logon = argc == 2 && argv[1] == morvane::platform::at_logon_option;
    if (argc > 2 || (argc == 2 && !at_logon)) {
        std::fputs(("usage: drennet [" + morvane::platform::at_logon_option + "]\n").c_str(),
                   stderr);
        return 2;
    }
    return morvane::run_runner(at_logon);
}
