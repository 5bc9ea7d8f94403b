#include <windows.h>
// tlhelp32.h builds on the types windows.h declares.
#include <tlhelp32.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>

#include "backend/platform/file_time_windows.h"
#include "backend/platform/image_name_windows.h"
#include "backend/platform/platform.h"
#include "core/status_line.h"
#include "core/windows_text.h"

namespace morvane::platform {

std::wstring file_name_part(const std::wstring& path) {
    auto separator = path.find_last_of(L"\\/:");
    return separator == std::wstring::npos ? path : path.substr(separator + 1);
}

namespace {

// The name without ".exe", which Windows understands when it is left out.
std::wstring comparable_image_name(std::wstring name) {
    if (name.size() >= 4 &&
        CompareStringOrdinal(name.c_str() + name.size() - 4, -1, L".exe", -1, TRUE) == CSTR_EQUAL)
        name.resize(name.size() - 4);
    return name;
}

}  // namespace

bool same_image_name(const std::wstring& a, const std::wstring& b) {
    std::wstring x = comparable_image_name(a), y = comparable_image_name(b);
    return CompareStringOrdinal(x.c_str(), static_cast<int>(x.size()), y.c_str(),
                                static_cast<int>(y.size()), TRUE) == CSTR_EQUAL;
}

namespace {

using windows_text::reason;
using windows_text::utf8;
using windows_text::wide;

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
    // Without the folder the path would be "\\shutdown.exe", on whatever
    // drive is current.
    if (n == 0 || n >= MAX_PATH) return {};
    std::wstring path(folder, n);
    path += L'\\';
    path += wide(program);
    if (path.size() < 4 || _wcsicmp(path.c_str() + path.size() - 4, L".exe") != 0) path += L".exe";
    return path;
}

std::wstring command_line(const Command& command) {
    std::wstring line;
    append_quoted(line, wide(command.program));
    for (const auto& argument : command.arguments) {
        line += L' ';
        append_quoted(line, wide(argument));
    }
    return line;
}

struct Started {
    PROCESS_INFORMATION process{};
    DWORD error = 0;
};

Started create_process(const Command& command, DWORD flags, bool inherit_streams) {
    std::wstring application = application_path(command.program);
    if (application.empty()) {
        Started failed;
        failed.error = ERROR_PATH_NOT_FOUND;
        return failed;
    }
    std::wstring line = command_line(command);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (inherit_streams) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    }
    // Wine reports ERROR_INTERNAL_ERROR when the new process died while
    // wine itself was setting it up, before any of the program ran (seen on
    // a loaded machine); such a start is tried again, a few times.
    constexpr int most_tries = 3;
    Started started;
    for (int tries = 1;; ++tries) {
        if (CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, FALSE, flags,
                           nullptr, nullptr, &startup, &started.process))
            return started;
        started.error = GetLastError();
        if (started.error != ERROR_INTERNAL_ERROR || tries == most_tries) return started;
    }
}

}  // namespace

const Command& on_this_system(const SystemCommand& command) { return command.windows; }

Status start_detached(const Command& command, ProcessId* started_id) {
    Started started = create_process(
        command, DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT, false);
    if (started.error != 0)
        return {static_cast<int>(started.error), command.text() + ": " + reason(started.error)};
    DWORD pid = started.process.dwProcessId;
    if (started_id) *started_id = pid;
    CloseHandle(started.process.hThread);
    CloseHandle(started.process.hProcess);
    return {0, "started " + command.text() + " as process " + std::to_string(pid)};
}

bool process_running(ProcessId pid) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!process) return GetLastError() == ERROR_ACCESS_DENIED;
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

namespace {

// The system has no room for one more process now; a later try may find it.
bool lacks_room(DWORD error) {
    switch (error) {
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
        case ERROR_NO_SYSTEM_RESOURCES:
        case ERROR_COMMITMENT_LIMIT:
        case ERROR_NOT_ENOUGH_QUOTA:
        case ERROR_MAX_THRDS_REACHED:
            return true;
        default:
            return false;
    }
}

}  // namespace

