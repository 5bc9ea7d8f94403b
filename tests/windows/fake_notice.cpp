// Stands in for the notice program in the Windows tests of the runner's side:
// it ends as MORVANE_FAKE_NOTICE says, as a notice program might.
//   answer:WORD   writes WORD and a line end, exits with 0
//   fail          says why on standard error, exits with 3
//   crash         ends with an access violation's status
//   hang:FILE     writes its process ID to FILE and waits for ever
//   request:FILE  writes to FILE how many arguments it has, a line, then the
//                 first line of its standard input, exits with 0
//   prepared:FILE writes to FILE its first line and, after "prepare", the
//                 next, or "ended" when its input ends first (exits with 0);
//                 answers "skip" to a request
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string utf8(const wchar_t* text) {
    int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? size - 1 : 0, '\0');
    if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

void write_file(const std::string& path, const std::string& text) {
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
}

}  // namespace

int main() {
    wchar_t said[1024];
    DWORD length = GetEnvironmentVariableW(L"MORVANE_FAKE_NOTICE", said, 1024);
    if (length == 0 || length >= 1024) return 2;
    std::string how = utf8(said);
    std::string what = how.substr(0, how.find(':'));
    std::string rest = how.find(':') == std::string::npos ? "" : how.substr(how.find(':') + 1);
    if (what == "answer") {
        std::printf("%s\n", rest.c_str());
        return 0;
    }
    if (what == "fail") {
        std::fprintf(stderr, "could not show a window\n");
        return 3;
    }
    if (what == "crash") {
        // Ends as an access violation ends a program, without the system's
        // crash handling: wine's debugger would hold the program.
        TerminateProcess(GetCurrentProcess(), static_cast<UINT>(EXCEPTION_ACCESS_VIOLATION));
    }
    if (what == "hang") {
        write_file(rest, std::to_string(GetCurrentProcessId()));
        Sleep(INFINITE);
    }
    if (what == "request") {
        int argc = 0;
        CommandLineToArgvW(GetCommandLineW(), &argc);
        std::string lines = std::to_string(argc - 1) + "\n";
        for (int c; (c = std::fgetc(stdin)) != EOF;) {
            lines += static_cast<char>(c);
            if (c == '\n') break;
        }
        write_file(rest, lines);
        return 0;
    }
    if (what == "prepared") {
        std::string lines, line;
        for (int c; (c = std::fgetc(stdin)) != EOF;) {
            line += static_cast<char>(c);
            if (c != '\n') continue;
            lines += line;
            if (line != "prepare\n") break;
            line.clear();
        }
        if (line.empty() || line == "prepare\n") {
            write_file(rest, lines + "ended\n");
            return 0;
        }
        write_file(rest, lines);
        std::printf("shown\nskip\n");
        return 0;
    }
    return 4;
}
