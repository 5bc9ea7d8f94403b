#include <gtest/gtest.h>

#include "backend/runner/get_job.h"

using morvane::CalendarField;
using morvane::Json;

namespace {

Json record(const char* text) { return Json::parse(text); }

TEST(ValidateConfig, ADateRecordFromTheEditor) {
    auto result = morvane::validate_config(record(
        R"({"act": ["关机", {}], "fac": ["倒计时", {"trigger": "date", "run_date": "2026-12-24 09:05:00"}],
            "name": "关机->倒计时", "is_enable": true})"));
    ASSERT_TRUE(result.ok()) << result.error();
    const auto& config = *result;
    EXPECT_EQ(config.act.first, morvane::find_action("关机"));
    EXPECT_EQ(config.act.second, Json::object());
    EXPECT_EQ(config.fac.first, "倒计时");
    const auto* date = std::get_if<morvane::DateTrigger>(&config.fac.second);
    ASSERT_TRUE(date);
    EXPECT_EQ(date->run_at, morvane::to_epoch({2026, 12, 24, 9, 5, 0}));
    EXPECT_EQ(config.name, "关机->倒计时");
    EXPECT_TRUE(config.is_enable);
}

TEST(ValidateConfig, ACalendarRecordKeepsOnlyTheFieldsItGives) {
    auto result = morvane::validate_config(record(
        R"({"act": ["重启", {}], "fac": ["定时", {"trigger": "cron", "hour": 23, "minute": 30}],
                   "name": "重启->定时", "is_enable": true})"));
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->act.first, morvane::find_action("重启"));
    const auto* calendar = std::get_if<morvane::CalendarTrigger>(&result->fac.second);
    ASSERT_TRUE(calendar);
    const auto& p = calendar->pattern;
    EXPECT_EQ(p.hour.kind, CalendarField::Kind::value);
    EXPECT_EQ(p.hour.value, 23);
    EXPECT_EQ(p.minute.kind, CalendarField::Kind::value);
    EXPECT_EQ(p.minute.value, 30);
    for (const auto* field : {&p.year, &p.month, &p.day_of_week, &p.day, &p.second})
        EXPECT_EQ(field->kind, CalendarField::Kind::not_given);
}

// Each row breaks one rule of a good record; the reason names the member.
TEST(ValidateConfig, ARecordThatBreaksARuleIsRefusedWithItsReason) {
    struct Case {
        const char* name;
        const char* record;
        const char* reason;
    };
    const char* fac = R"(["倒计时", {"trigger": "date", "run_date": "2026-12-24 09:05:00"}])";
    const std::string good_fac = fac;
    const Case cases[] = {
        {"no act", R"({"fac": FAC, "name": "n", "is_enable": true})", "\"act\" is missing"},
        {"act not a pair", R"({"act": "关机", "fac": FAC, "name": "n", "is_enable": true})",
         "\"act\" is not a pair of a text and an object"},
        {"act of three", R"({"act": ["关机", {}, 1], "fac": FAC, "name": "n", "is_enable": true})",
         "\"act\" is not a pair of a text and an object"},
        {"act parameters not an object",
         R"({"act": ["关机", []], "fac": FAC, "name": "n", "is_enable": true})",
         "\"act\" is not a pair of a text and an object"},
        {"unknown action", R"({"act": ["注销", {}], "fac": FAC, "name": "n", "is_enable": true})",
         "\"act\": no action named \"注销\""},
        {"no fac", R"({"act": ["关机", {}], "name": "n", "is_enable": true})",
         "\"fac\" is missing"},
        {"fac name not a text",
         R"({"act": ["关机", {}], "fac": [1, {"trigger": "date"}], "name": "n", "is_enable": true})",
         "\"fac\" is not a pair of a text and an object"},
        {"no name", R"({"act": ["关机", {}], "fac": FAC, "is_enable": true})",
         "\"name\" is missing"},
        {"name not a text", R"({"act": ["关机", {}], "fac": FAC, "name": 5, "is_enable": true})",
         "\"name\" is not text"},
        {"no is_enable", R"({"act": ["关机", {}], "fac": FAC, "name": "n"})",
         "\"is_enable\" is missing"},
        {"is_enable a number", R"({"act": ["关机", {}], "fac": FAC, "name": "n", "is_enable": 1})",
         "\"is_enable\" is neither true nor false"},
    };
    for (const auto& c : cases) {
        std::string text = c.record;
        if (auto at = text.find("FAC"); at != std::string::npos) text.replace(at, 3, good_fac);
        auto result = morvane::validate_config(record(text.c_str()));
        EXPECT_FALSE(result.ok()) << c.name;
        EXPECT_EQ(result.error(), c.reason) << c.name;
    }
}

// What the trigger reader refuses is refused with its reason; a date that
// does not parse is never read as a calendar pattern.
TEST(ValidateConfig, TriggerParametersThatDoNotReadAreRefused) {
    const char* parameters[] = {
        R"({"trigger": "date", "run_date": "2026-02-30 09:05:00"})",
        R"({"trigger": "date", "run_date": "tomorrow"})",
        R"({"trigger": "date"})",
        R"({"trigger": "interval", "second": 5})",
        R"({"trigger": "cron", "hour": 24})",
        R"({"trigger": "cron", "minute": true})",
        R"({"run_date": "2026-12-24 09:05:00"})",
    };
    for (const char* p : parameters) {
        Json r = record(R"({"act": ["关机", {}], "name": "n", "is_enable": true})");
        r["fac"] = Json::array({"倒计时", Json::parse(p)});
        auto result = morvane::validate_config(r);
        EXPECT_FALSE(result.ok()) << p;
        EXPECT_FALSE(result.error().empty()) << p;
    }
}

}  // namespace