Status run_command(const Command& command) {
    Started started = create_process(command, CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, false);
    if (started.error != 0)
        return {static_cast<int>(started.error), command.text() + ": " + reason(started.error),
                true, lacks_room(started.error)};
    WaitForSingleObject(started.process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(started.process.hProcess, &code);
    CloseHandle(started.process.hThread);
    CloseHandle(started.process.hProcess);
    return {static_cast<int>(code),
            code == 0 ? "" : command.text() + ": exited with " + std::to_string(code)};
}

struct PipedProcess::Handles {
    HANDLE process = nullptr;
    HANDLE output = nullptr;
    // The write end of the program's standard input, held until the end.
    HANDLE input = nullptr;
    // Writes the program's input: an anonymous pipe has no write that
    // returns when the pipe is full, so a thread of its own waits for the
    // program to read. It waits for more from write() until the program
    // ends or `closing` is set.
    std::thread writer;
    std::mutex write_lock;
    std::condition_variable more;
    std::string to_write;
    bool closing = false;
    bool input_gone = false;

    void write_all() {
        std::unique_lock<std::mutex> lock(write_lock);
        for (;;) {
            more.wait(lock, [&] { return closing || !to_write.empty(); });
            if (closing) return;
            const std::string data = std::move(to_write);
            to_write.clear();
            lock.unlock();
            bool written_all = true;
            DWORD written = 0;
            for (size_t done = 0; done < data.size(); done += written) {
                const DWORD part =
                    static_cast<DWORD>(std::min<size_t>(data.size() - done, 1 << 16));
                if (!WriteFile(input, data.data() + done, part, &written, nullptr)) {
                    written_all = false;
                    break;
                }
            }
            lock.lock();
            if (!written_all) {
                input_gone = true;
                return;
            }
        }
    }
    std::string what;
    // What wait_line has read past its last whole line.
    std::string unread;
};

namespace {

// A program started with inheritable handles takes every inheritable handle
// of this process at that moment: the starts take turns, so that no program
// holds the pipe ends meant for another one, which would keep them open.
std::mutex inheriting_start;

}  // namespace

PipedProcess::PipedProcess(const Command& command, std::string input)
    : handles_(std::make_unique<Handles>()) {
    handles_->what = command.program;
    auto failed = [&](DWORD error) {
        status_ = {static_cast<int>(error), handles_->what + ": " + reason(error)};
    };
    // Only the ends given to the program are inheritable; the runner starts
    // its other programs without inheriting any handle.
    std::lock_guard<std::mutex> turn(inheriting_start);
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr, input_read = nullptr, input_write = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inheritable, 0)) {
        failed(GetLastError());
        return;
    }
    if (!CreatePipe(&input_read, &input_write, &inheritable, 0)) {
        failed(GetLastError());
        CloseHandle(read_end);
        CloseHandle(write_end);
        return;
    }
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(input_write, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input_read;
    startup.hStdOutput = write_end;
    startup.hStdError = write_end;
    std::wstring application = wide(command.program);
    std::wstring line = command_line(command);
    PROCESS_INFORMATION process{};
    BOOL started = CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE,
                                  CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup, &process);
    DWORD error = started ? 0 : GetLastError();
    CloseHandle(write_end);
    CloseHandle(input_read);
    if (!started) {
        CloseHandle(read_end);
        CloseHandle(input_write);
        failed(error);
        return;
    }
    CloseHandle(process.hThread);
    handles_->process = process.hProcess;
    handles_->output = read_end;
    handles_->input = input_write;
    handles_->to_write = std::move(input);
    {
        try {
            handles_->writer = std::thread([handles = handles_.get()] { handles->write_all(); });
        } catch (const std::system_error& e) {
            end();
            status_ = {-1, handles_->what + ": its input cannot be written: " + e.what()};
            return;
        }
    }
    status_ = {0,
               "started " + handles_->what + " as process " + std::to_string(process.dwProcessId)};
}

