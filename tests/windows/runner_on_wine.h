#pragma once

// What the end-to-end tests of the Windows runner under wine share. Every test
// works in a fresh folder (with Chinese in its name, as a user's folder may
// have) holding its own copy of drennet.exe and the task file,
// starts runners there the way the editor does, and watches what they write.
// The power actions reach the system folder's shutdown.exe, which these tests
// replace with a recorder; each test first checks that the recorder is what
// runs there, and these tests refuse to run anywhere but under wine.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/date_time.h"
#include "core/task_file.h"
#include "end_to_end.h"
#include "eventually.h"
#include "temp_folder.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using morvane::Json;
using morvane::test::date_task;
using morvane::test::far_ahead;
using morvane::test::lines_of;
using morvane::test::local_text;

// Generous: wine starts a process in well under a second, but a loaded CI
// machine may be slow. No test asserts on how fast anything happens.
inline constexpr auto deadline = eventually_deadline;

inline std::wstring wide(const std::string& text) {
    int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(size, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

inline void write_bytes(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

inline fs::path beside_this_program(const wchar_t* name) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    return fs::path(self).parent_path() / name;
}

inline fs::path system_folder() {
    wchar_t folder[MAX_PATH];
    GetSystemDirectoryW(folder, MAX_PATH);
    return folder;
}

inline bool under_wine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// A process started with its standard error going to a file (and nothing on
// its other standard streams), in a given working folder. Ended at once when
// the test lets go of it.
class Process {
  public:
    Process(const fs::path& program, const std::wstring& command_line, const fs::path& folder,
            const fs::path& error_file)
        : error_file_(error_file) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        Handle error(CreateFileW(error_file.c_str(), GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        Handle nothing(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                                   nullptr));
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = nothing.get();
        startup.hStdOutput = nothing.get();
        startup.hStdError = error.get();
        PROCESS_INFORMATION info{};
        std::wstring line = command_line;
        if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                            nullptr, folder.c_str(), &startup, &info))
            throw std::runtime_error("cannot start " + program.u8string() + ": error " +
                                     std::to_string(GetLastError()));
        CloseHandle(info.hThread);
        process_.reset(info.hProcess);
    }
    ~Process() {
        if (process_ && running()) {
            TerminateProcess(process_.get(), 1);
            WaitForSingleObject(process_.get(), 10000);
        }
    }
    Process(Process&&) = default;

    bool running() const { return WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT; }

    std::optional<DWORD> exit_code() const {
        if (WaitForSingleObject(process_.get(), std::chrono::milliseconds(deadline).count()) !=
            WAIT_OBJECT_0)
            return std::nullopt;
        DWORD code = 0;
        GetExitCodeProcess(process_.get(), &code);
        return code;
    }

    std::string error_text() const { return read_all(error_file_); }

  private:
    Handle process_;
    fs::path error_file_;
};

class RunnerOnWine : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!under_wine()) return;
        // Installed by every run: a wine update would bring its stub back.
        CopyFileW(beside_this_program(L"shutdown-recorder.exe").c_str(),
                  (system_folder() / "shutdown.exe").c_str(), FALSE);
    }

    void SetUp() override {
        ASSERT_TRUE(under_wine()) << "these tests replace the system folder's shutdown.exe, so "
                                     "they run only under wine";
        folder = morvane::test::new_test_folder("morvane-任务-");
        record = folder / "shutdown-calls";
        ASSERT_TRUE(SetEnvironmentVariableW(L"MORVANE_SHUTDOWN_RECORD", record.c_str()));
        ASSERT_NO_FATAL_FAILURE(check_recorder_runs());
    }

    void TearDown() override {
        runners.clear();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // The runner starts shutdown.exe by its full path in the system folder;
    // starting it the same way must reach the recorder, or no runner starts.
    void check_recorder_runs() {
        Process probe(system_folder() / "shutdown.exe", L"shutdown.exe recorder-probe", folder,
                      folder / "probe-errors");
        ASSERT_EQ(probe.exit_code(), std::optional<DWORD>(0));
        ASSERT_EQ(read_all(record), "recorder-probe\n")
            << "the system folder's shutdown.exe is not the recorder";
        fs::remove(record);
    }

    // Starts a copy of drennet.exe under the given image name from this
    // test's folder, as the editor does with ".\drennet.exe".
    Process& start_runner(const std::string& image = "drennet.exe") {
        fs::path program = folder / fs::u8path(image);
        if (!fs::exists(program)) fs::copy_file(beside_this_program(L"drennet.exe"), program);
        fs::path errors = folder / ("errors-" + std::to_string(runners.size()));
        runners.emplace_back(program, wide(".\\" + image), folder, errors);
        return runners.back();
    }

    // Starts `program` with the logon option in `session`, the folder a
    // logon starts it in, and waits until it says it started at logon; none,
    // with the failure told, when it never does.
    Process* start_at_logon(const fs::path& program, const fs::path& session) {
        runners.emplace_back(program, L"\"" + program.wstring() + L"\" --at-logon", session,
                             folder / "errors-logon");
        Process& runner = runners.back();
        if (eventually(
                [&] { return runner.error_text().find("started at logon") != std::string::npos; }))
            return &runner;
        ADD_FAILURE() << "not started at logon: " << runner.error_text();
        return nullptr;
    }

    // The task file as given, byte for byte.
    void write_task_text(const std::string& json) const {
        write_bytes(folder / "config.json", json);
    }
    void write_tasks(const std::vector<Json>& records) const {
        write_bytes(folder / "config.json", morvane::dump_task_list(records));
    }

    // The lines "task N: ..." the runner writes once it has scheduled its tasks.
    static std::vector<std::string> summary(const Process& runner) {
        std::vector<std::string> out;
        for (const auto& line : lines_of(runner.error_text()))
            if (line.rfind("task ", 0) == 0) out.push_back(line);
        return out;
    }
    static bool summary_written(const Process& runner, size_t tasks) {
        return summary(runner).size() >= tasks;
    }

    fs::path folder;
    fs::path record;
    // A deque, so that adding a runner leaves references to the others valid.
    std::deque<Process> runners;
};
