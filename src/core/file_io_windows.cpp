#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>
#include <sddl.h>

#include <string>

#include "core/file_io.h"
#include "core/windows_text.h"

namespace morvane::file_io {
namespace {

std::string message(DWORD error) { return windows_text::reason(error); }

[[noreturn]] void fail(const char* step, DWORD error) {
    throw Error(std::string(step) + ": " + message(error));
}

HANDLE handle_of(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

const char* kind_of(DWORD type) {
    switch (type) {
        case FILE_TYPE_CHAR:
            return "a character device";
        case FILE_TYPE_PIPE:
            return "a pipe";
        default:
            return "not a plain file";
    }
}

class Handle {
  public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return handle_; }
    bool close() { return CloseHandle(release()); }
    HANDLE release() {
        HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        return handle;
    }

  private:
    HANDLE handle_;
};

}  // namespace

Reader::Reader(const std::filesystem::path& path) {
    // Shared for every use, so that a Save replacing the file while the
    // runner reads it is never turned away. Without backup semantics a
    // folder cannot be opened at all.
    Handle file(CreateFileW(path.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) fail("cannot open", GetLastError());
    // A pipe or a device ("NUL", "CON", "\\.\pipe\...") can be opened like a
    // file but never ends or blocks on reading.
    DWORD type = GetFileType(file.get());
    if (type != FILE_TYPE_DISK)
        throw Error(std::string("cannot read: not a regular file but ") + kind_of(type));
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(file.get(), &information)) fail("cannot read", GetLastError());
    if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        throw Error("cannot read: not a regular file but a folder");
    size_ =
        (static_cast<std::uintmax_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    handle_ = reinterpret_cast<std::intptr_t>(file.release());
}

Reader::~Reader() { CloseHandle(handle_of(handle_)); }

std::size_t Reader::read(char* buffer, std::size_t capacity) {
    DWORD n = 0;
    DWORD wanted = capacity > (1u << 30) ? (1u << 30) : static_cast<DWORD>(capacity);
    if (!ReadFile(handle_of(handle_), buffer, wanted, &n, nullptr))
        fail("cannot read", GetLastError());
    return n;
}

namespace {

// The process token's user (TokenUser) or the owner it gives what it
// creates (TokenOwner: for an elevated administrator, the Administrators
// group), as a buffer that holds the SID; empty when it cannot be read.
std::string token_sid(TOKEN_INFORMATION_CLASS which) {
    std::string buffer;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return buffer;
    DWORD size = 0;
    GetTokenInformation(token, which, nullptr, 0, &size);
    buffer.assign(size, '\0');
    if (size == 0 || !GetTokenInformation(token, which, buffer.data(), size, &size)) buffer.clear();
    CloseHandle(token);
    return buffer;
}

PSID sid_in(const std::string& buffer, TOKEN_INFORMATION_CLASS which) {
    if (buffer.empty()) return nullptr;
    return which == TokenUser ? reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid
                              : reinterpret_cast<const TOKEN_OWNER*>(buffer.data())->Owner;
}

// Whether the file open as `file` is owned by the user this process runs as
// (or, with `or_default_owner`, by the owner this process gives its files).
bool owned_by_this_user(HANDLE file, bool or_default_owner = false) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                        nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    const std::string user = token_sid(TokenUser);
    bool same = sid_in(user, TokenUser) && EqualSid(sid_in(user, TokenUser), owner);
    if (!same && or_default_owner) {
        const std::string made_by = token_sid(TokenOwner);
        same = sid_in(made_by, TokenOwner) && EqualSid(sid_in(made_by, TokenOwner), owner);
    }
    LocalFree(descriptor);
    return same;
}

// A security descriptor that gives this process's user alone access, with
// nothing inherited from the folder; none when it cannot be made (the file
// then takes the folder's, as any other).
PSECURITY_DESCRIPTOR this_user_only() {
    const std::string user = token_sid(TokenUser);
    LPWSTR sid_text = nullptr;
    if (!sid_in(user, TokenUser) || !ConvertSidToStringSidW(sid_in(user, TokenUser), &sid_text))
        return nullptr;
    const std::wstring sddl = L"D:P(A;;FA;;;" + std::wstring(sid_text) + L")";
    LocalFree(sid_text);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr))
        return nullptr;
    return descriptor;
}

}  // namespace

