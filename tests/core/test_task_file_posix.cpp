#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>

#include "core/file_io.h"
#include "core/task_file.h"
#include "task_file_fixture.h"

namespace fs = std::filesystem;
using morvane::TaskRecord;

namespace {

// While alive, a file-size limit of 64 bytes makes the disk look full to
// this process.
class FullDisk {
  public:
    FullDisk() {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old_limit_);
        rlimit small = old_limit_;
        small.rlim_cur = 64;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FullDisk() { setrlimit(RLIMIT_FSIZE, &old_limit_); }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

  private:
    rlimit old_limit_{};
};

}  // namespace

TEST_F(TaskFileTest, FailedWriteLeavesTheOldFileAndNoLeftovers) {
    put("[]");
    std::optional<FullDisk> full(std::in_place);
    std::string error;
    try {
        morvane::write_task_file(std::vector<TaskRecord>(10, countdown_record()), file());
    } catch (const morvane::TaskFileError& e) {
        error = e.what();
    }
    full.reset();
    EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
    EXPECT_EQ(bytes(), "[]");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 1);
}

TEST_F(TaskFileTest, MissingFileIsTheSystemsReason) {
    EXPECT_EQ(error_reading(), file().string() + ": cannot open: No such file or directory");
}

TEST_F(TaskFileTest, FolderInPlaceOfTheFileFailsToRead) {
    fs::create_directory(file());
    EXPECT_NE(error_reading().find("cannot read: Is a directory"), std::string::npos)
        << error_reading();
}

// Opening must not wait (a FIFO with no writer would block forever) and
// reading must not start on something that never ends.
TEST_F(TaskFileTest, OnlyARegularFileIsRead) {
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    struct Case {
        fs::path path;
        const char* expected;
    } cases[] = {
        {dir / "fifo", "cannot read: not a regular file but a FIFO"},
        {"/dev/zero", "cannot read: not a regular file but a character device"},
        {"/dev/null", "cannot read: not a regular file but a character device"},
        {dir, "cannot read: Is a directory"},
    };
    for (const auto& c : cases) {
        std::string error;
        try {
            read_task_file(c.path);
        } catch (const morvane::TaskFileError& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.path.string() + ": " + c.expected);
    }
}

TEST_F(TaskFileTest, ALinkedFileIsWrittenThroughAndTheLinkStays) {
    struct Case {
        const char* label;
        std::vector<std::pair<fs::path, fs::path>> links;  // link, what it holds
        fs::path target;
        bool target_exists;
    } cases[] = {
        {"relative link", {{"config.json", "real/config.json"}}, "real/config.json", true},
        {"absolute link", {{"config.json", ""}}, "real/config.json", true},
        {"chain of two links",
         {{"config.json", "middle.json"}, {"middle.json", "real/config.json"}},
         "real/config.json",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::create_directory(dir / "real");
        if (c.target_exists) std::ofstream(dir / c.target) << "[]";
        for (const auto& [link, holds] : c.links)
            fs::create_symlink(holds.empty() ? dir / c.target : holds, dir / link);

        morvane::write_task_file({countdown_record()}, file());
        for (const auto& link : c.links) EXPECT_TRUE(fs::is_symlink(dir / link.first));
        EXPECT_EQ(read_task_file(dir / c.target).size(), 1u);
        // Nothing but the links and the target: no temporary in either folder.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir / "real"), {}), 1);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}),
                  static_cast<std::ptrdiff_t>(c.links.size() + 1));
        for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
    }
}

// Written through a link, the task file replaces the file the link ends at;
// run as root, a link to another user's file (or to a copy of /etc/passwd)
// would replace that file. Only a regular file of the user who runs the
// program is written through; otherwise nothing changes and the error says
// why.
TEST_F(TaskFileTest, ALinkIsWrittenThroughOnlyToARegularFileOfThisUser) {
    struct Case {
        const char* label;
        std::function<void(const fs::path&)> make;  // what the link leads to
        const char* reason;
    } cases[] = {
        {"a file of another user",
         [](const fs::path& target) {
             std::ofstream(target) << "root:x:0:0::/root:/bin/sh\n";
             ASSERT_EQ(::chown(target.c_str(), ::geteuid() + 1, ::getegid()), 0);
         },
         "a file of another user"},
        {"no file", [](const fs::path&) {}, "a symbolic link to no file"},
        {"a folder", [](const fs::path& target) { fs::create_directory(target); },
         "not a regular file"},
        {"a FIFO", [](const fs::path& target) { ASSERT_EQ(mkfifo(target.c_str(), 0644), 0); },
         "not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        if (std::string(c.label) == "a file of another user" && ::geteuid() != 0) continue;
        fs::create_directory(dir / "real");
        const fs::path target = dir / "real" / "passwd";
        c.make(target);
        fs::create_symlink(target, file());
        std::string error;
        try {
            morvane::write_task_file({countdown_record()}, file());
        } catch (const morvane::TaskFileError& e) {
            error = e.what();
        }
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_TRUE(fs::is_symlink(file()));
        if (fs::is_regular_file(fs::symlink_status(target)))
            EXPECT_EQ(read_all(target), "root:x:0:0::/root:/bin/sh\n");
        else
            EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(target)));
        EXPECT_EQ(std::distance(fs::directory_iterator(dir / "real"), {}),
                  fs::exists(fs::symlink_status(target)) ? 1 : 0);
        for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
    }
}

