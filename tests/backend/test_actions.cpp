#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <variant>

#include "backend/runner/actions.h"
#include "core/trigger.h"
#include "temp_folder.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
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
    auto logged = morvane::wrap({"act_2",
                                 [&] {
                                     seen.push_back(read_all(log));
                                     return morvane::platform::Status{};
                                 }},
                                log.string());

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
    auto logged = morvane::wrap({"act_1",
                                 [&] {
                                     ran = true;
                                     return morvane::platform::Status{};
                                 }},
                                (dir / "no" / "logs").string());
    testing::internal::CaptureStderr();
    logged();
    std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ran);
    EXPECT_EQ(errors.rfind("drennet: the action log: ", 0), 0u) << errors;
    EXPECT_NE(errors.find("logs: cannot open"), std::string::npos) << errors;
}

// What the action's tries said, and where the reports go meanwhile.
class CommandStartTest : public LoggedActionTest {
  protected:
    void SetUp() override {
        LoggedActionTest::SetUp();
        morvane::report_action_failures_to([this](const morvane::StatusLine& line) {
            reported.push_back(morvane::status_text(line));
        });
    }
    void TearDown() override {
        morvane::report_action_failures_to([](const morvane::StatusLine& line) {
            morvane::diagnostic(morvane::status_text(line));
        });
        LoggedActionTest::TearDown();
    }

    // An action whose command does not start for its first `refused` tries,
    // each answered as `how`; later tries start it.
    morvane::LoggedAction refusing(int refused, morvane::platform::Status how) {
        return morvane::wrap({"act_1",
                              [this, refused, how] {
                                  tries.push_back(std::chrono::steady_clock::now());
                                  return static_cast<int>(tries.size()) <= refused
                                             ? how
                                             : morvane::platform::Status{};
                              }},
                             (dir / "logs").string());
    }

    std::vector<std::string> log_lines() {
        std::vector<std::string> lines;
        std::istringstream in(read_all(dir / "logs"));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    std::vector<std::string> reported;
    std::vector<std::chrono::steady_clock::time_point> tries;
};

// A wall clock that reads a retry interval later for each try made so far
// after the first: what the tries see of the grace then depends on their
// count alone, however slowly a loaded machine makes each one.
class ClockOfTries : public morvane::Clock {
  public:
    explicit ClockOfTries(const std::vector<std::chrono::steady_clock::time_point>& tries)
        : tries_(tries) {}
    TimePoint now() override {
        const auto made = static_cast<long>(tries_.size());
        return start_ + (made > 1 ? made - 1 : 0) * morvane::LoggedAction::retry_interval;
    }
    TimePoint boot_time() override { return start_ - std::chrono::hours(1); }
    std::chrono::milliseconds time_asleep() override { return {}; }

  private:
    const std::vector<std::chrono::steady_clock::time_point>& tries_;
    const TimePoint start_ = std::chrono::system_clock::now();
};

const morvane::platform::Status no_room{127, "shutdown -P now: Resource temporarily unavailable",
                                        true, true};
const morvane::platform::Status no_program{127, "shutdown -P now: No such file or directory", true,
                                           false};
const morvane::platform::Status exited{1, "systemctl suspend: exited with 1"};
const std::string call = R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d(\.\d{6})?-act_1-\(\)-\{\}$)";
const std::string not_started =
    R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d(\.\d{6})?-act_1-could not start: )";

// No process could be made (a limit on processes reached): the log says the
// command did not start, each try has its line, and the command starts once
// the system has room again, a second after the try before.
TEST_F(CommandStartTest, ACommandWithNoRoomToStartIsTriedAgainEverySecond) {
    refusing(2, no_room)();
    ASSERT_EQ(tries.size(), 3u);
    for (size_t i = 1; i < tries.size(); ++i)
        EXPECT_GE(tries[i] - tries[i - 1], morvane::LoggedAction::retry_interval);
    const auto lines = log_lines();
    ASSERT_EQ(lines.size(), 5u) << read_all(dir / "logs");
    for (size_t i : {0, 2, 4})
        EXPECT_TRUE(std::regex_search(lines[i], std::regex(call))) << lines[i];
    for (size_t i : {1, 3}) {
        EXPECT_TRUE(std::regex_search(lines[i], std::regex(not_started))) << lines[i];
        EXPECT_NE(lines[i].find(no_room.text), std::string::npos) << lines[i];
    }
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_EQ(
        reported[0].rfind("drennet: act_1: could not start, trying again every second until ", 0),
        0u)
        << reported[0];
    EXPECT_NE(reported[0].find(": " + no_room.text), std::string::npos) << reported[0];
    EXPECT_EQ(morvane::read_status_line(reported[1]).kind,
              morvane::StatusKind::action_started_on_retry)
        << reported[1];
    EXPECT_NE(reported[1].find(", try 3"), std::string::npos) << reported[1];
}

// A command is tried again only while the moment it fired is within the
// grace of a late moment, and only when the system lacked room for it; one
// that ran and failed, or cannot be found, is told once.
TEST_F(CommandStartTest, TriesEndWithTheGraceOrAtOnceWhenAnotherTryCannotHelp) {
    using morvane::StatusKind;
    struct Case {
        const char* label;
        std::chrono::milliseconds fired_ago;
        const morvane::platform::Status* how;
        size_t tries;
        std::vector<StatusKind> reported;
        size_t not_started_lines;
    };
    const auto grace = std::chrono::seconds(morvane::late_grace_seconds);
    const Case cases[] = {
        {"no room, grace ending after one more try",
         grace - 1500ms,
         &no_room,
         2,
         {StatusKind::action_start_retried, StatusKind::action_given_up},
         2},
        {"no room, grace already over",
         grace + 1s,
         &no_room,
         1,
         {StatusKind::action_not_started},
         1},
        {"no such program", 0ms, &no_program, 1, {StatusKind::action_not_started}, 1},
        {"ran and failed", 0ms, &exited, 1, {StatusKind::action_not_done}, 0},
    };
    for (const Case& c : cases) {
        reported.clear();
        tries.clear();
        std::filesystem::remove(dir / "logs");
        ClockOfTries clock(tries);
        refusing(100, *c.how)(morvane::Json::object(), clock, clock.now() - c.fired_ago);
        EXPECT_EQ(tries.size(), c.tries) << c.label;
        std::vector<StatusKind> kinds;
        for (const std::string& line : reported)
            kinds.push_back(morvane::read_status_line(line).kind);
        EXPECT_EQ(kinds, c.reported) << c.label;
        ASSERT_FALSE(reported.empty()) << c.label;
        EXPECT_NE(reported.back().find(c.how->text), std::string::npos) << reported.back();
        const auto lines = log_lines();
        EXPECT_EQ(lines.size(), c.tries + c.not_started_lines) << c.label;
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& line) {
                                    return std::regex_search(line, std::regex(not_started));
                                }),
                  static_cast<long>(c.not_started_lines))
            << c.label;
    }
}

}  // namespace
