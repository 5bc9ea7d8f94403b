#pragma once

// Text across the Windows API, which speaks UTF-16, while the rest of the
// programs speak UTF-8. Built only for Windows.
#include <windows.h>

#include <string>
#include <system_error>

namespace morvane::windows_text {

std::wstring wide(const std::string& text);
std::string utf8(const std::wstring& text);

// The system's own text for an error, in the user's language, as UTF-8 on one
// line. The C++ library's messages come through the ANSI code page, which on
// a Chinese system is not UTF-8.
std::string reason(DWORD error);

// An error code's text: reason()'s for the system's codes, which is what the
// standard library's file functions give on Windows.
std::string reason(const std::error_code& error);

// A category whose messages are reason()'s, for std::system_error.
const std::error_category& category();

}  // namespace morvane::windows_text
