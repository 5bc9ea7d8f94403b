#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <regex>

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

TEST(FuncMap, NamesTheTwoActionsInOrder) {
    const auto& map = morvane::func_map();
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map[0].name, "关机");
    EXPECT_EQ(map[0].action.name(), "act_1");
    EXPECT_EQ(map[1].name, "重启");
    EXPECT_EQ(map[1].action.name(), "act_2");
    EXPECT_EQ(morvane::find_action("重启"), &map[1].action);
    EXPECT_EQ(morvane::find_action("注销"), nullptr);
    EXPECT_EQ(morvane::find_action(""), nullptr);
}

// Each row carries its command line for both systems; which one a build
// runs is the platform tests' to check.
TEST(FuncMap, EachActionCarriesItsCommandLines) {
    const auto& map = morvane::func_map();
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map[0].command.windows.text(), "shutdown -f -s -t 0");
    EXPECT_EQ(map[1].command.windows.text(), "shutdown -r -f -t 0");
    EXPECT_EQ(map[0].command.posix.text(), "shutdown -P now");
    EXPECT_EQ(map[1].command.posix.text(), "shutdown -r now");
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
    EXPECT_NE(errors.find("logs: cannot open"), std::string::npos) << errors;
}

}  // namespace
