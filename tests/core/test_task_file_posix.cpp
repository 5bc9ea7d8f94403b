#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <iterator>

#include "core/task_file.h"
#include "task_file_fixture.h"

namespace fs = std::filesystem;
using morvane::TaskRecord;

TEST_F(TaskFileTest, FailedWriteLeavesTheOldFileAndNoLeftovers) {
    put("[]");
    // A file-size limit makes the disk look full to this process.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old_limit{};
    getrlimit(RLIMIT_FSIZE, &old_limit);
    rlimit small = old_limit;
    small.rlim_cur = 64;
    setrlimit(RLIMIT_FSIZE, &small);
    std::string error;
    try {
        morvane::write_task_file(std::vector<TaskRecord>(10, countdown_record()), file());
    } catch (const morvane::TaskFileError& e) {
        error = e.what();
    }
    setrlimit(RLIMIT_FSIZE, &old_limit);
    EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
    EXPECT_EQ(bytes(), "[]");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 1);
}

TEST_F(TaskFileTest, FolderInPlaceOfTheFileFailsToRead) {
    fs::create_directory(file());
    EXPECT_NE(error_reading().find("cannot read: Is a directory"), std::string::npos)
        << error_reading();
}
