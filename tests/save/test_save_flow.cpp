// Save as the window runs it, with the window's questions, the runner and
// the start at logon given as fakes: what it asks, what it writes, what it
// starts, and what it tells the user.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>

#include "backend/runner/runner_status.h"
#include "core/file_io.h"
#include "end_to_end.h"
#include "save/save_flow.h"
#include "save/save_questions.h"
#include "temp_folder.h"

namespace morvane::test {
namespace {

namespace fs = std::filesystem;
using Kind = SaveOutcome::Kind;

// Save runs at this moment (TZ is pinned for every test).
const std::time_t now = to_epoch(*parse_date_time("2026-12-24 12:00:00"));

// A task far ahead: never asked about, always ahead for the start at logon.
Json ahead(const std::string& name = "年末") {
    return task("关机", {{"trigger", "cron"}, {"year", 2099}}, true, name);
}

void put(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The task file's bytes; none when there is no file.
std::optional<std::string> file_of(const fs::path& path) {
    if (!fs::exists(path)) return std::nullopt;
    return read_all(path);
}

// Works in a folder of its own, since Save writes ./config.json. The steps
// are fakes that note what was done, in order.
class SaveFlow : public TempFolder {
  protected:
    void SetUp() override {
        TempFolder::SetUp();
        before = fs::current_path();
        fs::current_path(dir);
    }
    void TearDown() override {
        fs::current_path(before);
        TempFolder::TearDown();
    }

    SaveSteps steps() {
        SaveSteps made;
        made.now = [] { return now; };
        made.ask = [this](const std::string& question) {
            asked.push_back(question);
            if (answers.empty()) return false;
            const bool answer = answers.front();
            answers.pop_front();
            return answer;
        };
        // Each pause moves the steady clock on, so patience runs out
        // without the test waiting.
        made.waiting.pause = [this] {
            steady += std::chrono::milliseconds(500);
            ++pauses;
            if (on_pause) on_pause();
        };
        made.waiting.now = [this] { return steady; };
        made.written = [this] { done.push_back("written"); };
        made.start_runner = [this](platform::ProcessId* pid) {
            done.push_back("start");
            *pid = 4242;
            return started;
        };
        made.runner_summary = [this](platform::ProcessId pid, std::size_t records) {
            done.push_back("summary of " + std::to_string(pid) + " for " + std::to_string(records));
            return summary;
        };
        made.set_start_at_logon = [this](bool wanted) {
            done.push_back(wanted ? "start at logon" : "no start at logon");
            return at_logon;
        };
        made.start_at_logon_turned_off = [this] { return logon_turned_off; };
        return made;
    }

    fs::path before;
    std::deque<bool> answers;
    std::vector<std::string> asked;
    std::vector<std::string> done;
    platform::Status started{0, "started"};
    RunnerReport summary{true, "执行程序已启动，1 个任务"};
    platform::Status at_logon{0, "registered"};
    bool logon_turned_off = false;
    std::chrono::steady_clock::time_point steady{};
    int pauses = 0;
    std::function<void()> on_pause;
};

// What a Save starts from, what happens meanwhile, and what it must end in.
struct SaveCase {
    const char* name = "";
    // The task file as the editor opened it; none: no file.
    std::optional<std::string> opened;
    // The file as another editor left it after that; none: as opened.
    std::optional<std::string> meanwhile;
    std::vector<Json> records;
    std::deque<bool> answers;
    platform::Status started{0, "started"};
    RunnerReport summary{true, "执行程序已启动，1 个任务"};
    platform::Status at_logon{0, "registered"};
    bool logon_turned_off = false;
    // The records whose condition task the running runner has run already.
    std::vector<bool> ran;

    Kind kind = Kind::applied;
    std::string text;
    std::vector<std::string> asked;
    // Whether the file holds the records afterwards; otherwise it is as
    // it was before the Save.
    bool written = false;
    std::vector<std::string> done;
    // The backup of the file as opened; none: no backup.
    std::optional<std::string> backup;
};

const std::vector<std::string> all_steps = {"written", "start", "summary of 4242 for 1",
                                            "start at logon"};

std::string list_of(const std::vector<Json>& records) { return dump_task_list(records); }

SaveCase with(const char* name, const std::function<void(SaveCase&)>& set) {
    SaveCase c;
    c.name = name;
    set(c);
    return c;
}

std::vector<SaveCase> save_cases() {
    const std::string other = list_of({ahead("另一个编辑器的任务")});
    const Json idle =
        task("关机",
             {{"trigger", "condition"}, {"condition", "cpu_idle"}, {"percent", 10}, {"minutes", 5}},
             true, "空闲");
    Json idle_again = idle;
    idle_again["name"] = "未执行过";
    return {
        with("a first Save writes the file and tells what the runner made of it",
             [&](SaveCase& c) {
                 c.records = {ahead()};
                 c.text = "任务已保存，执行程序已启动，1 个任务";
                 c.written = true;
                 c.done = all_steps;
             }),
        with("an empty list is written, the runner started, no start at logon wanted",
             [&](SaveCase& c) {
                 c.opened = list_of({ahead()});
                 c.summary = {true, "执行程序已启动，0 个任务"};
                 c.text = "任务已保存，执行程序已启动，0 个任务";
                 c.written = true;
                 c.done = {"written", "start", "summary of 4242 for 0", "no start at logon"};
             }),
        with("a runner that cannot be started is told after the file is written",
             [&](SaveCase& c) {
                 c.records = {ahead()};
                 c.started = {2, "找不到 drennet.exe"};
                 c.kind = Kind::failed;
                 c.text = "任务已保存，但无法启动执行程序：找不到 drennet.exe";
                 c.written = true;
                 c.done = {"written", "start"};
             }),
        with("a runner that reports a problem",
             [&](SaveCase& c) {
                 c.records = {ahead()};
                 c.summary = {false, "执行程序未能启动：drennet: 无法读取任务文件"};
                 c.kind = Kind::failed;
                 c.text = "任务已保存，执行程序未能启动：drennet: 无法读取任务文件";
                 c.written = true;
                 c.done = all_steps;
             }),
        with("a start at logon that cannot be registered",
             [&](SaveCase& c) {
                 c.records = {ahead()};
                 c.at_logon = {5, "拒绝访问"};
                 c.kind = Kind::failed;
                 c.text = "任务已保存，执行程序已启动，1 个任务；无法设置登录时启动：拒绝访问";
                 c.written = true;
                 c.done = all_steps;
             }),
        with("a start at logon the user turned off stays off and is told",
             [&](SaveCase& c) {
                 c.records = {ahead()};
                 c.logon_turned_off = true;
                 c.text =
                     "任务已保存，执行程序已启动，1 "
                     "个任务；登录时启动已被用户关闭，保存未改变这一设置";
                 c.written = true;
                 c.done = all_steps;
             }),
        with("tasks that never run are asked about, and declining writes nothing",
             [&](SaveCase& c) {
                 c.records = {date_task("关机", now - 3600, true, "过去"),
                              task("局域网", {{"trigger", "cron"}, {"hour", 3}}, true, "网")};
                 c.kind = Kind::withdrawn;
                 c.asked = {
                     "以下已启用的任务永远不会执行：\n第 1 条“过去”（关机）：已过期\n"
                     "第 2 条“网”（局域网）：执行程序没有这个动作\n仍要保存吗？"};
             }),
        with("tasks that never run are saved when the user says so",
             [&](SaveCase& c) {
                 c.records = {date_task("关机", now - 3600, true, "过去")};
                 c.answers = {true};
                 c.summary = {true, "执行程序已启动，0 个任务"};
                 c.text = "任务已保存，执行程序已启动，0 个任务";
                 c.asked = {
                     "以下已启用的任务永远不会执行：\n第 1 条“过去”（关机）：已过期\n仍要保存吗？"};
                 c.written = true;
                 c.done = {"written", "start", "summary of 4242 for 1", "no start at logon"};
             }),
        with("of many tasks that never run, the first twenty are named",
             [&](SaveCase& c) {
                 std::string named;
                 for (int i = 0; i < 25; ++i) {
                     c.records.push_back(
                         date_task("关机", now - 3600, true, "过去" + std::to_string(i)));
                     if (i < 20)
                         named += "第 " + std::to_string(i + 1) + " 条“过去" + std::to_string(i) +
                                  "”（关机）：已过期\n";
                 }
                 c.kind = Kind::withdrawn;
                 c.asked = {"以下已启用的任务永远不会执行：\n" + named +
                            "……另有 5 个\n仍要保存吗？"};
             }),
        with("a disabled task is asked about never",
             [&](SaveCase& c) {
                 c.records = {date_task("关机", now - 3600, false, "过去"), ahead()};
                 c.summary = {true, "执行程序已启动，1 个任务"};
                 c.text = "任务已保存，执行程序已启动，1 个任务";
                 c.written = true;
                 c.done = {"written", "start", "summary of 4242 for 2", "start at logon"};
             }),
        // A name is shown as typed, even one that looks like a place marker.
        with("tasks due within the minute or just past are asked about",
             [&](SaveCase& c) {
                 c.records = {date_task("重启", now + 30, true, "50%1"),
                              date_task("关机", now - 5, true, "%2 刚过")};
                 c.kind = Kind::withdrawn;
                 c.asked = {
                     "保存后，以下任务将在 60 秒内执行：\n第 1 条“50%1”（重启）：30 秒后执行\n"
                     "第 2 条“%2 刚过”（关机）：时间已过 5 秒，保存后立即执行\n仍要保存吗？"};
             }),
        with("a condition task already run is asked about, and declining writes nothing",
             [&](SaveCase& c) {
                 c.records = {idle, ahead(), idle_again};
                 c.ran = {true, false, false};
                 c.kind = Kind::withdrawn;
                 c.asked = {
                     "以下条件任务已经执行过，保存后将重新等待其条件，满足时会再次执行：\n"
                     "第 1 条“空闲”（关机）\n"
                     "不想再次执行，请先取消勾选“启用”或删除它。仍要保存吗？"};
             }),
        with("a condition task already run but now disabled is not asked about",
             [&](SaveCase& c) {
                 Json disabled = idle;
                 disabled["is_enable"] = false;
                 c.records = {disabled};
                 c.ran = {true};
                 c.summary = {true, "执行程序已启动，0 个任务"};
                 c.text = "任务已保存，执行程序已启动，0 个任务";
                 c.written = true;
                 c.done = {"written", "start", "summary of 4242 for 1", "no start at logon"};
             }),
        with("a date task the running runner ran is no reason to ask",
             [&](SaveCase& c) {
                 c.records = {date_task("关机", now - 3, true, "刚才")};
                 c.ran = {true};
                 c.summary = {true, "执行程序已启动，0 个任务"};
                 c.text = "任务已保存，执行程序已启动，0 个任务";
                 c.written = true;
                 c.done = {"written", "start", "summary of 4242 for 1", "no start at logon"};
             }),
        with("a date task the running runner ran is named as done when another is asked about",
             [&](SaveCase& c) {
                 c.records = {date_task("关机", now - 3, true, "刚才"),
                              date_task("重启", now + 30, true, "马上")};
                 c.ran = {true, false};
                 c.kind = Kind::withdrawn;
                 c.asked = {
                     "保存后，以下任务将在 60 秒内执行：\n"
                     "第 1 条“刚才”（关机）：已于 3 秒前执行过，保存后不再执行\n"
                     "第 2 条“马上”（重启）：30 秒后执行\n仍要保存吗？"};
             }),
        with("another editor's Save meanwhile is asked about, and kept when declined",
             [&](SaveCase& c) {
                 c.opened = list_of({ahead()});
                 c.meanwhile = other;
                 c.records = {ahead("本窗口的任务")};
                 c.kind = Kind::withdrawn;
                 c.asked = {overwrite_question()};
             }),
        with("another editor's Save meanwhile is replaced when the user says so",
             [&](SaveCase& c) {
                 c.opened = list_of({ahead()});
                 c.meanwhile = other;
                 c.records = {ahead("本窗口的任务")};
                 c.answers = {true};
                 c.text = "任务已保存，执行程序已启动，1 个任务";
                 c.asked = {overwrite_question()};
                 c.written = true;
                 c.done = all_steps;
             }),
        with("a file that could not be read at start is kept before it is replaced",
             [&](SaveCase& c) {
                 c.opened = "[{\"act\": ";
                 c.records = {ahead()};
                 c.text = "任务已保存，执行程序已启动，1 个任务";
                 c.written = true;
                 c.done = all_steps;
                 c.backup = "[{\"act\": ";
             }),
    };
}

class SaveCases : public SaveFlow, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(SaveCases, asks_writes_starts_and_tells) {
    const SaveCase& c = GetParam();
    if (c.opened) put(task_file_path, *c.opened);
    TaskFileGuard guard;
    const auto loaded = guard.load();
    EXPECT_EQ(loaded.ok(), !c.backup.has_value()) << loaded.error();
    if (c.meanwhile) put(task_file_path, *c.meanwhile);
    const std::optional<std::string> before_save = file_of(task_file_path);
    answers = c.answers;
    started = c.started;
    summary = c.summary;
    at_logon = c.at_logon;
    logon_turned_off = c.logon_turned_off;

    SaveSteps made = steps();
    made.already_ran = [&c](std::size_t record) { return record < c.ran.size() && c.ran[record]; };
    const SaveOutcome outcome = save_tasks(c.records, guard, made);

    EXPECT_EQ(outcome.kind, c.kind);
    EXPECT_EQ(outcome.text, c.text);
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(done, c.done);
    EXPECT_EQ(file_of(task_file_path), c.written ? list_of(c.records) : before_save);
    EXPECT_EQ(file_of("config.json.bak"), c.backup);
    // What was written is what the editor knows: a second Save asks nothing.
    if (c.written) {
        EXPECT_FALSE(guard.changed_since_known());
    }
}

INSTANTIATE_TEST_SUITE_P(Save, SaveCases, ::testing::ValuesIn(save_cases()),
                         [](const ::testing::TestParamInfo<SaveCase>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

// The runner tells a date task it ran by its date and action; Save knows
// the task again by those, whatever else changed.
TEST(DateTaskRan, IsKnownByItsDateAndAction) {
    StatusLine ran;
    ran.kind = StatusKind::task_date_ran;
    ran.task = 3;
    ran.moment = *parse_date_time("2026-12-24 11:59:57");
    ran.detail = "关机";
    StatusLine next = ran;
    next.kind = StatusKind::task_next;
    const struct {
        const char* what;
        Json record;
        std::vector<StatusLine> lines;
        bool known;
    } cases[] = {
        {"same date and action", date_task("关机", "2026-12-24 11:59:57"), {ran}, true},
        {"renamed and disabled",
         date_task("关机", "2026-12-24 11:59:57", false, "新名"),
         {ran},
         true},
        {"another action", date_task("重启", "2026-12-24 11:59:57"), {ran}, false},
        {"another date", date_task("关机", "2026-12-24 11:59:58"), {ran}, false},
        {"only scheduled", date_task("关机", "2026-12-24 11:59:57"), {next}, false},
        {"a calendar task", task("关机", {{"trigger", "cron"}, {"second", 57}}), {ran}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(date_task_ran(c.record, c.lines), c.known) << c.what;
}

// Another editor's Save holds the lock: this one waits for it, and gives up
// with a message when it is held on and on (a question left open there).
TEST_F(SaveFlow, waits_for_another_saves_lock_and_gives_up_in_time) {
    for (const bool released : {true, false}) {
        SCOPED_TRACE(released ? "released" : "held on");
        fs::remove(task_file_path);
        done.clear();
        pauses = 0;
        auto other = std::make_unique<file_io::FileLock>("config.json.lock");
        ASSERT_TRUE(other->try_lock());
        on_pause = [&] {
            if (released) other.reset();
        };
        TaskFileGuard guard;
        ASSERT_TRUE(guard.load().ok());

        const SaveOutcome outcome = save_tasks({ahead()}, guard, steps());

        EXPECT_GE(pauses, 1);
        if (released) {
            EXPECT_EQ(outcome.kind, Kind::applied);
            EXPECT_EQ(done, all_steps);
            EXPECT_EQ(file_of(task_file_path), list_of({ahead()}));
        } else {
            EXPECT_EQ(outcome.kind, Kind::failed);
            EXPECT_EQ(outcome.text,
                      "任务未保存：另一个编辑器正在保存 config.json（config.json.lock "
                      "已被占用超过 10 秒），请稍后再保存");
            EXPECT_TRUE(done.empty());
            EXPECT_EQ(file_of(task_file_path), std::nullopt);
        }
    }
}

// The runner's summary as Save reads it from the status file, for a runner
// still running (this test's own process stands in for it).
TEST_F(SaveFlow, reads_the_runners_summary_or_tells_it_is_missing) {
    const platform::ProcessId self = platform::own_process_id();
    const std::string head = runner_status_head(now, self);
    struct Case {
        const char* what;
        std::optional<std::string> status;
        std::size_t records;
        RunnerReport expected;
    };
    const Case cases[] = {
        {"every task reported",
         head + "task 0: next 2099-01-01 00:00:00\ntask 1: disabled\n",
         2,
         {true, "执行程序已启动，1 个任务"}},
        {"a task skipped",
         head + "task 0: skipped: no such action\n",
         1,
         {true, "执行程序已启动，0 个任务；第 1 条任务已跳过：no such action"}},
        {"nothing to run", head, 0, {true, "执行程序已启动，0 个任务"}},
        {"not all tasks yet",
         head + "task 0: next 2099-01-01 00:00:00\n",
         2,
         {false, "执行程序（进程 " + std::to_string(self) + "）已启动，但 12 秒内未报告其任务"}},
        {"another runner's file",
         runner_status_head(now, self + 1),
         0,
         {false, "执行程序（进程 " + std::to_string(self) + "）已启动，但 12 秒内未报告其任务"}},
        {"a process ID of 23 digits",
         "started 2026-12-24 12:00:00\npid 99999999999999999999999\ntask 0: never\n",
         1,
         {false, "执行程序（进程 " + std::to_string(self) + "）已启动，但 12 秒内未报告其任务"}},
        {"no file",
         std::nullopt,
         1,
         {false, "执行程序（进程 " + std::to_string(self) + "）已启动，但 12 秒内未报告其任务"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(runner_status_path);
        if (c.status) put(runner_status_path, *c.status);
        const RunnerReport report = wait_for_runner(self, c.records, steps().waiting);
        EXPECT_EQ(report.ok, c.expected.ok);
        EXPECT_EQ(report.text, c.expected.text);
    }
}

}  // namespace
}  // namespace morvane::test