PipedProcess::~PipedProcess() {
    if (handles_->process) {
        end();
        WaitForSingleObject(handles_->process, INFINITE);
        CloseHandle(handles_->process);
    }
    // The program's end of its input went with it, so the writer's last
    // write has failed by now, or it waits for more.
    {
        std::lock_guard<std::mutex> lock(handles_->write_lock);
        handles_->closing = true;
    }
    handles_->more.notify_all();
    if (handles_->writer.joinable()) handles_->writer.join();
    if (handles_->output) CloseHandle(handles_->output);
    if (handles_->input) CloseHandle(handles_->input);
}

PipedProcess::Awaited PipedProcess::read_until_line(const std::string& line,
                                                    std::chrono::milliseconds within,
                                                    std::string& output, size_t limit) {
    // An anonymous pipe's read cannot be given a time limit, so the pipe is
    // looked into, and the process waited on a little at a time, until then.
    constexpr DWORD step_ms = 20;
    const auto until = std::chrono::steady_clock::now() + within;
    char buffer[4096];
    for (;;) {
        if (has_line(output, line)) return Awaited::written;
        DWORD available = 0;
        if (!PeekNamedPipe(handles_->output, nullptr, 0, nullptr, &available, nullptr))
            return Awaited::ended;
        if (available > 0) {
            DWORD n = 0;
            if (!ReadFile(handles_->output, buffer, std::min<DWORD>(available, sizeof buffer), &n,
                          nullptr))
                return Awaited::ended;
            keep_output(output, buffer, n, limit);
            continue;
        }
        if (std::chrono::steady_clock::now() >= until) return Awaited::timed_out;
        if (WaitForSingleObject(handles_->process, step_ms) == WAIT_OBJECT_0) {
            // What it wrote before it ended is still in the pipe.
            if (PeekNamedPipe(handles_->output, nullptr, 0, nullptr, &available, nullptr) &&
                available > 0)
                continue;
            return Awaited::ended;
        }
    }
}

