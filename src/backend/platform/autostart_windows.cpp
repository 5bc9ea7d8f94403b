#include <windows.h>

#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "backend/platform/autostart.h"
#include "backend/platform/image_name_windows.h"
#include "core/windows_text.h"

namespace morvane::platform {
namespace {

using windows_text::reason;
using windows_text::utf8;
using windows_text::wide;

const wchar_t* const run_key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t* const value_name = L"Morvane";

const std::string place = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\Morvane";

// The path is quoted whole, as the Run key's readers split the line at the
// first space outside quotes; a Windows path cannot hold a quote itself.
std::wstring registered_line(const std::wstring& folder) {
    std::wstring path = folder;
    if (path.empty() || (path.back() != L'\\' && path.back() != L'/')) path += L'\\';
    path += wide(image_name(start_runner_command().program));
    return L"\"" + path + L"\" " + wide(at_logon_option);
}

class Key {
  public:
    explicit Key(HKEY key) : key_(key) {}
    ~Key() { RegCloseKey(key_); }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    HKEY get() const { return key_; }

  private:
    HKEY key_;
};

}  // namespace

Status set_start_at_logon(bool wanted, const std::string& folder) {
    HKEY opened = nullptr;
    LSTATUS error = wanted ? RegCreateKeyExW(HKEY_CURRENT_USER, run_key, 0, nullptr, 0,
                                             KEY_SET_VALUE, nullptr, &opened, nullptr)
                           : RegOpenKeyExW(HKEY_CURRENT_USER, run_key, 0, KEY_SET_VALUE, &opened);
    if (!wanted && error == ERROR_FILE_NOT_FOUND) return {0, "nothing registered at " + place};
    if (error != ERROR_SUCCESS) return {static_cast<int>(error), place + ": " + reason(error)};
    Key key(opened);
    if (wanted) {
        std::wstring line;
        if (!folder.empty()) {
            line = registered_line(wide(folder));
        } else {
            std::error_code error;
            const auto working = std::filesystem::current_path(error);
            if (error) return {error.value(), "working folder: " + reason(error)};
            line = registered_line(working.wstring());
        }
        error = RegSetValueExW(key.get(), value_name, 0, REG_SZ,
                               reinterpret_cast<const BYTE*>(line.c_str()),
                               static_cast<DWORD>((line.size() + 1) * sizeof(wchar_t)));
        if (error != ERROR_SUCCESS) return {static_cast<int>(error), place + ": " + reason(error)};
        return {0, "registered " + place};
    }
    error = RegDeleteValueW(key.get(), value_name);
    if (error == ERROR_FILE_NOT_FOUND) return {0, "nothing registered at " + place};
    if (error != ERROR_SUCCESS) return {static_cast<int>(error), place + ": " + reason(error)};
    return {0, "removed " + place};
}

// Task Manager's choice lives under StartupApproved, which Save never
// writes, so it holds whatever Save does.
bool start_at_logon_turned_off() { return false; }

std::optional<std::string> start_at_logon_entry() {
    DWORD bytes = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, run_key, value_name, RRF_RT_REG_SZ, nullptr, nullptr,
                     &bytes) != ERROR_SUCCESS)
        return std::nullopt;
    std::wstring line(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(line.size() * sizeof(wchar_t));
    if (RegGetValueW(HKEY_CURRENT_USER, run_key, value_name, RRF_RT_REG_SZ, nullptr, line.data(),
                     &bytes) != ERROR_SUCCESS)
        return std::nullopt;
    line.resize(wcsnlen(line.c_str(), line.size()));
    return utf8(line);
}

namespace {

// The file's identity: its volume and its index there, the same through
// any link to it.
std::optional<std::pair<DWORD, ULONGLONG>> file_identity(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info;
    const BOOL read = GetFileInformationByHandle(file, &info);
    CloseHandle(file);
    if (!read) return std::nullopt;
    return std::pair(info.dwVolumeSerialNumber,
                     (static_cast<ULONGLONG>(info.nFileIndexHigh) << 32) | info.nFileIndexLow);
}

// The folder of the program the Run value names, "<folder>\drennet.exe",
// when that program is this one (itself or through a link); empty otherwise.
std::wstring registered_folder(const std::wstring& own_program) {
    const std::optional<std::string> line = start_at_logon_entry();
    if (!line || line->size() < 2 || (*line)[0] != '"') return {};
    const size_t end = line->find('"', 1);
    if (end == std::string::npos) return {};
    const std::wstring program = wide(line->substr(1, end - 1));
    const size_t separator = program.find_last_of(L"\\/");
    const auto own = file_identity(own_program);
    if (separator == std::wstring::npos || !own || file_identity(program) != own) return {};
    return program.substr(0, separator);
}

}  // namespace

// A folder's drennet.exe may be a link to a shared install, whose own folder
// holds none of the folder's files: the folder that was registered comes
// first when its program is this one.
Status enter_own_folder() {
    const std::wstring own = own_program_path();
    if (own.empty()) {
        DWORD error = GetLastError();
        return {static_cast<int>(error), "own executable: " + reason(error)};
    }
    std::wstring folder = registered_folder(own);
    if (folder.empty()) {
        const size_t separator = own.find_last_of(L"\\/");
        if (separator == std::wstring::npos)
            return {ERROR_BAD_PATHNAME, "own executable: " + utf8(own) + " names no folder"};
        folder = own.substr(0, separator);
    }
    // "C:" alone would name the current folder of drive C, not its root.
    if (folder.empty() || folder.back() == L':') folder += L'\\';
    if (!SetCurrentDirectoryW(folder.c_str())) {
        DWORD error = GetLastError();
        return {static_cast<int>(error), utf8(folder) + ": " + reason(error)};
    }
    return {};
}

}  // namespace morvane::platform
