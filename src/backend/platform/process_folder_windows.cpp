#include <windows.h>

#include <string>

#include "backend/platform/image_name_windows.h"
#include "backend/platform/platform.h"
#include "core/windows_text.h"

namespace morvane::platform {

std::optional<std::string> process_folder(ProcessId pid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return std::nullopt;
    std::wstring path(32768, L'\0');
    DWORD length = static_cast<DWORD>(path.size());
    const BOOL read = QueryFullProcessImageNameW(process, 0, path.data(), &length);
    CloseHandle(process);
    if (!read) return std::nullopt;
    path.resize(length);
    const std::wstring name = file_name_part(path);
    path.resize(path.size() - name.size());
    while (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    return windows_text::utf8(path);
}

}  // namespace morvane::platform
