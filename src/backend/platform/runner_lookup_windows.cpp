#include <windows.h>
// tlhelp32.h builds on the types windows.h declares.
#include <tlhelp32.h>

#include "backend/platform/file_time_windows.h"
#include "backend/platform/image_name_windows.h"
#include "backend/platform/program_lookup.h"
#include "backend/platform/runner_lookup.h"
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

// One snapshot of the process list for every name, by the same rule. A
// script is its interpreter's process here (python.exe), as the task manager
// shows it.
std::optional<std::vector<bool>> programs_running(const std::vector<std::string>& programs) {
    std::vector<bool> running(programs.size(), false);
    if (programs.empty()) return running;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return std::nullopt;
    std::vector<std::wstring> wanted;
    wanted.reserve(programs.size());
    for (const std::string& program : programs) wanted.push_back(wide(program));
    const std::string own_user = user_of(GetCurrentProcessId());
    size_t left = programs.size();
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && left > 0;
         more = Process32NextW(snapshot, &entry)) {
        // The user is asked only of a process whose name is wanted.
        std::optional<bool> own;
        for (size_t i = 0; i < wanted.size(); ++i) {
            if (running[i] || !platform::same_image_name(entry.szExeFile, wanted[i])) continue;
            if (!own) own = same_user(user_of(entry.th32ProcessID), own_user);
            if (!*own) break;
            running[i] = true;
            --left;
        }
    }
    CloseHandle(snapshot);
    return running;
}

}  // namespace morvane
