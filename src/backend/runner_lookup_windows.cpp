#include <windows.h>
// tlhelp32.h builds on the types windows.h declares.
#include <tlhelp32.h>

#include "backend/file_time_windows.h"
#include "backend/image_name_windows.h"
#include "backend/runner_status.h"
#include "core/windows_text.h"

namespace morvane {
namespace {

using windows_text::wide;

std::time_t start_of(DWORD pid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return 0;
    FILETIME created, exited, kernel, user;
    const BOOL ok = GetProcessTimes(process, &created, &exited, &kernel, &user);
    CloseHandle(process);
    if (!ok) return 0;
    ULARGE_INTEGER steps;
    steps.LowPart = created.dwLowDateTime;
    steps.HighPart = created.dwHighDateTime;
    const auto since_1970 = platform::FileTimeTicks(static_cast<long long>(steps.QuadPart)) -
                            platform::unix_epoch_as_file_time;
    return static_cast<std::time_t>(
        std::chrono::duration_cast<std::chrono::seconds>(since_1970).count());
}

// The user a token runs as, as the bytes of its TOKEN_USER; empty when the
// token cannot be read (another user's process, for one).
std::string token_user(HANDLE token) {
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::string buffer(size, '\0');
    if (size == 0 || !GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return {};
    return buffer;
}

bool same_user(const std::string& a, const std::string& b) {
    return !a.empty() && !b.empty() &&
           EqualSid(reinterpret_cast<const TOKEN_USER*>(a.data())->User.Sid,
                    reinterpret_cast<const TOKEN_USER*>(b.data())->User.Sid);
}

std::string user_of(DWORD pid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return {};
    HANDLE token = nullptr;
    std::string user;
    if (OpenProcessToken(process, TOKEN_QUERY, &token)) {
        user = token_user(token);
        CloseHandle(token);
    }
    CloseHandle(process);
    return user;
}

}  // namespace

// Image names compare as the runner compares them. Only this user's
// processes count: another user's program of the same name runs nothing of
// this user's tasks.
std::vector<RunningProcess> find_processes(const std::string& image_name) {
    std::vector<RunningProcess> found;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return found;
    const std::wstring wanted = wide(image_name);
    const std::string own_user = user_of(GetCurrentProcessId());
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry))
        if (platform::same_image_name(entry.szExeFile, wanted) &&
            same_user(user_of(entry.th32ProcessID), own_user))
            found.push_back({entry.th32ProcessID, start_of(entry.th32ProcessID)});
    CloseHandle(snapshot);
    return found;
}

}  // namespace morvane
