#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "core/file_io.h"

namespace morvane::file_io {
namespace {

[[noreturn]] void fail(const char* step, int error) {
    throw Error(std::string(step) + ": " + std::strerror(error));
}

const char* kind_of(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a plain file";
}

class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    void release() { fd_ = -1; }
    // Closing reports the last write error on some file systems.
    int close() {
        int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

  private:
    int fd_;
};

}  // namespace

Reader::Reader(const std::filesystem::path& path) {
    // O_NONBLOCK: opening a FIFO with no writer returns at once instead of
    // waiting for one; for a regular file it changes nothing.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) fail("cannot open", errno);
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        int error = errno;
        ::close(fd);
        fail("cannot read", error);
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(fd);
        if (S_ISDIR(status.st_mode)) fail("cannot read", EISDIR);
        throw Error(std::string("cannot read: not a regular file but ") + kind_of(status.st_mode));
    }
    handle_ = fd;
    size_ = static_cast<std::uintmax_t>(status.st_size);
}

Reader::~Reader() { ::close(static_cast<int>(handle_)); }

std::size_t Reader::read(char* buffer, std::size_t capacity) {
    for (;;) {
        ssize_t n = ::read(static_cast<int>(handle_), buffer, capacity);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) fail("cannot read", errno);
    }
}

std::filesystem::path link_target(const std::filesystem::path& path, Links links) {
    std::filesystem::path current = path;
    // The system's own limit on links followed while resolving a name.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat status {};
        if (::lstat(current.c_str(), &status) != 0) {
            if (hops == 0) return current;
            throw Error("cannot write: a symbolic link to no file (" + current.string() + ")");
        }
        if (!S_ISLNK(status.st_mode)) {
            if (hops == 0) return current;
            // Written as root, a link to another user's file (or to
            // /etc/passwd) would replace that file; the kernel's
            // protected_symlinks does not help, since the link is resolved here.
            if (!S_ISREG(status.st_mode))
                throw Error("cannot write: a symbolic link to " + current.string() +
                            ", which is not a regular file");
            if (status.st_uid != ::geteuid())
                throw Error("cannot write: a symbolic link to " + current.string() +
                            ", a file of another user (uid " + std::to_string(status.st_uid) + ")");
            return current;
        }
        if (links == Links::refuse)
            throw Error("cannot write: a symbolic link, which this file is never written through");
        std::string target(static_cast<size_t>(PATH_MAX), '\0');
        ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
        if (n < 0) fail("cannot write", errno);
        target.resize(static_cast<size_t>(n));
        // A relative link is relative to the folder that holds it.
        current = current.parent_path() / target;
    }
    fail("cannot write", ELOOP);
}

bool create_flushed(const std::filesystem::path& path, std::string_view bytes,
                    const std::filesystem::path& like) {
    // O_EXCL with O_CREAT fails on any existing name, a link included, so a
    // link planted under this name can never redirect the write.
    Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (fd.get() < 0) {
        if (errno == EEXIST) return false;
        fail("cannot write", errno);
    }
    auto fail_and_remove = [&](int error) {
        fd.close();
        ::unlink(path.c_str());
        fail("cannot write", error);
    };
    // The replacement keeps the permissions of the file it replaces, exactly
    // (the process's umask does not apply to them).
    struct stat existing {};
    if (::stat(like.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) &&
        ::fchmod(fd.get(), existing.st_mode & 0777) != 0)
        fail_and_remove(errno);
    while (!bytes.empty()) {
        ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            fail_and_remove(errno);
        }
        // A write that stops short, with no error, means the disk is full.
        if (n == 0) fail_and_remove(ENOSPC);
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    if (::fsync(fd.get()) != 0) fail_and_remove(errno);
    if (fd.close() != 0) fail_and_remove(errno);
    return true;
}

void replace(const std::filesystem::path& source, const std::filesystem::path& target) {
    if (::rename(source.c_str(), target.c_str()) != 0) fail("cannot write", errno);
    // The rename lives in the folder: flushing it makes the new name survive
    // a power cut. The file is in place by now, so a folder that cannot be
    // flushed (some file systems refuse) is no reason to report a failure.
    std::filesystem::path folder = target.parent_path();
    Descriptor fd(
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0) ::fsync(fd.get());
}

FileLock::FileLock(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                    0600);
    if (fd < 0) fail("cannot lock", errno);
    Descriptor file(fd);
    struct stat status {};
    if (::fstat(fd, &status) != 0) fail("cannot lock", errno);
    if (!S_ISREG(status.st_mode))
        throw Error(std::string("cannot lock: not a regular file but ") + kind_of(status.st_mode));
    if (status.st_uid != ::geteuid())
        throw LockOfAnotherUser("cannot lock: a file of another user (uid " +
                                std::to_string(status.st_uid) + ")");
    // One made readable to others before, by an earlier version, is closed
    // to them from now on.
    if ((status.st_mode & 077) != 0 && ::fchmod(fd, 0600) != 0) fail("cannot lock", errno);
    handle_ = fd;
    file.release();
}

FileLock::~FileLock() { ::close(static_cast<int>(handle_)); }

bool FileLock::try_lock() {
    for (;;) {
        if (::flock(static_cast<int>(handle_), LOCK_EX | LOCK_NB) == 0) return true;
        if (errno == EWOULDBLOCK) return false;
        if (errno != EINTR) fail("cannot lock", errno);
    }
}

}  // namespace morvane::file_io
