#pragma once

#include <optional>
#include <string>
#include <vector>

namespace morvane {

// Which of `programs` run as this user now, found by one look at the
// process list for all of them, however many there are; none when the list
// cannot be read. A process counts by its program file's name (on Windows
// compared as Windows compares image names). On Linux also by its command
// line, so that a script counts by its own name: the file name of its first
// argument (a program started through a link, `python3`), and when the
// program is an interpreter (sh, bash, python3.11, ...), of the first
// argument after it that is no option (`sh myscript.sh`, or `./myscript.sh`
// started through its `#!` line). A process that has ended but is not yet
// reaped (a zombie) runs nothing.
std::optional<std::vector<bool>> programs_running(const std::vector<std::string>& programs);

}  // namespace morvane