TEST_F(TaskFileTest, SaveKeepsTheFilesPermissions) {
    // The process's umask must not cut the kept permissions down.
    const mode_t old_umask = umask(077);
    for (fs::perms mode : {fs::perms(0444), fs::perms(0600), fs::perms(0640), fs::perms(0664)}) {
        put("[]");
        fs::permissions(file(), mode);
        morvane::write_task_file({countdown_record()}, file());
        EXPECT_EQ(fs::status(file()).permissions(), mode) << std::oct << static_cast<int>(mode);
        EXPECT_EQ(read_task_file(file()).size(), 1u);
        fs::remove(file());
    }
    // A new file gets what the umask leaves of read and write for everyone.
    umask(022);
    morvane::write_task_file({}, file());
    EXPECT_EQ(fs::status(file()).permissions(), fs::perms(0644));
    umask(old_umask);
}

// A link planted under the name of the next temporary must neither be
// followed (its target truncated) nor be replaced.
TEST_F(TaskFileTest, ATemporaryIsNeverCreatedThroughAPlantedLink) {
    std::ofstream(dir / "victim") << "precious";
    struct Case {
        const char* label;
        fs::path holds;
    } cases[] = {
        {"link to a file", dir / "victim"},
        {"link to a missing file", dir / "created-through-the-link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path planted = dir / "config.json.tmp-0123456789abcdef";
        fs::create_symlink(c.holds, planted);
        EXPECT_FALSE(morvane::file_io::create_flushed(planted, "[]", file()));
        EXPECT_TRUE(fs::is_symlink(planted));
        EXPECT_EQ(read_all(dir / "victim"), "precious");
        EXPECT_FALSE(fs::exists(dir / "created-through-the-link"));
        fs::remove(planted);
    }
}

TEST_F(TaskFileTest, FailedWriteThroughALinkLeavesNoTemporaryInEitherFolder) {
    fs::create_directory(dir / "real");
    std::ofstream(dir / "real" / "config.json") << "[]";
    fs::create_symlink("real/config.json", file());
    std::optional<FullDisk> full(std::in_place);
    EXPECT_THROW(morvane::write_task_file(std::vector<TaskRecord>(10, countdown_record()), file()),
                 morvane::TaskFileError);
    full.reset();
    EXPECT_EQ(read_all(dir / "real" / "config.json"), "[]");
    EXPECT_TRUE(fs::is_symlink(file()));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "real"), {}), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 2);
}

// A link or a FIFO planted under the lock's name is neither followed nor
// waited on.
TEST_F(TaskFileTest, TheLockIsTakenOnlyOnARegularFileOfItsOwnName) {
    std::ofstream(dir / "victim") << "kept";
    fs::create_symlink(dir / "victim", dir / "linked.lock");
    EXPECT_THROW(morvane::file_io::FileLock(dir / "linked.lock"), morvane::file_io::Error);
    EXPECT_EQ(read_all(dir / "victim"), "kept");
    ASSERT_EQ(mkfifo((dir / "fifo.lock").c_str(), 0644), 0);
    EXPECT_THROW(morvane::file_io::FileLock(dir / "fifo.lock"), morvane::file_io::Error);
}

// A lock needs only the right to read its file: it is made for this user
// alone, whatever the umask, and an earlier one readable to others is
// closed to them.
TEST_F(TaskFileTest, TheLockFileIsThisUsersAlone) {
    const mode_t umask_before = ::umask(0);
    { morvane::file_io::FileLock made(dir / "new.lock"); }
    ::umask(umask_before);
    EXPECT_EQ(fs::status(dir / "new.lock").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
    std::ofstream(dir / "old.lock").close();
    fs::permissions(dir / "old.lock", fs::perms(0666));
    { morvane::file_io::FileLock reopened(dir / "old.lock"); }
    EXPECT_EQ(fs::status(dir / "old.lock").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
}

// Whoever owns a lock file may hold it for ever; one of another user is
// refused on opening, before any wait.
TEST_F(TaskFileTest, TheLockFileOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    const fs::path path = dir / "config.json.lock";
    std::ofstream(path).close();
    ASSERT_EQ(::chown(path.c_str(), ::geteuid() + 1, ::getegid()), 0);
    EXPECT_THROW(morvane::file_io::FileLock{path}, morvane::file_io::LockOfAnotherUser);
}
