// Takes the place of powrprof.dll in the test wine prefixes (a native
// override, as the recording shutdown.exe is): GetPwrCapabilities answers
// from the table in the file that MORVANE_POWER_CAPABILITIES names ("S3",
// "S4", "HIBERFILE", "AOAC", "NOWAKE" for a machine without a wake alarm,
// "NOWAKETIMERS" for a power plan that turns wake timers off, joined by
// commas, or "none"), read at each
// call so that a test can change the machine under a running runner, and
// SetSuspendState
// appends its three arguments, "SetSuspendState 1 0 0", as one line to the
// file that MORVANE_SUSPEND_RECORD names, and suspends nothing. Without its
// variable each call fails, so no test gets an answer it did not choose.
#include <windows.h>

#include <cstring>
#include <string>

namespace {

std::wstring variable(const wchar_t* name) {
    wchar_t value[MAX_PATH];
    DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH);
    return length == 0 || length >= MAX_PATH ? std::wstring() : std::wstring(value, length);
}

// The file's first line; empty when it cannot be read.
std::wstring table_in(const std::wstring& file_name) {
    HANDLE file = CreateFileW(file_name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    char bytes[256];
    DWORD read = 0;
    BOOL ok = ReadFile(file, bytes, sizeof bytes, &read, nullptr);
    CloseHandle(file);
    std::wstring table;
    for (DWORD i = 0; ok && i < read && bytes[i] != '\r' && bytes[i] != '\n'; ++i)
        table += static_cast<wchar_t>(bytes[i]);
    return table;
}

bool has(const std::wstring& list, const std::wstring& word) {
    const std::wstring padded = L"," + list + L",";
    return padded.find(L"," + word + L",") != std::wstring::npos;
}

// Where Windows documents AoAc: after FastSystemS4, Hiberboot and
// WakeAlarmPresent, in what mingw-w64's header still calls spare2.
constexpr size_t aoac_offset = 20;

}  // namespace

extern "C" {

// Tells a test that this is the recorder before it starts anything.
__declspec(dllexport) BOOL WINAPI MorvanePowerRecorder() { return TRUE; }

__declspec(dllexport) BOOLEAN WINAPI GetPwrCapabilities(SYSTEM_POWER_CAPABILITIES* answer) {
    const std::wstring file = variable(L"MORVANE_POWER_CAPABILITIES");
    const std::wstring table = file.empty() ? std::wstring() : table_in(file);
    if (table.empty() || !answer) {
        SetLastError(ERROR_NOT_READY);
        return FALSE;
    }
    std::memset(answer, 0, sizeof *answer);
    answer->PowerButtonPresent = TRUE;
    answer->SystemS5 = TRUE;
    answer->SystemS3 = has(table, L"S3");
    answer->SystemS4 = has(table, L"S4");
    answer->HiberFilePresent = has(table, L"HIBERFILE");
    // The flags beside AoAc are set on every machine here, so that a reader
    // one byte off sees Modern Standby where the table says none.
    answer->spare2[0] = TRUE;                    // Hiberboot
    answer->spare2[1] = !has(table, L"NOWAKE");  // WakeAlarmPresent
    answer->DiskSpinDown = TRUE;
    reinterpret_cast<unsigned char*>(answer)[aoac_offset] = has(table, L"AOAC");
    return TRUE;
}

// The active plan is one GUID of the recorder's own; "allow wake timers"
// is 1 on mains power and battery alike, 0 for NOWAKETIMERS.
__declspec(dllexport) DWORD WINAPI PowerGetActiveScheme(HKEY, GUID** scheme) {
    if (!scheme) return ERROR_INVALID_PARAMETER;
    *scheme = static_cast<GUID*>(LocalAlloc(LPTR, sizeof(GUID)));
    return *scheme ? ERROR_SUCCESS : ERROR_NOT_ENOUGH_MEMORY;
}

DWORD wake_timers_value(LPDWORD value) {
    const std::wstring file = variable(L"MORVANE_POWER_CAPABILITIES");
    const std::wstring table = file.empty() ? std::wstring() : table_in(file);
    if (table.empty() || !value) return ERROR_NOT_READY;
    *value = has(table, L"NOWAKETIMERS") ? 0 : 1;
    return ERROR_SUCCESS;
}

__declspec(dllexport) DWORD WINAPI
    PowerReadACValueIndex(HKEY, const GUID*, const GUID*, const GUID*, LPDWORD value) {
    return wake_timers_value(value);
}

__declspec(dllexport) DWORD WINAPI
    PowerReadDCValueIndex(HKEY, const GUID*, const GUID*, const GUID*, LPDWORD value) {
    return wake_timers_value(value);
}

__declspec(dllexport) BOOLEAN WINAPI
    SetSuspendState(BOOLEAN hibernate, BOOLEAN force, BOOLEAN wake_events_disabled) {
    const std::wstring record = variable(L"MORVANE_SUSPEND_RECORD");
    if (record.empty()) {
        SetLastError(ERROR_NOT_READY);
        return FALSE;
    }
    const std::string line = "SetSuspendState " + std::to_string(hibernate ? 1 : 0) + " " +
                             std::to_string(force ? 1 : 0) + " " +
                             std::to_string(wake_events_disabled ? 1 : 0) + "\n";
    HANDLE file = CreateFileW(record.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return FALSE;
    DWORD written = 0;
    BOOL ok = WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == line.size();
}

}  // extern "C"
