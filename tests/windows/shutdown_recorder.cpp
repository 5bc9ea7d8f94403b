// Takes the place of the system folder's shutdown.exe in the test wine prefix:
// instead of shutting anything down it appends its arguments, as one line of
// UTF-8 text, to the file that MORVANE_SHUTDOWN_RECORD names.
#include <windows.h>

#include <string>

#include "core/windows_text.h"

int main() {
    wchar_t record[MAX_PATH];
    DWORD length = GetEnvironmentVariableW(L"MORVANE_SHUTDOWN_RECORD", record, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return 2;

    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv) return 3;
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += ' ';
        line += morvane::windows_text::utf8(argv[i]);
    }
    line += '\n';
    LocalFree(argv);

    // One write to a file opened for appending, so calls at the same time
    // never mix their lines.
    HANDLE file = CreateFileW(record, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 4;
    DWORD written = 0;
    BOOL ok = WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == line.size() ? 0 : 5;
}
