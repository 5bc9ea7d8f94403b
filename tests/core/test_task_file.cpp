#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "core/file_io.h"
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
    for (const auto& c : cases)
        EXPECT_EQ(morvane::dump_task_list(c.records), c.expected) << c.label;
}

TEST_F(TaskFileTest, LoadedRecordKeepsItsMembersInFileOrder) {
    put(R"([{"is_enable": true, "x-extra": {"b": 1, "a": [2]}, "name": "old", )"
        R"("fac": ["定时", {"trigger": "cron", "second": "*"}], "act": ["关机", {}]}])");
    auto records = read_task_file(file());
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
    for (const auto& records : {std::vector<TaskRecord>{},
                                {countdown_record()},
                                {countdown_record(), awkward, countdown_record()}}) {
        morvane::write_task_file(records, file());
        const std::string first = bytes();
        morvane::write_task_file(read_task_file(file()), file());
        EXPECT_EQ(bytes(), first);
        EXPECT_EQ(first.find('\n'), std::string::npos);
        EXPECT_NE(first.substr(0, 3), "\xEF\xBB\xBF");
    }
    EXPECT_EQ(read_task_file(file())[0]["fac"][1]["run_date"], "2026-12-24 09:05:00");
}

TEST_F(TaskFileTest, AcceptsAByteOrderMark) {
    put("\xEF\xBB\xBF[{\"name\": \"中文\"}]");
    EXPECT_EQ(read_task_file(file())[0]["name"], "中文");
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
        // The JSON library reports these as out of range, not as syntax.
        {"number too large", "[1e999]", "number overflow parsing '1e999'"},
        {"negative number too large", "[{\"n\": -1e999}]", "number overflow parsing '-1e999'"},
        {"too large inside a disabled record",
         R"([{"act": ["关机", {}], "fac": ["定时", {"trigger": "cron", "second": 1e400}], )"
         R"("name": "x", "is_enable": false}])",
         "number overflow parsing '1e400'"},
        // The library would stop at a NUL byte and never see what follows.
        {"text after a NUL byte", std::string("[]\0garbage", 10), "a NUL byte at line 1, column 3"},
        {"NUL byte after the list on a later line", std::string("[\n{}\n]\0", 7),
         "a NUL byte at line 3, column 2"},
        {"NUL byte inside a name", std::string("[{\"name\": \"a\0b\"}]", 17),
         "a NUL byte at line 1, column 13"},
    };
    for (const auto& c : cases) {
        put(c.bytes);
        const std::string error = error_reading();
        EXPECT_NE(error.find(file().string() + ": "), std::string::npos)
            << c.label << ": " << error;
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.label << ": " << error;
    }
}

TEST_F(TaskFileTest, MissingOrUnreadableFileIsAnError) {
    // The reason is the system's own text, which differs between systems.
    EXPECT_EQ(error_reading().find(file().string() + ": cannot open: "), 0u) << error_reading();
    fs::create_directory(file());
    // Windows refuses to open a folder as a file; POSIX systems open it and
    // then fail to read it.
    EXPECT_NE(error_reading().find(file().string() + ": cannot "), std::string::npos)
        << error_reading();
}

TEST_F(TaskFileTest, ReadsALargeFile) {
    std::vector<TaskRecord> records(5000, countdown_record());
    morvane::write_task_file(records, file());
    EXPECT_EQ(read_task_file(file()).size(), 5000u);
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

TEST_F(TaskFileTest, FileOverTheSizeCapIsRefusedBeforeItIsRead) {
    // Exactly at the cap, a list padded with spaces is still read.
    std::string padded(morvane::max_task_file_bytes, ' ');
    padded.front() = '[';
    padded.back() = ']';
    put(padded);
    EXPECT_TRUE(read_task_file(file()).empty());

    // One byte more is refused by its size, whatever it holds.
    fs::resize_file(file(), morvane::max_task_file_bytes + 1);
    const std::string error = error_reading();
    EXPECT_NE(error.find(file().string() + ": cannot read: 16777217 bytes, more than the 16 MiB"),
              std::string::npos)
        << error;
}

// A Save killed before its rename leaves its temporary; the next Save removes
// what is clearly this writer's own and an hour old, and nothing else.
TEST_F(TaskFileTest, SaveRemovesItsOwnStaleTemporaries) {
    struct Case {
        const char* name;
        bool stale;
        bool removed;
    } cases[] = {
        {"config.json.tmp-0123456789abcdef", true, true},
        {"config.json.tmp-ffffffffffffffff", true, true},
        {"config.json.tmp123456", true, true},  // an earlier version's name
        {"config.json.tmp7", true, true},
        {"config.json.tmp-0123456789abcdef", false, false},  // a Save running now
        {"config.json.tmp-0123456789ABCDEF", true, false},
        {"config.json.tmp-0123456789abcde", true, false},
        {"config.json.tmp-0123456789abcdef0", true, false},
        {"config.json.tmp1234567", true, false},
        {"config.json.tmp", true, false},
        {"config.json.tmp-notmine", true, false},
        {"config.json.bak", true, false},
        {"other.json.tmp-0123456789abcdef", true, false},
        {"xconfig.json.tmp123", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.stale ? " (an hour old)" : " (just written)"));
        put("[]");
        const fs::path leftover = dir / c.name;
        std::ofstream(leftover) << "[";
        if (c.stale)
            fs::last_write_time(leftover, fs::file_time_type::clock::now() - std::chrono::hours(1));
        morvane::write_task_file({countdown_record()}, file());
        EXPECT_EQ(fs::exists(leftover), !c.removed);
        EXPECT_EQ(read_task_file(file()).size(), 1u);
        fs::remove(leftover);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 1);
    }
}

TEST_F(TaskFileTest, FailedReplaceLeavesNoTemporary) {
    // A folder in the file's place cannot be replaced by a file.
    fs::create_directories(file() / "kept");
    std::string error;
    try {
        morvane::write_task_file({countdown_record()}, file());
    } catch (const morvane::TaskFileError& e) {
        error = e.what();
    }
    EXPECT_EQ(error.find(file().string() + ": cannot write: "), 0u) << error;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 1);
    EXPECT_TRUE(fs::is_directory(file() / "kept"));
}

// Save's lock between editors: one holder at a time, per open file (two in
// one process exclude each other as two processes do), free again once the
// holder is gone; the file stays, empty.
TEST_F(TaskFileTest, TheLockHasOneHolderAtATime) {
    const fs::path path = dir / "config.json.lock";
    std::optional<morvane::file_io::FileLock> first(std::in_place, path);
    morvane::file_io::FileLock second(path);
    EXPECT_TRUE(first->try_lock());
    EXPECT_FALSE(second.try_lock());
    first.reset();
    EXPECT_TRUE(second.try_lock());
    EXPECT_TRUE(fs::is_regular_file(path));
    EXPECT_EQ(fs::file_size(path), 0u);
}
