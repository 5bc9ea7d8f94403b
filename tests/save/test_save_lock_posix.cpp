// The task file's lock as another user on the machine may try it: a lock
// file of theirs, which they may hold for ever, is refused at once, with a
// message the 错误 box shows, and nothing is written or started.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "end_to_end.h"
#include "save/save_flow.h"
#include "temp_folder.h"

namespace morvane::test {
namespace {

namespace fs = std::filesystem;

class SaveLock : public InTempFolder {};

TEST_F(SaveLock, a_lock_file_of_another_user_is_refused_without_waiting) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    std::ofstream("config.json.lock").close();
    ASSERT_EQ(::chown("config.json.lock", ::geteuid() + 1, ::getegid()), 0);
    // Its owner holds it, as a hostile user would.
    const int held = ::open("config.json.lock", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

    TaskFileGuard guard;
    ASSERT_TRUE(guard.load().ok());
    int pauses = 0;
    bool started = false;
    SaveSteps steps;
    steps.now = [] { return std::time(nullptr); };
    steps.ask = [](const std::string&) { return true; };
    steps.waiting.pause = [&pauses] { ++pauses; };
    steps.start_runner = [&started](platform::ProcessId*) {
        started = true;
        return platform::Status{};
    };
    const SaveOutcome outcome = save_tasks({date_task("关机", far_ahead)}, guard, steps);
    ::close(held);

    EXPECT_EQ(outcome.kind, SaveOutcome::Kind::failed);
    EXPECT_EQ(outcome.text,
              "任务未保存：config.json.lock 属于另一个用户，不予使用（谁占用它，"
              "谁就能让每次保存都等待后失败）；请删除它后再保存");
    EXPECT_EQ(pauses, 0);
    EXPECT_FALSE(started);
    EXPECT_FALSE(fs::exists("config.json"));
}

}  // namespace
}  // namespace morvane::test
