#pragma once

#include <optional>
#include <string>

#include "backend/platform/platform.h"

// Starting the runner at logon, so that repeating tasks go on after a
// restart. There is one registration per user: one runner serves the
// machine, so registering a folder's runner replaces any other.
//
// Windows: the value "Morvane" under
// HKCU\Software\Microsoft\Windows\CurrentVersion\Run, holding
// "<folder>\drennet.exe" --at-logon. Linux: the desktop entry morvane.desktop
// in the XDG autostart folder ($XDG_CONFIG_HOME/autostart, by default
// ~/.config/autostart), whose Exec names the runner's full path and
// --at-logon and whose Path is the folder.
namespace morvane::platform {

// The option that the registration starts the runner with.
inline const std::string at_logon_option = "--at-logon";

// Registers the runner in `folder` (UTF-8, absolute; empty: the working
// folder) when `wanted`, or removes the registration otherwise; removing when
// there is none is no error. A folder whose name the registration cannot
// hold is not registered, and the status says why.
Status set_start_at_logon(bool wanted, const std::string& folder = {});

// Whether the user turned the registration off in the desktop's startup
// settings (Linux: the entry holds Hidden=true or
// X-GNOME-Autostart-enabled=false), a choice every Save keeps. Windows keeps
// that choice apart, under StartupApproved, where Save never writes; there
// this is always false.
bool start_at_logon_turned_off();

// The registered command line as stored (the Run value; the desktop entry's
// Exec), or std::nullopt when nothing is registered.
std::optional<std::string> start_at_logon_entry();

// Makes the registered folder the working folder when it holds this
// program (itself or as a link to it), or else the working folder when it
// does, or else the folder of this program's own file: a logon starts the
// runner from wherever the session starts, and a folder's runner may be a
// link to a shared install.
Status enter_own_folder();

}  // namespace morvane::platform
