// The session actions through the system's own calls.
// Winsock first: windows.h would bring its older header otherwise.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on

#include <thread>

#include "backend/platform/platform_session.h"
#include "core/windows_text.h"

namespace morvane::platform {

using windows_text::reason;
using windows_text::wide;

Status lock_session() {
    if (!LockWorkStation()) return {1, "LockWorkStation: " + reason(GetLastError())};
    return {};
}

Status sign_out() {
    // Forced only for programs that do not answer, as a planned change.
    if (!ExitWindowsEx(EWX_LOGOFF | EWX_FORCEIFHUNG, SHTDN_REASON_MAJOR_OTHER |
                                                         SHTDN_REASON_MINOR_OTHER |
                                                         SHTDN_REASON_FLAG_PLANNED))
        return {1, "ExitWindowsEx: " + reason(GetLastError())};
    return {};
}

// Any process may ask every top-level window to turn the display off: the
// windows' own default handling does it, so the runner needs no window of its
// own. Posted, as for sleep on a Modern Standby machine, so that no window
// that does not answer can hold the runner.
Status screen_off() {
    if (!PostMessageW(HWND_BROADCAST, WM_SYSCOMMAND, SC_MONITORPOWER, 2))
        return {1, "SC_MONITORPOWER: " + reason(GetLastError())};
    return {};
}

Status start_program(const std::string& program, const std::string& arguments,
                     const std::string& folder, ProcessId& started,
                     std::function<void(long long code)> ended) {
    const std::wstring path = wide(program);
    std::wstring where = wide(folder);
    if (where.empty()) where = path.substr(0, path.find_last_of(L"\\/") + 1);
    // The program's own path, quoted, then the arguments as the user wrote
    // them: the program splits its command line itself.
    std::wstring line = L"\"" + path + L"\"";
    if (!arguments.empty()) line += L" " + wide(arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, FALSE,
                        CREATE_UNICODE_ENVIRONMENT, nullptr,
                        where.empty() ? nullptr : where.c_str(), &startup, &process)) {
        const DWORD error = GetLastError();
        Status failed{1, program + ": " + reason(error)};
        failed.not_started = true;
        failed.may_start_later =
            error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_NO_SYSTEM_RESOURCES;
        return failed;
    }
    CloseHandle(process.hThread);
    started = process.dwProcessId;
    std::thread([handle = process.hProcess, ended = std::move(ended)] {
        WaitForSingleObject(handle, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(handle, &code);
        CloseHandle(handle);
        ended(code);
    }).detach();
    return {};
}

Status send_datagram(const std::string& address, int port, const std::vector<unsigned char>& bytes,
                     int times, std::chrono::milliseconds apart) {
    WSADATA data;
    if (const int error = WSAStartup(MAKEWORD(2, 2), &data); error != 0)
        return {1, "WSAStartup: " + reason(static_cast<DWORD>(error))};
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    Status status;
    if (const int error = getaddrinfo(address.c_str(), service.c_str(), &hints, &found);
        error != 0) {
        status = {1, address + ": " + reason(static_cast<DWORD>(error))};
    } else {
        const SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        if (s == INVALID_SOCKET) {
            status = {1, "socket: " + reason(static_cast<DWORD>(WSAGetLastError()))};
        } else {
            const BOOL on = TRUE;
            setsockopt(s, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof on);
            for (int i = 0; i < times; ++i) {
                if (i > 0) std::this_thread::sleep_for(apart);
                if (sendto(s, reinterpret_cast<const char*>(bytes.data()),
                           static_cast<int>(bytes.size()), 0, found->ai_addr,
                           static_cast<int>(found->ai_addrlen)) == SOCKET_ERROR) {
                    status = {1, address + ":" + service + ": " +
                                     reason(static_cast<DWORD>(WSAGetLastError()))};
                    break;
                }
            }
            closesocket(s);
        }
        freeaddrinfo(found);
    }
    WSACleanup();
    return status;
}

}  // namespace morvane::platform
