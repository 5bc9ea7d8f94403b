#include <windows.h>
// tlhelp32.h builds on the types windows.h declares.
#include <tlhelp32.h>

#include <future>
#include <mutex>
#include <system_error>
#include <thread>

#include "backend/platform.h"

namespace morvane::platform {
namespace {

std::wstring wide(const std::string& text) {
    if (text.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string utf8(const wchar_t* text) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    out.pop_back();
    return out;
}

std::string reason(DWORD error) { return std::system_category().message(static_cast<int>(error)); }

// One argument as the C runtime's command-line parser reads it back.
void append_quoted(std::wstring& line, const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') backslashes = backslashes * 2 + 1;
        line.append(backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

// A program named without a folder is one of the system's own and is started
// from the system folder, so that no file of that name planted in the working
// folder can run instead.
std::wstring application_path(const std::string& program) {
    if (program.find_first_of("\\/:") != std::string::npos) return wide(program);
    wchar_t folder[MAX_PATH];
    UINT n = GetSystemDirectoryW(folder, MAX_PATH);
    std::wstring path(folder, n);
    path += L'\\';
    path += wide(program);
    if (path.size() < 4 || _wcsicmp(path.c_str() + path.size() - 4, L".exe") != 0) path += L".exe";
    return path;
}

struct Started {
    PROCESS_INFORMATION process{};
    DWORD error = 0;
};

Started create_process(const Command& command, DWORD flags, bool inherit_streams) {
    std::wstring application = application_path(command.program);
    std::wstring line;
    append_quoted(line, wide(command.program));
    for (const auto& argument : command.arguments) {
        line += L' ';
        append_quoted(line, wide(argument));
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (inherit_streams) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    }
    Started started;
    if (!CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, FALSE, flags, nullptr,
                        nullptr, &startup, &started.process))
        started.error = GetLastError();
    return started;
}

}  // namespace

const CommandTable& commands() { return windows_commands(); }

Status start_detached(const Command& command) {
    Started started = create_process(
        command, DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT, false);
    if (started.error != 0)
        return {static_cast<int>(started.error), command.text() + ": " + reason(started.error)};
    DWORD pid = started.process.dwProcessId;
    CloseHandle(started.process.hThread);
    CloseHandle(started.process.hProcess);
    return {0, "started " + command.text() + " as process " + std::to_string(pid)};
}

Status run_command(const Command& command) {
    Started started = create_process(command, CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, false);
    if (started.error != 0)
        return {static_cast<int>(started.error), command.text() + ": " + reason(started.error)};
    WaitForSingleObject(started.process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(started.process.hProcess, &code);
    CloseHandle(started.process.hThread);
    CloseHandle(started.process.hProcess);
    return {static_cast<int>(code),
            code == 0 ? "" : command.text() + ": exited with " + std::to_string(code)};
}

ProcessId own_process_id() { return GetCurrentProcessId(); }

std::string argument_zero(const char* from_main) {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments) return from_main ? from_main : "";
    std::string zero = count > 0 ? utf8(arguments[0]) : "";
    LocalFree(arguments);
    return zero;
}

std::string image_name(const std::string& argument_zero) {
    auto separator = argument_zero.find_last_of("\\/:");
    return separator == std::string::npos ? argument_zero : argument_zero.substr(separator + 1);
}

// What `taskkill /f /fi "imagename eq NAME" /fi "pid ne PID"` does, done here:
// image names compare without regard to case, as Windows compares them.
Status end_other_processes(const std::string& image_name, ProcessId spared) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        return {static_cast<int>(error), "process list: " + reason(error)};
    }
    const std::wstring wanted = wide(image_name);
    Status status;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == spared ||
            CompareStringOrdinal(entry.szExeFile, -1, wanted.c_str(), -1, TRUE) != CSTR_EQUAL)
            continue;
        HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, entry.th32ProcessID);
        DWORD error = 0;
        if (!process)
            error = GetLastError();
        else if (!TerminateProcess(process, 1))
            error = GetLastError();
        if (process) CloseHandle(process);
        if (error != 0) {
            status.code = static_cast<int>(error);
            status.text += (status.text.empty() ? "" : "; ") + std::string("process ") +
                           std::to_string(entry.th32ProcessID) + ": " + reason(error);
        }
    }
    CloseHandle(snapshot);
    return status;
}

// FILE_APPEND_DATA without FILE_WRITE_DATA makes every write an append at
// the end of the file, even with several writers at once. Wine does not keep
// that promise (it finds the end, then writes there, and loses lines when two
// threads do so at once), so the actions of this process take turns as well.
Status append_line(const std::string& path, const std::string& line) {
    static std::mutex one_append_at_a_time;
    std::lock_guard<std::mutex> turn(one_append_at_a_time);
    HANDLE file =
        CreateFileW(wide(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        return {static_cast<int>(error), path + ": cannot open: " + reason(error)};
    }
    Status status;
    DWORD written = 0;
    if (!WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) ||
        written != line.size() || !FlushFileBuffers(file)) {
        DWORD error = GetLastError();
        status = {static_cast<int>(error ? error : ERROR_WRITE_FAULT),
                  path + ": cannot write: " + reason(error ? error : ERROR_WRITE_FAULT)};
    }
    CloseHandle(file);
    return status;
}