Status PipedProcess::read_to_end(std::string& output, size_t limit) {
    char buffer[4096];
    DWORD n = 0;
    // Ends when the process and with it the pipe's only write end are gone.
    while (ReadFile(handles_->output, buffer, sizeof buffer, &n, nullptr) && n > 0)
        keep_output(output, buffer, n, limit);
    WaitForSingleObject(handles_->process, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(handles_->process, &code);
    return {static_cast<int>(code),
            code == 0 ? "" : handles_->what + ": exited with " + std::to_string(code)};
}

void PipedProcess::write(const std::string& data) {
    {
        std::lock_guard<std::mutex> lock(handles_->write_lock);
        if (!handles_->process || handles_->input_gone || handles_->closing) return;
        handles_->to_write += data;
    }
    handles_->more.notify_all();
}

Status PipedProcess::send(const std::string& text) {
    if (!handles_->input) return {ERROR_INVALID_HANDLE, handles_->what + ": not started"};
    // Blocks while the pipe is full: the program reads its input all along.
    DWORD written = 0;
    for (size_t done = 0; done < text.size(); done += written) {
        const DWORD part = static_cast<DWORD>(std::min<size_t>(text.size() - done, 1 << 16));
        if (!WriteFile(handles_->input, text.data() + done, part, &written, nullptr)) {
            const DWORD error = GetLastError();
            return {static_cast<int>(error), handles_->what + ": " + reason(error)};
        }
    }
    return {};
}

std::optional<std::string> PipedProcess::wait_line() {
    std::string& unread = handles_->unread;
    char buffer[4096];
    for (;;) {
        if (const size_t end = unread.find('\n'); end != std::string::npos) {
            std::string line = unread.substr(0, end);
            unread.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
        DWORD n = 0;
        // Returns when the program writes, or once it and the pipe's only
        // write end are gone.
        if (!ReadFile(handles_->output, buffer, sizeof buffer, &n, nullptr) || n == 0)
            return std::nullopt;
        if (unread.size() < 64 * 1024) unread.append(buffer, n);
        if (unread.size() >= 64 * 1024 && unread.find('\n') == std::string::npos)
            return std::nullopt;
    }
}

// The handle stays open until the destructor, so it is always this process's.
void PipedProcess::end() {
    if (handles_->process) TerminateProcess(handles_->process, 1);
}

std::string program_beside_own(const std::string& stem) {
    std::wstring own = own_program_path();
    if (own.empty()) return {};
    std::wstring name = file_name_part(own);
    return utf8(own.substr(0, own.size() - name.size()) + wide(stem) + L".exe");
}

ProcessId own_process_id() { return GetCurrentProcessId(); }

std::string image_name(const std::string& program) { return utf8(file_name_part(wide(program))); }

// GetModuleFileNameW cuts a long path to fit and says so only by filling the
// buffer, so the buffer grows until the path fits.
std::wstring own_program_path() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::string own_image_name() { return utf8(file_name_part(own_program_path())); }

namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const {
        if (handle && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
};
using Handle = std::unique_ptr<void, HandleCloser>;

void add_failure(Status& status, DWORD error, DWORD pid, const std::string& what) {
    status.code = static_cast<int>(error);
    status.text += (status.text.empty() ? "" : "; ") + std::string("process ") +
                   std::to_string(pid) + ": " + what + ": " + reason(error);
}

ULONGLONG as_number(const FILETIME& time) {
    return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

}  // namespace

namespace {

// Where a process stands in the order of starts: its creation, then its
// process ID, which only makes two created at the same moment (as the
// system's clock resolution shows it) come in an order both agree on.
struct StartOrder {
    ULONGLONG created = 0;
    DWORD pid = 0;
};

bool started_before(const StartOrder& a, const StartOrder& b) {
    return a.created != b.created ? a.created < b.created : a.pid < b.pid;
}

std::optional<StartOrder> own_start_order() {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user))
        return std::nullopt;
    return StartOrder{as_number(created), GetCurrentProcessId()};
}

enum class Found { end, spare, stop };

// What `taskkill /f /fi "imagename eq NAME" /fi "pid ne PID"` does, done
// here, with `decide` choosing. Each candidate of the process list is opened
// once, and that one handle serves for the check and the ending: its program
// file's name, and a creation before the list was taken (a process ID freed
// and given to a newer process in between fails that test), then
// TerminateProcess. Returns whether `decide` stopped the walk.
template <typename Decide>
bool each_process(const std::string& image_name, ProcessId spared, Status& status, Decide decide) {
    FILETIME listed_at;
    GetSystemTimeAsFileTime(&listed_at);
    Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (snapshot.get() == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        status = {static_cast<int>(error), "process list: " + reason(error)};
        return false;
    }
    const std::wstring wanted = wide(image_name);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry)) {
        const DWORD pid = entry.th32ProcessID;
        if (pid == spared || !same_image_name(entry.szExeFile, wanted)) continue;
        Handle process(
            OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
        if (!process) {
            DWORD error = GetLastError();
            // ERROR_INVALID_PARAMETER: it has ended since the list was taken.
            if (error != ERROR_INVALID_PARAMETER)
                add_failure(status, error, pid, "cannot be opened");
            continue;
        }
        std::wstring path(32768, L'\0');
        DWORD length = static_cast<DWORD>(path.size());
        if (!QueryFullProcessImageNameW(process.get(), 0, path.data(), &length)) {
            add_failure(status, GetLastError(), pid, "cannot be checked");
            continue;
        }
        path.resize(length);
        FILETIME created, exited, kernel, user;
        if (!GetProcessTimes(process.get(), &created, &exited, &kernel, &user)) {
            add_failure(status, GetLastError(), pid, "cannot be checked");
            continue;
        }
        if (!same_image_name(file_name_part(path), wanted) ||
            as_number(created) > as_number(listed_at))
            continue;
        const Found found = decide(StartOrder{as_number(created), pid});
        if (found == Found::stop) return true;
        if (found == Found::spare) continue;
        if (!TerminateProcess(process.get(), 1)) {
            DWORD error = GetLastError();
            // A process that is already ending refuses with access denied.
            if (WaitForSingleObject(process.get(), 0) != WAIT_OBJECT_0)
                add_failure(status, error, pid, "cannot be ended");
        }
    }
    return false;
}

}  // namespace

