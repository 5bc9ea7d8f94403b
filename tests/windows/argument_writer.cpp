// What a 运行程序 task starts in the Windows tests: writes the folder it
// runs in and each argument as the C runtime split its command line, one
// "[...]" a line, UTF-8, to the file MORVANE_ARGUMENTS_FILE names, and
// exits with 7.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? size - 1 : 0, '\0');
    if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    wchar_t file[MAX_PATH];
    if (!GetEnvironmentVariableW(L"MORVANE_ARGUMENTS_FILE", file, MAX_PATH)) return 2;
    FILE* out = _wfopen(file, L"wb");
    if (!out) return 3;
    wchar_t folder[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, folder);
    std::string text = utf8(folder) + "\n";
    for (int i = 1; i < argc; ++i) text += "[" + utf8(argv[i]) + "]\n";
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
    return 7;
}
