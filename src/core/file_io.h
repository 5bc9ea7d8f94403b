#pragma once

// The few file operations of the task file that the standard library cannot
// do safely: opening without waiting and without trusting what a name points
// at, creating a file that did not exist, and flushing to the disk. One
// implementation per system; the rest of the core stays portable.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string_view>

namespace morvane {

// What writing a file does when its name is a symbolic link (on Windows any
// reparse point). A program's own files in a folder others may write to are
// never written through one; a file the user keeps elsewhere on purpose is,
// but only when the link ends at a regular file of the user running the
// program, so a planted link cannot make it write over another's file.
enum class Links { refuse, own_regular };

}  // namespace morvane

namespace morvane::file_io {

// A failed step: what() names the step and gives the system's reason as
// UTF-8 text, "cannot open: No such file or directory".
class Error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A regular file open for reading. Opening never waits (a FIFO with no
// writer does not hang), and a folder, device, FIFO or pipe is refused
// before a byte is read. Others may replace or remove the file meanwhile.
class Reader {
  public:
    explicit Reader(const std::filesystem::path& path);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // The size when it was opened.
    std::uintmax_t size() const { return size_; }
    // Up to `capacity` bytes into `buffer`; 0 at the end of the file.
    std::size_t read(char* buffer, std::size_t capacity);

  private:
    std::intptr_t handle_ = -1;
    std::uintmax_t size_ = 0;
};

// The file that writing `path` must change: `path` itself, or, as `links`
// allows, the end of its chain of symbolic links, so that replacing that
// file keeps the links. A link that is not allowed throws Error, saying why.
std::filesystem::path link_target(const std::filesystem::path& path, Links links);

// Creates `path`, which must not exist in any form (an existing file or a
// planted link makes it return false and touch nothing), with the
// permissions of `like` when that file exists, writes `bytes` and flushes
// them to the disk. On failure nothing is left at `path`.
bool create_flushed(const std::filesystem::path& path, std::string_view bytes,
                    const std::filesystem::path& like);

// Puts `source` in the place of `target` in one step, so that a reader sees
// either the old file or the new one, and makes the change durable. A
// target held open by another program for a moment is waited for briefly.
void replace(const std::filesystem::path& source, const std::filesystem::path& target);

// A lock file that belongs to another user: whoever owns it may hold it for
// ever, so it is refused before any wait.
class LockOfAnotherUser : public Error {
  public:
    using Error::Error;
};

// An exclusive lock between processes on the file `path`, created empty
// when missing and never removed: a lock on a file that is replaced (the
// task file itself) would lock a file no one sees any more. Opening never
// follows a link and never waits, and refuses anything but a regular file,
// throwing Error. It is created for this user alone (a lock needs only the
// right to read, so anyone who may read it could hold it), and one of
// another user is refused with LockOfAnotherUser. The lock goes with the
// object, or with the process.
class FileLock {
  public:
    explicit FileLock(const std::filesystem::path& path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Takes the lock unless another holder has it; does not wait.
    bool try_lock();

  private:
    std::intptr_t handle_ = -1;
};

}  // namespace morvane::file_io
