#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "backend/platform/platform.h"

// The actions on the session, the started programs and the datagrams sent
// on the network, as this system carries them out.
namespace morvane::platform {

// Locks the session (LockWorkStation; `loginctl lock-session`).
Status lock_session();

// Signs the user out by force (ExitWindowsEx; `loginctl terminate-session`
// of this session).
Status sign_out();

// Turns the display off (SC_MONITORPOWER 2 to every top-level window;
// `xset dpms force off`).
Status screen_off();

// Starts `program` (a full path) with `arguments`, a Windows command line,
// in `folder` (empty: the program's own), never through a command shell, and
// does not wait for it. ok() when it started: its process ID goes to
// `started`; when it ends, `ended` is called, on a thread of its own, with its
// exit code.
Status start_program(const std::string& program, const std::string& arguments,
                     const std::string& folder, ProcessId& started,
                     std::function<void(long long code)> ended);

// Sends `bytes` as one UDP datagram to address:port (a name is looked up),
// broadcasts allowed, `times` times, `apart` between them.
Status send_datagram(const std::string& address, int port, const std::vector<unsigned char>& bytes,
                     int times, std::chrono::milliseconds apart);

}  // namespace morvane::platform
