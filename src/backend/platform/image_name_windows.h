#pragma once

// A runner's name on Windows: its own program file, and the rule Windows
// compares image names by, for the runner, which ends earlier runners, the
// editor, which shows whether one runs, and the logon start.
#include <string>

namespace morvane::platform {

// This program's own file, in full; empty when the system cannot say.
std::wstring own_program_path();

// The file name of a path.
std::wstring file_name_part(const std::wstring& path);

// Whether two image names are one, as Windows compares them: without regard
// to case, and with ".exe" understood when it is left out (a runner started
// as `drennet`).
bool same_image_name(const std::wstring& a, const std::wstring& b);

}  // namespace morvane::platform
