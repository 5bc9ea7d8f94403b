#include <gtest/gtest.h>

#include "core/trigger.h"
#include "local_time.h"

namespace {

using morvane::CalendarField;
using morvane::CalendarTrigger;
using morvane::DateTrigger;
using morvane::Json;
using morvane::test::describe;
using morvane::test::moment;

morvane::Result<morvane::Trigger> read(const char* params) {
    return morvane::read_trigger(Json::parse(params));
}

TEST(ReadTrigger, DateIsALocalMoment) {
    const auto read_date = read(R"({"trigger": "date", "run_date": "2026-12-24 10:00:00"})");
    ASSERT_TRUE(read_date.ok()) << read_date.error();
    EXPECT_EQ(describe(std::get<DateTrigger>(*read_date).run_at),
              describe(moment("2026-12-24 10:00:00")));
}

TEST(ReadTrigger, DateInAGapOrARepeatedHourIsItsFirstMomentOnTheClock) {
    morvane::test::ScopedTimeZone zone("America/New_York");
    if (!zone.available()) GTEST_SKIP() << "America/New_York cannot be set up here";
    const auto gap = read(R"({"trigger": "date", "run_date": "2026-03-08 02:30:00"})");
    ASSERT_TRUE(gap.ok()) << gap.error();
    EXPECT_EQ(describe(std::get<DateTrigger>(*gap).run_at), "2026-03-08 03:00:00-04:00");
    const auto repeated = read(R"({"trigger": "date", "run_date": "2026-11-01 01:30:00"})");
    ASSERT_TRUE(repeated.ok()) << repeated.error();
    EXPECT_EQ(describe(std::get<DateTrigger>(*repeated).run_at), "2026-11-01 01:30:00-04:00");
}

struct FieldCase {
    const char* params;
    CalendarField hour;
};

TEST(ReadTrigger, CalendarFieldsAsNumberStarOrDigits) {
    const FieldCase cases[] = {
        {R"({"trigger": "cron", "hour": 12})", CalendarField::exactly(12)},
        {R"({"trigger": "cron", "hour": "*"})", CalendarField::every()},
        {R"({"trigger": "cron", "hour": "12"})", CalendarField::exactly(12)},
        {R"({"trigger": "cron", "hour": "007"})", CalendarField::exactly(7)},
        {R"({"trigger": "cron", "hour": 0})", CalendarField::exactly(0)},
        {R"({"trigger": "cron", "minute": 5})", CalendarField{}},
        {R"({"trigger": "cron", "hour": null, "minute": 5})", CalendarField{}},
    };
    for (const FieldCase& c : cases) {
        const auto result = read(c.params);
        ASSERT_TRUE(result.ok()) << c.params << ": " << result.error();
        const CalendarField hour = std::get<CalendarTrigger>(*result).pattern.hour;
        EXPECT_EQ(hour.kind, c.hour.kind) << c.params;
        EXPECT_EQ(hour.value, c.hour.value) << c.params;
    }
}

TEST(ReadTrigger, CalendarReadsEveryMemberUnderItsName) {
    const auto result =
        read(R"({"trigger": "cron", "year": 2030, "month": 2, "day_of_week": 6, "day": 3,)"
             R"( "hour": 4, "minute": 5, "second": 59})");
    ASSERT_TRUE(result.ok()) << result.error();
    const morvane::CalendarPattern& p = std::get<CalendarTrigger>(*result).pattern;
    const int values[] = {p.year.value, p.month.value,  p.day_of_week.value, p.day.value,
                          p.hour.value, p.minute.value, p.second.value};
    const int expected[] = {2030, 2, 6, 3, 4, 5, 59};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(values[i], expected[i]) << i;
}

struct ConditionCase {
    const char* params;
    morvane::ConditionKind kind;
    const char* program;
    int percent;
    long long kbps;
    int minutes;
};

TEST(ReadTrigger, ConditionsReadTheirKindsMembers) {
    using Kind = morvane::ConditionKind;
    const ConditionCase cases[] = {
        {R"({"trigger": "condition", "condition": "program_ended", "program": "ffmpeg.exe"})",
         Kind::program_ended, "ffmpeg.exe", 0, 0, 0},
        {R"({"trigger": "condition", "condition": "program_ended", "program": "转码 工具"})",
         Kind::program_ended, "转码 工具", 0, 0, 0},
        {R"({"trigger": "condition", "condition": "cpu_idle", "percent": 10, "minutes": 5})",
         Kind::cpu_idle, "", 10, 0, 5},
        {R"({"trigger": "condition", "condition": "cpu_idle", "percent": 1, "minutes": 600})",
         Kind::cpu_idle, "", 1, 0, 600},
        {R"({"trigger": "condition", "condition": "cpu_idle", "minutes": 1, "percent": 99})",
         Kind::cpu_idle, "", 99, 0, 1},
        {R"({"trigger": "condition", "condition": "network_idle", "kbps": 1000000, "minutes": 5})",
         Kind::network_idle, "", 0, 1000000, 5},
        {R"({"trigger": "condition", "condition": "network_idle", "kbps": 1, "minutes": 1})",
         Kind::network_idle, "", 0, 1, 1},
        {R"({"trigger": "condition", "condition": "user_away", "minutes": 30})", Kind::user_away,
         "", 0, 0, 30},
    };
    for (const ConditionCase& c : cases) {
        const auto result = read(c.params);
        ASSERT_TRUE(result.ok()) << c.params << ": " << result.error();
        const auto& condition = std::get<morvane::ConditionTrigger>(*result);
        EXPECT_EQ(condition.kind, c.kind) << c.params;
        EXPECT_EQ(condition.program, c.program) << c.params;
        EXPECT_EQ(condition.percent, c.percent) << c.params;
        EXPECT_EQ(condition.kbps, c.kbps) << c.params;
        EXPECT_EQ(condition.minutes, c.minutes) << c.params;
        EXPECT_EQ(morvane::first_due(*result, moment("2026-12-24 10:00:00")), std::nullopt)
            << c.params;
    }
}

struct ErrorCase {
    const char* params;
    const char* error;
};

TEST(ReadTrigger, ErrorsNameTheMemberAndTheProblem) {
    const ErrorCase cases[] = {
        {R"([])", "the trigger parameters are not an object"},
        {R"({})", R"("trigger" is missing)"},
        {R"({"trigger": 1})", R"("trigger" 1 is not text)"},
        {R"({"trigger": "interval"})",
         R"("trigger" "interval" is none of "date", "cron", "condition")"},

        {R"({"trigger": "date"})", R"("run_date" is missing)"},
        {R"({"trigger": "date", "run_date": 20261224})", R"("run_date" 20261224 is not text)"},
        {R"({"trigger": "date", "run_date": "2026-02-30 00:00:00"})",
         R"("run_date" "2026-02-30 00:00:00" is not a date and time laid out as "%Y-%m-%d %H:%M:%S")"},
        {R"({"trigger": "date", "run_date": "2026-12-24T10:00:00"})",
         R"("run_date" "2026-12-24T10:00:00" is not a date and time laid out as "%Y-%m-%d %H:%M:%S")"},

        {R"({"trigger": "cron"})",
         R"("cron" gives none of "year", "month", "day_of_week", "day", "hour", "minute", "second")"},
        {R"({"trigger": "cron", "year": null, "second": null})",
         R"("cron" gives none of "year", "month", "day_of_week", "day", "hour", "minute", "second")"},
        {R"({"trigger": "cron", "year": 1999})", R"("year" 1999 is out of range 2000-9999)"},
        {R"({"trigger": "cron", "year": 10000})", R"("year" 10000 is out of range 2000-9999)"},
        {R"({"trigger": "cron", "month": 0})", R"("month" 0 is out of range 1-12)"},
        {R"({"trigger": "cron", "month": 13})", R"("month" 13 is out of range 1-12)"},
        {R"({"trigger": "cron", "day_of_week": -1})", R"("day_of_week" -1 is out of range 0-6)"},
        {R"({"trigger": "cron", "day_of_week": 7})", R"("day_of_week" 7 is out of range 0-6)"},
        {R"({"trigger": "cron", "day": 0})", R"("day" 0 is out of range 1-31)"},
        {R"({"trigger": "cron", "day": 32})", R"("day" 32 is out of range 1-31)"},
        {R"({"trigger": "cron", "hour": 24})", R"("hour" 24 is out of range 0-23)"},
        {R"({"trigger": "cron", "minute": 60})", R"("minute" 60 is out of range 0-59)"},
        {R"({"trigger": "cron", "second": "60"})", R"("second" "60" is out of range 0-59)"},
        {R"({"trigger": "cron", "hour": "99999999999999999999"})",
         R"("hour" "99999999999999999999" is out of range 0-23)"},
        {R"({"trigger": "cron", "hour": 18446744073709551615})",
         R"("hour" 18446744073709551615 is out of range 0-23)"},
        {R"({"trigger": "cron", "hour": -9223372036854775808})",
         R"("hour" -9223372036854775808 is out of range 0-23)"},
        {R"({"trigger": "cron", "hour": 1.5})", R"("hour" 1.5 is not a whole number)"},
        {R"({"trigger": "cron", "hour": 2.0})", R"("hour" 2.0 is not a whole number)"},
        {R"({"trigger": "cron", "hour": ""})", R"("hour" "" is neither "*" nor decimal digits)"},
        {R"({"trigger": "cron", "hour": " 5"})",
         R"("hour" " 5" is neither "*" nor decimal digits)"},
        {R"({"trigger": "cron", "hour": "+5"})",
         R"("hour" "+5" is neither "*" nor decimal digits)"},
        {R"({"trigger": "cron", "hour": "-1"})",
         R"("hour" "-1" is neither "*" nor decimal digits)"},
        {R"({"trigger": "cron", "hour": "1.0"})",
         R"("hour" "1.0" is neither "*" nor decimal digits)"},
        {R"({"trigger": "cron", "hour": "**"})",
         R"("hour" "**" is neither "*" nor decimal digits)"},
        {R"({"trigger": "cron", "hour": "时"})",
         R"("hour" "时" is neither "*" nor decimal digits)"},
        {R"({"trigger": "cron", "hour": true})", R"("hour" true is neither a number nor text)"},
        {R"({"trigger": "cron", "hour": [1]})", R"("hour" [1] is neither a number nor text)"},
        {R"({"trigger": "cron", "hour": {}})", R"("hour" {} is neither a number nor text)"},
        {R"({"trigger": "cron", "second": 75, "year": 1999})",
         R"("year" 1999 is out of range 2000-9999)"},

        {R"({"trigger": "condition"})", R"("condition" is missing)"},
        {R"({"trigger": "condition", "condition": 1})", R"("condition" 1 is not text)"},
        {R"({"trigger": "condition", "condition": "disk_idle"})",
         R"("condition" "disk_idle" is none of "program_ended", "cpu_idle", "network_idle", "user_away")"},
        {R"({"trigger": "condition", "condition": "program_ended"})", R"("program" is missing)"},
        {R"({"trigger": "condition", "condition": "program_ended", "program": 7})",
         R"("program" 7 is not text)"},
        {R"({"trigger": "condition", "condition": "program_ended", "program": ""})",
         R"("program" "" is empty)"},
        {R"({"trigger": "condition", "condition": "program_ended", "program": "C:\\bin\\a.exe"})",
         R"("program" "C:\\bin\\a.exe" is a path, not the bare name of a program)"},
        {R"({"trigger": "condition", "condition": "program_ended", "program": "bin/a"})",
         R"("program" "bin/a" is a path, not the bare name of a program)"},
        {R"({"trigger": "condition", "condition": "cpu_idle", "minutes": 5})",
         R"("percent" is missing)"},
        {R"({"trigger": "condition", "condition": "cpu_idle", "percent": 10})",
         R"("minutes" is missing)"},
        {R"({"trigger": "condition", "condition": "cpu_idle", "percent": 0, "minutes": 5})",
         R"("percent" 0 is out of range 1-99)"},
        {R"({"trigger": "condition", "condition": "cpu_idle", "percent": 100, "minutes": 5})",
         R"("percent" 100 is out of range 1-99)"},
        {R"({"trigger": "condition", "condition": "cpu_idle", "percent": "10", "minutes": 5})",
         R"("percent" "10" is not a number)"},
        {R"({"trigger": "condition", "condition": "cpu_idle", "percent": 10.0, "minutes": 5})",
         R"("percent" 10.0 is not a whole number)"},
        {R"({"trigger": "condition", "condition": "cpu_idle", "percent": 10, "minutes": 601})",
         R"("minutes" 601 is out of range 1-600)"},
        {R"({"trigger": "condition", "condition": "user_away", "minutes": 0})",
         R"("minutes" 0 is out of range 1-600)"},
        {R"({"trigger": "condition", "condition": "user_away", "minutes": -9223372036854775808})",
         R"("minutes" -9223372036854775808 is out of range 1-600)"},
        {R"({"trigger": "condition", "condition": "user_away", "minutes": 18446744073709551615})",
         R"("minutes" 18446744073709551615 is out of range 1-600)"},
        {R"({"trigger": "condition", "condition": "user_away", "minutes": null})",
         R"("minutes" null is not a number)"},
        {R"({"trigger": "condition", "condition": "network_idle", "kbps": 0, "minutes": 5})",
         R"("kbps" 0 is out of range 1-1000000)"},
        {R"({"trigger": "condition", "condition": "network_idle", "kbps": 1000001, "minutes": 5})",
         R"("kbps" 1000001 is out of range 1-1000000)"},
        {R"({"trigger": "condition", "condition": "user_away", "minutes": 5, "percent": 10})",
         R"("percent" is not a member of a "user_away" condition)"},
        {R"({"trigger": "condition", "condition": "cpu_idle", "percent": 10, "minutes": 5,)"
         R"( "run_date": "2026-12-24 10:00:00"})",
         R"("run_date" is not a member of a "cpu_idle" condition)"},
    };
    for (const ErrorCase& c : cases) {
        const auto result = read(c.params);
        EXPECT_FALSE(result.ok()) << c.params;
        EXPECT_EQ(result.error(), c.error) << c.params;
    }
}

// Parameters made in code can hold text that is not UTF-8; the error shows
// it instead of the writer throwing out of the reader.
TEST(ReadTrigger, ErrorsShowTextThatIsNotUtf8) {
    const std::string bad = "\xff\x07";
    const struct {
        Json params;
        const char* error;
    } cases[] = {
        {Json{{"trigger", "cron"}, {"hour", bad}},
         "\"hour\" \"\xef\xbf\xbd\\u0007\" is neither \"*\" nor decimal digits"},
        {Json{{"trigger", "date"}, {"run_date", bad}},
         "\"run_date\" \"\xef\xbf\xbd\\u0007\" is not a date and time laid out as "
         "\"%Y-%m-%d %H:%M:%S\""},
        {Json{{"trigger", bad}},
         "\"trigger\" \"\xef\xbf\xbd\\u0007\" is none of \"date\", \"cron\", \"condition\""},
        {Json{{"trigger", Json::array({bad})}},
         "\"trigger\" [\"\xef\xbf\xbd\\u0007\"] is not text"},
    };
    for (const auto& c : cases) {
        std::optional<morvane::Result<morvane::Trigger>> read;
        ASSERT_NO_THROW(read.emplace(morvane::read_trigger(c.params))) << c.error;
        const morvane::Result<morvane::Trigger>& result = *read;
        EXPECT_FALSE(result.ok()) << c.error;
        EXPECT_EQ(result.error(), c.error);
    }
}

struct DueCase {
    const char* name;
    const char* params;
    const char* now;
    const char* expected;
};

TEST(FirstDue, DatesRunAtMostAMinuteLateAndCalendarsFromNow) {
    const DueCase cases[] = {
        {"date 30 s late runs", R"({"trigger": "date", "run_date": "2026-12-24 10:00:00"})",
         "2026-12-24 10:00:30", "2026-12-24 10:00:00"},
        {"date 60 s late runs", R"({"trigger": "date", "run_date": "2026-12-24 10:00:00"})",
         "2026-12-24 10:01:00", "2026-12-24 10:00:00"},
        {"date 61 s late never", R"({"trigger": "date", "run_date": "2026-12-24 10:00:00"})",
         "2026-12-24 10:01:01", nullptr},
        {"date a year late never", R"({"trigger": "date", "run_date": "2025-12-24 10:00:00"})",
         "2026-12-24 10:00:00", nullptr},
        {"future date waits", R"({"trigger": "date", "run_date": "2027-01-01 00:00:00"})",
         "2026-12-24 10:00:00", "2027-01-01 00:00:00"},
        {"calendar at exactly now", R"({"trigger": "cron", "hour": 10})", "2026-12-24 10:00:00",
         "2026-12-24 10:00:00"},
        {"calendar a second past", R"({"trigger": "cron", "hour": 10})", "2026-12-24 10:00:01",
         "2026-12-25 10:00:00"},
        {"calendar that never matches", R"({"trigger": "cron", "month": 2, "day": 30})",
         "2026-12-24 10:00:00", nullptr},
    };
    for (const DueCase& c : cases) {
        const auto read_case = read(c.params);
        ASSERT_TRUE(read_case.ok()) << c.name << ": " << read_case.error();
        const auto due = morvane::first_due(*read_case, moment(c.now));
        EXPECT_EQ(describe(due), c.expected ? describe(moment(c.expected)) : "never") << c.name;
    }
}

}  // namespace
