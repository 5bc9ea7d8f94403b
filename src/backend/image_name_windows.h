#pragma once

// Which processes are runners, by the rule Windows compares image names
// with, for the runner, which ends earlier runners, and the editor, which
// shows whether one runs.
#include <string>

namespace morvane::platform {

// The file name of a path.
std::wstring file_name_part(const std::wstring& path);

// Whether two image names are one, as Windows compares them: without regard
// to case, and with ".exe" understood when it is left out (a runner started
// as `drennet`).
bool same_image_name(const std::wstring& a, const std::wstring& b);

}  // namespace morvane::platform