// Windows tells top-level windows when the system time was set
// (WM_TIMECHANGE); a waitable timer does not. A hidden window on a thread of
// its own turns that message into an event the timer's wait also watches.
// Message-only windows get no broadcasts, so the window is a plain hidden one.
// A wake from sleep (WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC) ends the wait
// the same way, so the scheduler looks at once at what passed in the sleep.
class TimeChangeWatcher {
  public:
    TimeChangeWatcher() : changed_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
        if (!changed_) return;
        std::promise<HWND> created;
        auto window = created.get_future();
        thread_ = std::thread([this, &created] { watch(created); });
        window_ = window.get();
    }
    ~TimeChangeWatcher() {
        if (window_) PostMessageW(window_, WM_CLOSE, 0, 0);
        if (thread_.joinable()) thread_.join();
        if (changed_) CloseHandle(changed_);
    }
    HANDLE changed() const { return changed_; }

  private:
    static LRESULT CALLBACK on_message(HWND window, UINT message, WPARAM w, LPARAM l) {
        if (message == WM_POWERBROADCAST && w == PBT_APMRESUMEAUTOMATIC) {
            SetEvent(reinterpret_cast<HANDLE>(GetWindowLongPtrW(window, GWLP_USERDATA)));
            return TRUE;
        }
        if (message == WM_TIMECHANGE) {
            SetEvent(reinterpret_cast<HANDLE>(GetWindowLongPtrW(window, GWLP_USERDATA)));
            return 0;
        }
        if (message == WM_DESTROY) {
            PostQuitMessage(0);
            return 0;
        }
        return DefWindowProcW(window, message, w, l);
    }

    void watch(std::promise<HWND>& created) {
        static const wchar_t* class_name = L"MorvaneTimeChange";
        WNDCLASSW window_class{};
        window_class.lpfnWndProc = on_message;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.lpszClassName = class_name;
        RegisterClassW(&window_class);
        HWND window = CreateWindowExW(0, class_name, L"", 0, 0, 0, 0, 0, nullptr, nullptr,
                                      window_class.hInstance, nullptr);
        if (window) SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(changed_));
        created.set_value(window);
        if (!window) return;
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    }

    HANDLE changed_;
    HWND window_ = nullptr;
    std::thread thread_;
};

struct WallClockTimer::Handles {
    HANDLE timer = nullptr;
    HANDLE wake = nullptr;
    TimeChangeWatcher watcher;
};

WallClockTimer::WallClockTimer() : handles_(std::make_unique<Handles>()) {
    handles_->timer = CreateWaitableTimerW(nullptr, FALSE, nullptr);
    handles_->wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!handles_->timer || !handles_->wake || !handles_->watcher.changed())
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                "wall-clock timer");
}

WallClockTimer::~WallClockTimer() {
    CloseHandle(handles_->timer);
    CloseHandle(handles_->wake);
}

// A waitable timer given an absolute due time (a positive value, in 100 ns
// units since 1601 UTC) fires at that moment of the system clock, even after
// the clock was set; plain waits with a timeout would count elapsed time.
WallClockTimer::Wake WallClockTimer::wait_until(std::optional<TimePoint> moment) {
    HANDLE handles[3] = {handles_->wake, handles_->watcher.changed(), handles_->timer};
    DWORD count = 2;
    if (moment) {
        constexpr long long unix_epoch_as_file_time = 116444736000000000LL;
        auto ticks =
            std::chrono::duration_cast<std::chrono::duration<long long, std::ratio<1, 10000000>>>(
                moment->time_since_epoch())
                .count();
        LARGE_INTEGER due;
        due.QuadPart = ticks + unix_epoch_as_file_time;
        if (due.QuadPart <= 0) due.QuadPart = 1;
        if (!SetWaitableTimer(handles_->timer, &due, 0, nullptr, nullptr, FALSE))
            throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                    "wall-clock timer");
        count = 3;
    }
    DWORD result = WaitForMultipleObjects(count, handles, FALSE, INFINITE);
    if (result == WAIT_OBJECT_0) return Wake::woken;
    if (result == WAIT_OBJECT_0 + 1) return Wake::clock_changed;
    if (result == WAIT_OBJECT_0 + 2) return Wake::due;
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                            "wall-clock timer");
}

void WallClockTimer::wake() { SetEvent(handles_->wake); }

}  // namespace morvane::platform