std::filesystem::path link_target(const std::filesystem::path& path, Links links) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return path;
    if (links == Links::refuse)
        throw Error(
            "cannot write: a link (reparse point), which this file is never written through");
    // Opening follows every link; the handle then names the final file.
    Handle file(CreateFileW(path.c_str(), READ_CONTROL,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            throw Error("cannot write: a link (reparse point) to no file");
        fail("cannot write", error);
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(file.get(), &information)) fail("cannot write", GetLastError());
    if (GetFileType(file.get()) != FILE_TYPE_DISK ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        throw Error("cannot write: a link (reparse point) to what is not a regular file");
    if (!owned_by_this_user(file.get()))
        throw Error("cannot write: a link (reparse point) to a file of another user");
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        DWORD n =
            GetFinalPathNameByHandleW(file.get(), name.data(), static_cast<DWORD>(name.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) fail("cannot write", GetLastError());
        if (n < name.size()) {
            name.resize(n);
            return name;
        }
        name.resize(n);
    }
}

bool create_flushed(const std::filesystem::path& path, std::string_view bytes,
                    const std::filesystem::path&) {
    // CREATE_NEW fails on any existing name, and with the reparse-point flag
    // a link planted under this name is never followed.
    Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return false;
        fail("cannot write", error);
    }
    auto fail_and_remove = [&](DWORD error) {
        file.close();
        DeleteFileW(path.c_str());
        fail("cannot write", error);
    };
    while (!bytes.empty()) {
        DWORD wanted = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
        DWORD n = 0;
        if (!WriteFile(file.get(), bytes.data(), wanted, &n, nullptr))
            fail_and_remove(GetLastError());
        if (n == 0) fail_and_remove(ERROR_DISK_FULL);
        bytes.remove_prefix(n);
    }
    if (!FlushFileBuffers(file.get())) fail_and_remove(GetLastError());
    if (!file.close()) fail_and_remove(GetLastError());
    return true;
}

void replace(const std::filesystem::path& source, const std::filesystem::path& target) {
    // The runner reading the file, a virus scanner or a sync client may hold
    // it open for a moment without sharing deletion; such a hold ends soon,
    // so the move is tried again for up to two seconds before it fails.
    constexpr DWORD step_ms = 50, patience_ms = 2000;
    for (DWORD waited = 0;; waited += step_ms) {
        if (MoveFileExW(source.c_str(), target.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return;
        DWORD error = GetLastError();
        bool held = error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED;
        if (!held || waited >= patience_ms) fail("cannot write", error);
        Sleep(step_ms);
    }
}

FileLock::FileLock(const std::filesystem::path& path) {
    // With the reparse-point flag a link planted under this name is opened
    // itself, and then refused.
    // Made for this user alone: a lock needs only the right to read, so
    // anyone the folder lets read it could hold it.
    PSECURITY_DESCRIPTOR own = this_user_only();
    SECURITY_ATTRIBUTES attributes{sizeof attributes, own, FALSE};
    Handle file(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            own ? &attributes : nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    const DWORD opened = GetLastError();
    if (own) LocalFree(own);
    if (file.get() == INVALID_HANDLE_VALUE) fail("cannot lock", opened);
    DWORD type = GetFileType(file.get());
    if (type != FILE_TYPE_DISK)
        throw Error(std::string("cannot lock: not a regular file but ") + kind_of(type));
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(file.get(), &information)) fail("cannot lock", GetLastError());
    if (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
        throw Error("cannot lock: not a regular file");
    if (!owned_by_this_user(file.get(), true))
        throw LockOfAnotherUser("cannot lock: a file of another user");
    handle_ = reinterpret_cast<std::intptr_t>(file.release());
}

FileLock::~FileLock() { CloseHandle(handle_of(handle_)); }

bool FileLock::try_lock() {
    OVERLAPPED at{};
    if (LockFileEx(handle_of(handle_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                   &at))
        return true;
    DWORD error = GetLastError();
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return false;
    fail("cannot lock", error);
}

}  // namespace morvane::file_io
