// A wall-clock step seen by the Windows runner under wine. This test runs in a
// wine prefix of its own whose programs, wine server included, read the clock
// through libfaketime: writing an offset to the file MORVANE_CLOCK_OFFSET_FILE
// names steps the clock they all see, and the machine's clock is never set.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "runner_on_wine.h"

namespace {

// wine's own call for the Windows name of a Unix path.
fs::path windows_path_of(const char* unix_path) {
    using DosName = wchar_t*(CDECL*)(const char*);
    // Through void*, as GetProcAddress's own type matches no real function.
    auto dos_name = reinterpret_cast<DosName>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
    if (!dos_name) return {};
    wchar_t* name = dos_name(unix_path);
    if (!name) return {};
    fs::path path = name;
    HeapFree(GetProcessHeap(), 0, name);
    return path;
}

class WallClockStep : public RunnerOnWine {
  protected:
    void SetUp() override {
        const char* offset_file = std::getenv("MORVANE_CLOCK_OFFSET_FILE");
        ASSERT_TRUE(offset_file) << "needs a clock that can be stepped";
        offsets = windows_path_of(offset_file);
        ASSERT_FALSE(offsets.empty());
        set_clock_offset("+0");
        RunnerOnWine::SetUp();
    }
    void TearDown() override {
        RunnerOnWine::TearDown();
        set_clock_offset("+0");
    }
    // Every program in the prefix reads the file at every look at the clock,
    // so it is replaced whole: one that read it half-written would not start.
    void set_clock_offset(const std::string& seconds) const {
        fs::path next = offsets;
        next += ".next";
        write_bytes(next, seconds + "\n");
        MoveFileExW(next.c_str(), offsets.c_str(), MOVEFILE_REPLACE_EXISTING);
    }

    fs::path offsets;
};

// The runner waits for a task ten minutes ahead; the clock is then set ten
// minutes forward. The absolute waitable timer must notice at once: without
// the step the task would fire only after ten minutes, far past the deadline.
TEST_F(WallClockStep, SetForwardFiresWhatBecameDue) {
    const std::time_t due = std::time(nullptr) + 600;
    write_tasks({date_task("关机", due)});
    Process& runner = start_runner();
    ASSERT_TRUE(eventually([&] { return summary_written(runner, 1); })) << runner.error_text();
    ASSERT_EQ(summary(runner), std::vector<std::string>{"task 0: next " + local_text(due)});
    EXPECT_EQ(read_all(record), "");

    set_clock_offset("+600");
    EXPECT_TRUE(eventually([&] { return !read_all(record).empty(); }))
        << "the step went unnoticed; runner said: " << runner.error_text();
    EXPECT_EQ(read_all(record), "-f -s -t 0\n");
    EXPECT_NE(read_all(folder / "logs").find("-act_1-()-{}\n"), std::string::npos);
}

// A task due every second fires on; the clock is then set an hour back. On
// Windows whoever sets the clock tells every top-level window so
// (WM_TIMECHANGE), as this test does after the step: the runner must compute
// its next moment from the new time and go on firing, not wait an hour for
// the moment it computed before.
TEST_F(WallClockStep, SetBackGoesOnFromTheNewTime) {
    write_task_text(
        R"([{"act": ["重启", {}], "fac": ["定时", {"trigger": "cron", "second": "*"}], )"
        R"("name": "每秒", "is_enable": true}])");
    Process& runner = start_runner();
    ASSERT_TRUE(eventually([&] { return summary_written(runner, 1); })) << runner.error_text();
    ASSERT_TRUE(eventually([&] { return lines_of(read_all(record)).size() >= 2; }));

    set_clock_offset("-3600");
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(HWND_BROADCAST, WM_TIMECHANGE, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
    const size_t calls = lines_of(read_all(record)).size();
    EXPECT_TRUE(eventually([&] { return lines_of(read_all(record)).size() >= calls + 2; }))
        << "no task fired after the clock was set back";
    for (const auto& line : lines_of(read_all(record))) EXPECT_EQ(line, "-r -f -t 0");
}

}  // namespace