bool later_process_runs(const std::string& image_name, ProcessId self) {
    const auto own = own_start_order();
    if (!own || own->pid != self) return false;
    Status status;
    return each_process(image_name, self, status, [&](const StartOrder& other) {
        return started_before(*own, other) ? Found::stop : Found::spare;
    });
}

Status end_earlier_processes(const std::string& image_name, ProcessId self) {
    const auto own = own_start_order();
    if (!own || own->pid != self) {
        DWORD error = GetLastError();
        return {static_cast<int>(error), "own start: " + reason(error)};
    }
    Status status;
    each_process(image_name, self, status, [&](const StartOrder& other) {
        return started_before(*own, other) ? Found::spare : Found::end;
    });
    return status;
}

struct StartUpLock::Handle {
    HANDLE mutex = nullptr;
    bool held = false;
};

// A named mutex of this session. One left by a runner that was ended while
// it held it is handed on as abandoned, which serves as well.
StartUpLock::StartUpLock(std::chrono::milliseconds bound) : handle_(std::make_unique<Handle>()) {
    handle_->mutex = CreateMutexW(nullptr, FALSE, L"Local\\MorvaneDrennetStartUp");
    if (!handle_->mutex) {
        DWORD error = GetLastError();
        status_ = {static_cast<int>(error), "start-up lock: " + reason(error)};
        return;
    }
    DWORD result = WaitForSingleObject(handle_->mutex, static_cast<DWORD>(bound.count()));
    if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) {
        handle_->held = true;
        return;
    }
    if (result == WAIT_TIMEOUT) {
        status_ = {WAIT_TIMEOUT, "start-up lock: held by another process for " +
                                     std::to_string(bound.count() / 1000) + " s"};
        timed_out_ = true;
        return;
    }
    DWORD error = GetLastError();
    status_ = {static_cast<int>(error), "start-up lock: " + reason(error)};
}

StartUpLock::~StartUpLock() {
    if (handle_->held) ReleaseMutex(handle_->mutex);
    if (handle_->mutex) CloseHandle(handle_->mutex);
}

// The appends of this process take turns: wine does not keep the promise of
// FILE_APPEND_DATA (it finds the end, then writes there, and loses lines when
// two threads do so at once), and cutting a failed append back must not take
// away a line another thread wrote after it. So the file is opened for
// writing too, and each line is written at the end as found under the turn.
// The log is never followed through a reparse point (a symbolic link or a
// junction) and is used only when it is a plain disk file.
Status append_line(const std::string& path, const std::string& line, bool on_disk) {
    static std::mutex one_append_at_a_time;
    std::lock_guard<std::mutex> turn(one_append_at_a_time);
    Handle file(CreateFileW(wide(path).c_str(), FILE_APPEND_DATA | FILE_WRITE_DATA,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        return {static_cast<int>(error), path + ": cannot open: " + reason(error)};
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file.get(), &info) ||
        GetFileType(file.get()) != FILE_TYPE_DISK ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)))
        return {ERROR_CANT_ACCESS_FILE, path + ": cannot open: not a regular file"};
    LARGE_INTEGER before;
    if (!GetFileSizeEx(file.get(), &before)) {
        DWORD error = GetLastError();
        return {static_cast<int>(error), path + ": cannot write: " + reason(error)};
    }
    OVERLAPPED at_end{};
    at_end.Offset = before.LowPart;
    at_end.OffsetHigh = static_cast<DWORD>(before.HighPart);
    Status status;
    DWORD written = 0;
    BOOL wrote =
        WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, &at_end);
    DWORD error = wrote ? 0 : GetLastError();
    if (!wrote || written != line.size() || (on_disk && !FlushFileBuffers(file.get()))) {
        if (error == 0) error = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
        status = {static_cast<int>(error), path + ": cannot write: " + reason(error)};
    }
    // A torn line would have the next one glued to it.
    if (written > 0 && written < line.size() &&
        !(SetFilePointerEx(file.get(), before, nullptr, FILE_BEGIN) && SetEndOfFile(file.get())))
        status.text +=
            "; cannot cut the file back to its last whole line: " + reason(GetLastError());
    return status;
}

