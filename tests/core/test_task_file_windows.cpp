#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <iterator>
#include <thread>

#include "core/file_io.h"
#include "core/task_file.h"
#include "core/whole_file.h"
#include "task_file_fixture.h"

namespace fs = std::filesystem;

namespace {

// Another program holding the task file open the way a virus scanner or a
// sync client does: reading, sharing reading only, so the file can be
// neither written nor replaced until it lets go.
class HeldOpen {
  public:
    explicit HeldOpen(const fs::path& path)
        : handle_(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~HeldOpen() { release(); }
    bool held() const { return handle_ != INVALID_HANDLE_VALUE; }
    void release() {
        if (held()) CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

  private:
    HANDLE handle_;
};

std::string error_writing(const fs::path& path) {
    try {
        morvane::write_task_file({countdown_record()}, path);
    } catch (const morvane::TaskFileError& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST_F(TaskFileTest, SaveWaitsForAProgramThatHoldsTheFileBriefly) {
    put("[]");
    std::promise<void> holding;
    std::thread holder([&] {
        HeldOpen file(this->file());
        holding.set_value();
        if (file.held()) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    });
    holding.get_future().wait();
    const std::string error = error_writing(file());
    holder.join();
    EXPECT_EQ(error, "");
    EXPECT_EQ(read_task_file(file()).size(), 1u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 1);
}

TEST_F(TaskFileTest, SaveFailsWhenTheFileStaysHeldAndLeavesNoTemporary) {
    put("[]");
    HeldOpen file(this->file());
    ASSERT_TRUE(file.held());
    const std::string error = error_writing(this->file());
    file.release();
    EXPECT_EQ(error.find(this->file().string() + ": cannot write: "), 0u) << error;
    EXPECT_EQ(bytes(), "[]");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 1);
}

// The system's own text in the user's language, as UTF-8 and without the
// line break it ends in: the C++ library's text would go through the ANSI
// code page and garble a Chinese system's messages.
TEST_F(TaskFileTest, ErrorTextIsTheSystemsOwnInTheUsersLanguage) {
    const LCID old_locale = GetThreadLocale();
    SetThreadLocale(MAKELCID(MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED), SORT_DEFAULT));
    const std::string error = error_reading();
    SetThreadLocale(old_locale);
    EXPECT_EQ(error, file().string() + ": cannot open: 找不到文件。");

    const std::string english = error_reading();
    const std::string prefix = file().string() + ": cannot open: ";
    ASSERT_EQ(english.find(prefix), 0u) << english;
    EXPECT_GT(english.size(), prefix.size());
    EXPECT_EQ(english.find_first_of("\r\n"), std::string::npos) << english;
    EXPECT_NE(english.back(), ' ');
}

// A pipe or a device opens like a file, but reading it would block or never
// end.
TEST_F(TaskFileTest, OnlyAFileOnDiskIsRead) {
    const std::wstring pipe_name =
        L"\\\\.\\pipe\\morvane-test-" + std::to_wstring(GetCurrentProcessId());
    HANDLE pipe = CreateNamedPipeW(pipe_name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 4096,
                                   4096, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    struct Case {
        fs::path path;
        const char* expected;
    } cases[] = {
        {pipe_name, "cannot read: not a regular file but a pipe"},
        {"NUL", "cannot read: not a regular file but a character device"},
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
    CloseHandle(pipe);
}

namespace {

// A symbolic link (a reparse point) at `link` to `target`; false where the
// system lets this user make none. Wine's answers success and makes nothing,
// so the link is looked for.
bool make_link(const fs::path& link, const fs::path& target, bool folder = false) {
    DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    if (folder) flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
    if (!CreateSymbolicLinkW(link.c_str(), target.c_str(), flags) &&
        !CreateSymbolicLinkW(link.c_str(), target.c_str(),
                             folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0))
        return false;
    const DWORD attributes = GetFileAttributesW(link.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// The task file is written through a link to a file of this user, the link
// staying; a link to a folder is refused, and the runner's own files are
// never written through a link at all.
TEST_F(TaskFileTest, ALinkIsWrittenThroughOnlyAsItsPolicyAllows) {
    fs::create_directory(dir / "real");
    std::ofstream(dir / "real" / "config.json") << "[]";
    if (!make_link(file(), dir / "real" / "config.json"))
        GTEST_SKIP() << "no symbolic links for this user here";
    morvane::write_task_file({countdown_record()}, file());
    EXPECT_EQ(read_task_file(dir / "real" / "config.json").size(), 1u);
    EXPECT_TRUE(fs::is_symlink(file()));

    EXPECT_THROW(morvane::write_whole_file(file(), "x", morvane::Links::refuse),
                 morvane::file_io::Error);
    EXPECT_EQ(read_task_file(dir / "real" / "config.json").size(), 1u);

    const fs::path to_folder = dir / "folder.json";
    ASSERT_TRUE(make_link(to_folder, dir / "real", true));
    EXPECT_NE(error_writing(to_folder).find("not a regular file"), std::string::npos)
        << error_writing(to_folder);
    EXPECT_TRUE(fs::is_directory(dir / "real"));
}

}  // namespace
