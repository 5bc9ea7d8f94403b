#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <regex>
#include <utility>
#include <variant>

#include "backend/actions.h"
#include "temp_folder.h"

namespace fs = std::filesystem;
using morvane::LocalDateTime;

namespace {

TEST(LogLine, IsTheLocalTimeTheActionsNameAndTheEmptyArguments) {
    struct Case {
        LocalDateTime when;
        const char* action;
        const char* line;
    };
    const Case cases[] = {
        {{2026, 12, 24, 23, 30, 0, 153}, "act_1", "2026-12-24 23:30:00.000153-act_1-()-{}\n"},
        {{2026, 12, 24, 23, 30, 0, 0}, "act_1", "2026-12-24 23:30:00-act_1-()-{}\n"},
        {{2027, 1, 2, 3, 4, 5, 999999}, "act_2", "2027-01-02 03:04:05.999999-act_2-()-{}\n"},
        {{2027, 1, 2, 3, 4, 5, 1}, "act_2", "2027-01-02 03:04:05.000001-act_2-()-{}\n"},
        {{2027, 1, 2, 3, 4, 5, 500000}, "act_2", "2027-01-02 03:04:05.500000-act_2-()-{}\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(morvane::log_line(c.when, c.action), c.line);
}

TEST(FuncMap, NamesTheFourActionsInTabOrder) {
    const auto& map = morvane::func_map();
    ASSERT_EQ(map.size(), 4u);
    const std::pair<const char*, const char*> names[] = {
        {"关机", "act_1"}, {"重启", "act_2"}, {"睡眠", "act_3"}, {"休眠", "act_4"}};
    for (size_t i = 0; i < map.size(); ++i) {
        EXPECT_EQ(map[i].name, names[i].first);
        EXPECT_EQ(map[i].action.name(), names[i].second);
        EXPECT_EQ(morvane::find_action(names[i].first), &map[i].action);
    }
    for (const char* other : {"注销", "局域网", "自定义", ""})
        EXPECT_EQ(morvane::find_action(other), nullptr) << other;
}

std::string text_of(const morvane::platform::Way& way) {
    if (const auto* command = std::get_if<morvane::platform::Command>(&way)) return command->text();
    return std::get<morvane::platform::PowerState>(way) == morvane::platform::PowerState::sleep
               ? "SetSuspendState(sleep)"
               : "SetSuspendState(hibernate)";
}

// Each row carries what both systems do; which one a build does is the
// platform tests' to check. Sleep and hibernation are calls on Windows,
// never a rundll32 command line.
TEST(FuncMap, EachActionCarriesWhatEachSystemDoes) {
    const auto& map = morvane::func_map();
    ASSERT_EQ(map.size(), 4u);
    const std::pair<const char*, const char*> ways[] = {
        {"shutdown -f -s -t 0", "shutdown -P now"},
        {"shutdown -r -f -t 0", "shutdown -r now"},
        {"SetSuspendState(sleep)", "systemctl suspend"},
        {"SetSuspendState(hibernate)", "systemctl hibernate"},
    };
    for (size_t i = 0; i < map.size(); ++i) {
        EXPECT_EQ(text_of(map[i].does.windows), ways[i].first) << map[i].name;
        EXPECT_EQ(text_of(map[i].does.posix), ways[i].second) << map[i].name;
    }
}

// The page's line is the row's; sleep and hibernation say that nothing is
// forced, and the forced ones that work is lost.
TEST(FuncMap, EachActionSaysWhatItDoes) {
    const auto& map = morvane::func_map();
    ASSERT_EQ(map.size(), 4u);
    EXPECT_EQ(map[0].what, "到时强制关机：所有程序被关闭，未保存的工作会丢失");
    EXPECT_NE(map[1].what.find("未保存的工作会丢失"), std::string::npos);
    for (size_t i : {2, 3}) {
        EXPECT_EQ(map[i].what.rfind("到时" + map[i].name, 0), 0u) << map[i].what;
        EXPECT_NE(map[i].what.find("“强制”对" + map[i].name + "没有意义"), std::string::npos)
            << map[i].what;
    }
}

class LoggedActionTest : public TempFolder {
  protected:
    LoggedActionTest() : TempFolder("morvane-actions-") {}
};

// The action sees its line already in the log, so a forced shutdown cannot
// lose it.
TEST_F(LoggedActionTest, AppendsItsLineBeforeTheActionRuns) {
    const fs::path log = dir / "logs";
    std::vector<std::string> seen;
    auto logged = morvane::wrap({"act_2", [&] { seen.push_back(read_all(log)); }}, log.string());

    // The stamp comes from the precise clock; std::time reads a coarser one,
    // which may still show the last second when the stamp shows the next.
    const auto seconds_now = [] {
        return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    };
    const std::time_t before = seconds_now();
    logged();
    logged();
    const std::time_t after = seconds_now();

    ASSERT_EQ(seen.size(), 2u);
    const std::regex line(R"((\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)(\.\d{6})?-act_2-\(\)-\{\}\n)");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(seen[0], match, line)) << seen[0];
    auto stamp = morvane::parse_date_time(match[1].str());
    ASSERT_TRUE(stamp);
    EXPECT_GE(morvane::to_epoch(*stamp), before);
    EXPECT_LE(morvane::to_epoch(*stamp), after);

    EXPECT_EQ(seen[1].substr(0, seen[0].size()), seen[0]);
    EXPECT_TRUE(std::regex_match(seen[1].substr(seen[0].size()), line)) << seen[1];
    EXPECT_EQ(read_all(log), seen[1]);
}

TEST_F(LoggedActionTest, RunsTheActionWhenTheLogCannotBeWritten) {
    bool ran = false;
    auto logged = morvane::wrap({"act_1", [&] { ran = true; }}, (dir / "no" / "logs").string());
    testing::internal::CaptureStderr();
    logged();
    std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ran);
    EXPECT_EQ(errors.rfind("drennet: the action log: ", 0), 0u) << errors;
    EXPECT_NE(errors.find("logs: cannot open"), std::string::npos) << errors;
}

}  // namespace
