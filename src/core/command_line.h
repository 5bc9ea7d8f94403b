#pragma once

#include <string>
#include <vector>

namespace morvane {

// The arguments of a Windows command line (what follows the program's name),
// split as the C runtime splits them for argv: white space separates
// arguments outside double quotes; 2n backslashes before a quote are n
// backslashes and the quote opens or closes a quoted part, 2n+1 are n and a
// literal quote; other backslashes are themselves; "" inside a quoted part
// is a literal quote. On Linux a 运行程序 task's arguments are split this
// way, so that one record means the same program call on both systems.
std::vector<std::string> split_command_line(const std::string& line);

}  // namespace morvane
