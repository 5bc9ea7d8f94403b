#include <gtest/gtest.h>

#include "core/calendar.h"
#include "core/trigger.h"
#include "local_time.h"

namespace {

using morvane::test::describe;
using morvane::test::moment;
using morvane::test::ScopedTimeZone;

constexpr const char* shanghai = "Asia/Shanghai";
constexpr const char* new_york = "America/New_York";
constexpr const char* never = "never";

struct NextCase {
    const char* name;
    const char* zone;
    const char* pattern;  // the "cron" members as stored
    const char* start;
    const char* expected;
};

void PrintTo(const NextCase& c, std::ostream* out) {
    *out << c.pattern << " after " << c.start << " in " << c.zone;
}

morvane::CalendarPattern pattern_of(const char* members) {
    morvane::Json params = morvane::Json::parse(members);
    params["trigger"] = "cron";
    const morvane::Result<morvane::Trigger> read = morvane::read_trigger(params);
    if (!read) ADD_FAILURE() << members << ": " << read.error();
    return std::get<morvane::CalendarTrigger>(read.value()).pattern;
}

class NextFireTime : public ::testing::TestWithParam<NextCase> {};

TEST_P(NextFireTime, FindsTheFirstMatchingMomentAfterTheStart) {
    const NextCase& c = GetParam();
    ScopedTimeZone zone(c.zone);
    if (!zone.available()) GTEST_SKIP() << c.zone << " cannot be set up here";
    // Windows' C library reaches only to the year 3000.
    if (c.expected != std::string(never) && moment(c.expected) == -1)
        GTEST_SKIP() << c.expected << " is past what this system's C library can represent";
    const auto next = morvane::next_fire_time(pattern_of(c.pattern), moment(c.start));
    const std::string expected =
        c.expected == std::string(never) ? never : describe(moment(c.expected));
    EXPECT_EQ(describe(next), expected);
}

// 2026-12-24 is a Thursday.
const NextCase next_cases[] = {
    {"Weekday0IsMonday", shanghai, R"({"day_of_week": 0})", "2026-12-24 10:00:00",
     "2026-12-28 00:00:00"},
    {"Weekday6IsSunday", shanghai, R"({"day_of_week": 6})", "2026-12-24 10:00:00",
     "2026-12-27 00:00:00"},
    {"WeekdayTodayLaterInTheDay", shanghai, R"({"day_of_week": 3, "hour": 12})",
     "2026-12-24 10:00:00", "2026-12-24 12:00:00"},
    {"WeekdayTodayAlreadyPassed", shanghai, R"({"day_of_week": 3, "hour": 9})",
     "2026-12-24 10:00:00", "2026-12-31 09:00:00"},

    {"HourAndMinuteFireDaily", shanghai, R"({"hour": 23, "minute": 30})", "2026-12-24 23:29:59",
     "2026-12-24 23:30:00"},
    {"StrictlyAfterTheStart", shanghai, R"({"hour": 23, "minute": 30})", "2026-12-24 23:30:00",
     "2026-12-25 23:30:00"},
    {"EverySecond", shanghai, R"({"second": "*"})", "2026-12-24 10:00:00", "2026-12-24 10:00:01"},
    {"EveryMinuteAtSecondZero", shanghai, R"({"minute": "*"})", "2026-12-24 10:00:00",
     "2026-12-24 10:01:00"},
    {"MinuteAloneHourly", shanghai, R"({"minute": 15})", "2026-12-24 10:20:00",
     "2026-12-24 11:15:00"},
    {"HourAloneAtTheFullHour", shanghai, R"({"hour": 5})", "2026-12-24 05:00:00",
     "2026-12-25 05:00:00"},
    {"DayAloneMonthlyAtMidnight", shanghai, R"({"day": 1})", "2026-12-24 10:00:00",
     "2027-01-01 00:00:00"},
    {"MonthAloneOnItsFirstDay", shanghai, R"({"month": 3})", "2026-12-24 10:00:00",
     "2027-03-01 00:00:00"},
    {"YearAloneOnItsFirstMoment", shanghai, R"({"year": 2027})", "2026-12-24 10:00:00",
     "2027-01-01 00:00:00"},
    {"EveryYearOnNewYear", shanghai, R"({"year": "*"})", "2026-12-24 10:00:00",
     "2027-01-01 00:00:00"},
    {"EveryWeekdayAtMidnight", shanghai, R"({"day_of_week": "*"})", "2026-12-24 10:00:00",
     "2026-12-25 00:00:00"},
    {"YearWithEverySecondInBetween", shanghai, R"({"year": 2027, "second": "*"})",
     "2027-06-01 12:00:00", "2027-06-01 12:00:01"},
    {"DigitStringsAsNumbers", shanghai, R"({"hour": "07", "minute": "5"})", "2026-12-24 10:00:00",
     "2026-12-25 07:05:00"},
    {"CarryAcrossTheYearEnd", shanghai,
     R"({"month": 12, "day": 31, "hour": 23, "minute": 59, "second": 59})", "2026-12-31 23:59:59",
     "2027-12-31 23:59:59"},

    {"Feb29InTheNextLeapYear", shanghai, R"({"month": 2, "day": 29})", "2026-12-24 10:00:00",
     "2028-02-29 00:00:00"},
    {"Feb29FourYearsOn", shanghai, R"({"month": 2, "day": 29})", "2028-02-29 00:00:00",
     "2032-02-29 00:00:00"},
    {"Feb29SkipsTheCenturyYear", shanghai, R"({"month": 2, "day": 29})", "2096-03-01 00:00:00",
     "2104-02-29 00:00:00"},
    {"Feb29OnAMonday", shanghai, R"({"month": 2, "day": 29, "day_of_week": 0})",
     "2026-12-24 10:00:00", "2044-02-29 00:00:00"},
    {"Feb29OnAMondayNoneLeftBefore10000", shanghai, R"({"month": 2, "day": 29, "day_of_week": 0})",
     "9990-01-01 00:00:00", never},
    {"Feb29InANonLeapYear", shanghai, R"({"year": 2027, "month": 2, "day": 29})",
     "2026-12-24 10:00:00", never},
    {"Feb29In2100", shanghai, R"({"year": 2100, "month": 2, "day": 29})", "2026-12-24 10:00:00",
     never},

    {"Day31SkipsApril", shanghai, R"({"day": 31})", "2026-04-01 00:00:00", "2026-05-31 00:00:00"},
    {"Day31SkipsFebruary", shanghai, R"({"day": 31})", "2026-01-31 00:00:00",
     "2026-03-31 00:00:00"},
    {"Day31OnAMonday", shanghai, R"({"day": 31, "day_of_week": 0})", "2026-12-24 10:00:00",
     "2027-05-31 00:00:00"},
    {"FridayThe13th", shanghai, R"({"day": 13, "day_of_week": 4})", "2026-12-24 10:00:00",
     "2027-08-13 00:00:00"},

    {"Feb30Never", shanghai, R"({"month": 2, "day": 30})", "2026-12-24 10:00:00", never},
    {"April31Never", shanghai, R"({"month": 4, "day": 31, "hour": "*"})", "2026-12-24 10:00:00",
     never},
    {"PastYearNever", shanghai, R"({"year": 2025, "month": 1})", "2026-12-24 10:00:00", never},
    {"PastMomentOfAGivenYearNever", shanghai,
     R"({"year": 2026, "month": 12, "day": 24, "hour": 9})", "2026-12-24 10:00:00", never},
    {"LastMomentOfTheLastYear", shanghai,
     R"({"year": 9999, "month": 12, "day": 31, "hour": 23, "minute": 59, "second": 59})",
     "2026-12-24 10:00:00", "9999-12-31 23:59:59"},
    {"NothingAfterTheLastYear", shanghai, R"({"second": "*"})", "9999-12-31 23:59:59", never},

    // Clocks go forward at 02:00 on 2026-03-08 and back at 02:00 on 2026-11-01.
    {"GapFiresWhenTheClockJumps", new_york, R"({"hour": 2, "minute": 30})", "2026-03-07 12:00:00",
     "2026-03-08 03:00:00"},
    {"GapDayThenTheNextDay", new_york, R"({"hour": 2, "minute": 30})", "2026-03-08 03:00:00",
     "2026-03-09 02:30:00"},
    {"EverySecondAcrossTheGap", new_york, R"({"second": "*"})", "2026-03-08 01:59:59",
     "2026-03-08 03:00:00"},
    {"EverySecondAfterTheGap", new_york, R"({"second": "*"})", "2026-03-08 03:00:00",
     "2026-03-08 03:00:01"},
    {"HourlyInTheGapFiresOnce", new_york, R"({"minute": 30})", "2026-03-08 01:30:00",
     "2026-03-08 03:00:00"},
    {"HourlyAfterTheGap", new_york, R"({"minute": 30})", "2026-03-08 03:00:00",
     "2026-03-08 03:30:00"},
    {"RepeatedHourFiresTheFirstTime", new_york, R"({"hour": 1, "minute": 30})",
     "2026-10-31 12:00:00", "2026-11-01 01:30:00-04:00"},
    {"RepeatedHourNotASecondTime", new_york, R"({"hour": 1, "minute": 30})",
     "2026-11-01 01:30:00-04:00", "2026-11-02 01:30:00"},
    {"StartInTheRepeatedHour", new_york, R"({"hour": 1, "minute": 30})",
     "2026-11-01 01:10:00-05:00", "2026-11-02 01:30:00"},
    {"EverySecondSkipsTheRepeat", new_york, R"({"second": "*"})", "2026-11-01 01:59:59-04:00",
     "2026-11-01 02:00:00-05:00"},
    {"EveryMinuteInTheRepeat", new_york, R"({"minute": "*"})", "2026-11-01 01:20:00-05:00",
     "2026-11-01 02:00:00-05:00"},
};

INSTANTIATE_TEST_SUITE_P(Table, NextFireTime, ::testing::ValuesIn(next_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FirstTimeAt, GapAndRepeatedHour) {
    ScopedTimeZone zone(new_york);
    if (!zone.available()) GTEST_SKIP() << new_york << " cannot be set up here";
    EXPECT_EQ(describe(morvane::first_time_at({2026, 3, 8, 2, 30, 0})),
              "2026-03-08 03:00:00-04:00");
    EXPECT_EQ(describe(morvane::first_time_at({2026, 11, 1, 1, 30, 0})),
              "2026-11-01 01:30:00-04:00");
    EXPECT_EQ(describe(morvane::first_time_at({2026, 11, 1, 2, 0, 0})),
              "2026-11-01 02:00:00-05:00");
}

TEST(NextFireTime, PatternWithNoFieldNeverFires) {
    EXPECT_FALSE(morvane::next_fire_time({}, moment("2026-12-24 10:00:00")));
}

}  // namespace
