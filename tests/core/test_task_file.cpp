#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>

#include "core/task_file.h"
#include "task_file_fixture.h"

namespace fs = std::filesystem;
using morvane::Json;
using morvane::TaskRecord;

TEST(TaskListLayout, WritesTheStoredBytes) {
    TaskRecord calendar = Json::parse(
        R"({"act": ["重启", {}], "fac": ["定时", {"trigger": "cron", "hour": 23, "minute": "*"}],
            "name": "晚上", "is_enable": false})");
    TaskRecord awkward;
    awkward["name"] = "say \"hi\"\\ \n\t\x01\x1f end 中文";
    awkward["n"] = Json::array({-3, 2.5, nullptr, Json::array(), Json::object()});

    struct Case {
        const char* label;
        std::vector<TaskRecord> records;
        std::string expected;
    } cases[] = {
        {"empty list", {}, "[]"},
        {"countdown made in this run",
         {countdown_record()},
         R"([{"act": ["关机", {}], "fac": ["倒计时", {"trigger": "date", "run_date": )"
         R"("2026-12-24 09:05:00"}], "name": "关机->倒计时", "is_enable": true}])"},
        {"calendar pattern",
         {calendar},
         R"([{"act": ["重启", {}], "fac": ["定时", {"trigger": "cron", "hour": 23, )"
         R"("minute": "*"}], "name": "晚上", "is_enable": false}])"},
        {"escapes",
         {awkward},
         R"([{"name": "say \"hi\"\\ \n\t\u0001\u001f end 中文", "n": [-3, 2.5, null, [], {}]}])"},
        {"two records", {calendar, awkward}, ""},
    };
    cases[4].expected = "[" + cases[2].expected.substr(1, cases[2].expected.size() - 2) + ", " +
                        cases[3].expected.substr(1);
    for (const auto& c : cases) EXPECT_EQ(morvane::dump_task_list(c.records), c.expected) << c.label;
}

TEST_F(TaskFileTest, LoadedRecordKeepsItsMembersInFileOrder) {
    put(R"([{"is_enable": true, "x-extra": {"b": 1, "a": [2]}, "name": "old", )"
        R"("fac": ["定时", {"trigger": "cron", "second": "*"}], "act": ["关机", {}]}])");
    auto records = morvane::read_task_file(file());
    ASSERT_EQ(records.size(), 1u);
    records[0]["name"] = "new";
    records[0]["is_enable"] = false;
    morvane::write_task_file(records, file());
    EXPECT_EQ(bytes(),
              R"([{"is_enable": false, "x-extra": {"b": 1, "a": [2]}, "name": "new", )"
              R"("fac": ["定时", {"trigger": "cron", "second": "*"}], "act": ["关机", {}]}])");
}

TEST_F(TaskFileTest, WrittenFilesReadBackByteForByte) {
    TaskRecord awkward = countdown_record();
    awkward["name"] = "tab\there \"q\" \\ 中文 \x7f";
    for (const auto& records : {std::vector<TaskRecord>{}, {countdown_record()},
                                {countdown_record(), awkward, countdown_record()}}) {
        morvane::write_task_file(records, file());
        const std::string first = bytes();
        morvane::write_task_file(morvane::read_task_file(file()), file());
        EXPECT_EQ(bytes(), first);
        EXPECT_EQ(first.find('\n'), std::string::npos);
        EXPECT_NE(first.substr(0, 3), "\xEF\xBB\xBF");
    }
    EXPECT_EQ(morvane::read_task_file(file())[0]["fac"][1]["run_date"], "2026-12-24 09:05:00");
}

TEST_F(TaskFileTest, AcceptsAByteOrderMark) {
    put("\xEF\xBB\xBF[{\"name\": \"中文\"}]");
    EXPECT_EQ(morvane::read_task_file(file())[0]["name"], "中文");
}

TEST_F(TaskFileTest, BadFilesAreOneClearError) {
    struct Case {
        const char* label;
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"not JSON", "[{\"name\": }]", "parse error at line 1, column 11"},
        {"syntax error on a later line", "[\n{\"a\": 1},\n{\"a\" 2}]", "at line 3, column 6"},
        {"empty file", "", "parse error at line 1, column 1"},
        {"invalid UTF-8", "[{\"name\": \"\xC3\x28\"}]", "ill-formed UTF-8"},
        {"not a list", "{\"act\": []}", "expected a list of tasks, found object"},
        {"element not an object", "[{}, 3]", "task 1 is not an object but number"},
        {"trailing text", "[] []", "parse error"},
        {"nested too deeply", std::string(100000, '[') + std::string(100000, ']'),
         "nested more than 256 levels deep"},
    };
    for (const auto& c : cases) {
        put(c.bytes);
        const std::string error = error_reading();
        EXPECT_NE(error.find(file().string() + ": "), std::string::npos) << c.label << ": " << error;
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.label << ": " << error;
    }
}

TEST_F(TaskFileTest, MissingOrUnreadableFileIsAnError) {
    EXPECT_NE(error_reading().find("cannot open: No such file or directory"), std::string::npos);
    fs::create_directory(file());
    // Windows refuses to open a folder as a file; POSIX systems open it and
    // then fail to read it.
    EXPECT_NE(error_reading().find(file().string() + ": cannot "), std::string::npos)
        << error_reading();
}

TEST_F(TaskFileTest, ReadsALargeFile) {
    std::vector<TaskRecord> records(5000, countdown_record());
    morvane::write_task_file(records, file());
    EXPECT_EQ(morvane::read_task_file(file()).size(), 5000u);
}

TEST_F(TaskFileTest, TextThatIsNotUtf8IsRefusedAndNothingIsWritten) {
    put("[]");
    TaskRecord record = countdown_record();
    record["name"] = "\xFF\xFE";
    EXPECT_THROW(morvane::write_task_file({record}, file()), morvane::TaskFileError);
    EXPECT_EQ(bytes(), "[]");
}

TEST_F(TaskFileTest, WriteIntoAMissingFolderFails) {
    EXPECT_THROW(morvane::write_task_file({}, dir / "no-such-folder" / "config.json"),
                 morvane::TaskFileError);
}