// Flushing needs write access; the file is opened as append_line opens it.
Status flush_file(const std::string& path) {
    Handle file(CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        return {static_cast<int>(error), path + ": cannot open: " + reason(error)};
    }
    if (!FlushFileBuffers(file.get())) {
        DWORD error = GetLastError();
        return {static_cast<int>(error), path + ": cannot write: " + reason(error)};
    }
    return {};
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
        if (!window) {
            // The timer still fires at its moments, by the clock as it was set.
            StatusLine unnoticed;
            unnoticed.kind = StatusKind::clock_changes_unnoticed;
            unnoticed.detail = "the hidden window: " + reason(GetLastError());
            const std::string text = status_text(unnoticed) + "\n";
            std::fwrite(text.data(), 1, text.size(), stderr);
            std::fflush(stderr);
        }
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

namespace {

// A high-resolution waitable timer (Windows 10 1803 and later) wakes within
// about half a millisecond; the system's ordinary timers wake at its next
// clock tick, up to 15.6 ms late. mingw-w64's headers lack the flag's name.
constexpr DWORD create_waitable_timer_high_resolution = 0x2;
// The ordinary absolute timer, which alone follows a setting of the clock,
// ends this much before the moment, more than a tick and the lead below.
constexpr std::chrono::milliseconds tick_margin{20};
// As on Linux: the last millisecond is watched on the clock, since waking a
// thread may take that long.
constexpr std::chrono::microseconds wake_lead{1000};

}  // namespace

struct WallClockTimer::Handles {
    HANDLE timer = nullptr;
    // None where the system has no high-resolution timers.
    HANDLE precise = nullptr;
    HANDLE wake = nullptr;
    TimeChangeWatcher watcher;
};

WallClockTimer::WallClockTimer(bool finest) : handles_(std::make_unique<Handles>()) {
    handles_->timer = CreateWaitableTimerW(nullptr, FALSE, nullptr);
    if (finest)
        handles_->precise = CreateWaitableTimerExW(
            nullptr, nullptr, create_waitable_timer_high_resolution, TIMER_ALL_ACCESS);
    handles_->wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!handles_->timer || !handles_->wake || !handles_->watcher.changed())
        throw std::system_error(static_cast<int>(GetLastError()), windows_text::category(),
                                "wall-clock timer");
}

WallClockTimer::~WallClockTimer() {
    CloseHandle(handles_->timer);
    if (handles_->precise) CloseHandle(handles_->precise);
    CloseHandle(handles_->wake);
}

bool WallClockTimer::precise() const { return handles_->precise != nullptr; }

// Watches the clock until `moment`; a clock set back meanwhile ends the watch
// as a clock change after twice the lead, so that the caller looks again.
WallClockTimer::Wake WallClockTimer::watch_until(TimePoint moment) {
    const auto started = std::chrono::steady_clock::now();
    while (std::chrono::system_clock::now() < moment)
        if (std::chrono::steady_clock::now() - started > 2 * wake_lead) return Wake::clock_changed;
    return Wake::due;
}

