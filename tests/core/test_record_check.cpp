#include <gtest/gtest.h>

#include "core/record_check.h"

using morvane::Json;
using morvane::RecordUse;

namespace {

// The editor keeps records whose "act" or "fac" it cannot run (they show as
// never firing); the runner needs both as a name and parameters. Every other
// rule, and every message, is the same for both.
TEST(RecordCheck, TheEditorKeepsWhatTheRunnerCannotRunAndBothWordAFaultAlike) {
    struct Case {
        const char* record;
        const char* shown;
        const char* run;
    };
    const Case cases[] = {
        {R"({"act": ["关机", {}], "fac": ["定时", {"trigger": "cron"}], "name": "n", "is_enable": true})",
         "", ""},
        // An action no runner has is the runner's to refuse, not the record's.
        {R"({"act": ["局域网", {}], "fac": ["定时", {}], "name": "n", "is_enable": false})", "", ""},
        {R"({"act": ["关机"], "fac": ["定时", {}], "name": "n", "is_enable": true})", "",
         R"("act" is not a pair of a text and an object)"},
        {R"({"act": ["关机", {}], "fac": ["定时", {}, 1], "name": "n", "is_enable": true})", "",
         R"("fac" is not a pair of a text and an object)"},
        {R"({"act": ["关机", {}], "fac": [1, {}], "name": "n", "is_enable": true})",
         R"("fac" is not a list that starts with a name)",
         R"("fac" is not a pair of a text and an object)"},
        {R"({"act": "关机", "fac": ["定时", {}], "name": "n", "is_enable": true})",
         R"("act" is not a list that starts with a name)",
         R"("act" is not a pair of a text and an object)"},
        {R"({"fac": ["定时", {}], "name": "n", "is_enable": true})", R"("act" is missing)",
         R"("act" is missing)"},
        {R"({"act": ["关机", {}], "name": "n", "is_enable": true})", R"("fac" is missing)",
         R"("fac" is missing)"},
        {R"({"act": ["关机", {}], "fac": ["定时", {}], "is_enable": true})", R"("name" is missing)",
         R"("name" is missing)"},
        {R"({"act": ["关机", {}], "fac": ["定时", {}], "name": 7, "is_enable": true})",
         R"("name" is not text)", R"("name" is not text)"},
        {R"({"act": ["关机", {}], "fac": ["定时", {}], "name": "n"})", R"("is_enable" is missing)",
         R"("is_enable" is missing)"},
        {R"({"act": ["关机", {}], "fac": ["定时", {}], "name": "n", "is_enable": "yes"})",
         R"("is_enable" is neither true nor false)", R"("is_enable" is neither true nor false)"},
        // Members are checked in record order: the first fault is named.
        {R"({"act": 1, "name": 7})", R"("act" is not a list that starts with a name)",
         R"("act" is not a pair of a text and an object)"},
    };
    for (const Case& c : cases) {
        const Json record = Json::parse(c.record);
        const morvane::Result<void> shown = morvane::check_record(record, RecordUse::shown);
        EXPECT_EQ(shown.ok(), *c.shown == '\0') << c.record;
        EXPECT_EQ(shown.error(), c.shown) << c.record;
        const morvane::Result<void> run = morvane::check_record(record, RecordUse::run);
        EXPECT_EQ(run.ok(), *c.run == '\0') << c.record;
        EXPECT_EQ(run.error(), c.run) << c.record;
    }
}

}  // namespace