namespace {

// The wait on the wake event, the clock-change event and, if armed, a timer.
WallClockTimer::Wake wait_for_any(HANDLE wake, HANDLE changed, HANDLE timer) {
    HANDLE handles[3] = {wake, changed, timer};
    DWORD result = WaitForMultipleObjects(timer ? 3 : 2, handles, FALSE, INFINITE);
    if (result == WAIT_OBJECT_0) return WallClockTimer::Wake::woken;
    if (result == WAIT_OBJECT_0 + 1) {
        // WM_TIMECHANGE also comes when the time zone is changed, which the C
        // library would otherwise never read again.
        _tzset();
        return WallClockTimer::Wake::clock_changed;
    }
    if (result == WAIT_OBJECT_0 + 2) return WallClockTimer::Wake::due;
    throw std::system_error(static_cast<int>(GetLastError()), windows_text::category(),
                            "wall-clock timer");
}

// The high-resolution timer counts a time from now (a negative due time): it
// serves only the last part of a wait, too short for a setting of the clock
// to matter.
WallClockTimer::Wake sleep_precisely(HANDLE precise, HANDLE wake, HANDLE changed,
                                     FileTimeTicks length) {
    LARGE_INTEGER due;
    due.QuadPart = -std::max<long long>(length.count(), 1);
    if (!SetWaitableTimer(precise, &due, 0, nullptr, nullptr, FALSE))
        throw std::system_error(static_cast<int>(GetLastError()), windows_text::category(),
                                "wall-clock timer");
    return wait_for_any(wake, changed, precise);
}

// A waitable timer given an absolute due time (a positive value, in 100 ns
// units since 1601 UTC) fires at that moment of the system clock, even after
// the clock was set; plain waits with a timeout would count elapsed time. It
// wakes at the system's next clock tick.
WallClockTimer::Wake sleep_to_tick(HANDLE timer, HANDLE wake, HANDLE changed,
                                   std::optional<WallClockTimer::TimePoint> moment) {
    if (!moment) return wait_for_any(wake, changed, nullptr);
    LARGE_INTEGER due;
    due.QuadPart = (std::chrono::duration_cast<FileTimeTicks>(moment->time_since_epoch()) +
                    unix_epoch_as_file_time)
                       .count();
    if (due.QuadPart <= 0) due.QuadPart = 1;
    if (!SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE))
        throw std::system_error(static_cast<int>(GetLastError()), windows_text::category(),
                                "wall-clock timer");
    return wait_for_any(wake, changed, timer);
}

}  // namespace

// The ordinary absolute timer, which alone follows a setting of the clock,
// up to a tick before the moment; the high-resolution one for the rest.
WallClockTimer::Wake WallClockTimer::sleep_until(std::optional<TimePoint> moment) {
    HANDLE wake = handles_->wake;
    HANDLE changed = handles_->watcher.changed();
    if (!moment || !handles_->precise) return sleep_to_tick(handles_->timer, wake, changed, moment);
    if (std::chrono::system_clock::now() < *moment - tick_margin) {
        const Wake early = sleep_to_tick(handles_->timer, wake, changed, *moment - tick_margin);
        if (early != Wake::due) return early;
    }
    const auto rest = *moment - std::chrono::system_clock::now();
    if (rest <= rest.zero()) return Wake::due;
    return sleep_precisely(handles_->precise, wake, changed,
                           std::chrono::duration_cast<FileTimeTicks>(rest));
}

// Without a high-resolution timer a watch of the clock would start up to a
// tick late anyway, and so would only cost busy time.
WallClockTimer::Wake WallClockTimer::wait_until(std::optional<TimePoint> moment) {
    if (!moment || !handles_->precise) return sleep_until(moment);
    if (std::chrono::system_clock::now() < *moment - wake_lead) {
        const Wake early = sleep_until(*moment - wake_lead);
        if (early != Wake::due) return early;
    }
    return watch_until(*moment);
}

void WallClockTimer::wake() { SetEvent(handles_->wake); }

}  // namespace morvane::platform
