#include "save/task_file_guard.h"

#include "core/file_io.h"
#include "script/messages.h"

namespace morvane {
namespace {

std::filesystem::path backup_name(int n) {
    return task_file_path.string() + (n == 0 ? "" : "." + std::to_string(n)) + ".bak";
}

// Copies the task file as it is now to the next free backup name; an
// existing backup is never written over. The name used, or the message.
Result<std::filesystem::path> keep_backup() {
    for (;;) {
        const std::filesystem::path backup = TaskFileGuard::next_backup();
        std::error_code error;
        if (std::filesystem::copy_file(task_file_path, backup, std::filesystem::copy_options::none,
                                       error))
            return backup;
        // Taken since it was looked for: try the next one.
        if (error == std::errc::file_exists) continue;
        return failure("无法保留原任务文件为 " + backup.string() + "，未保存：" + error.message());
    }
}

// The file's bytes, or none when there is no file; or why a file that
// exists cannot be read.
Result<std::optional<std::string>> file_bytes(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, error)))
        return std::optional<std::string>();
    try {
        return std::optional<std::string>(read_task_file_bytes(path));
    } catch (const TaskFileError& e) {
        return failure(chinese_text(e));
    }
}

// What a later look compares with: the bytes, or the reason they could not
// be read.
std::optional<std::string> file_bytes_or_unknown(const std::filesystem::path& path) {
    Result<std::optional<std::string>> bytes = file_bytes(path);
    if (!bytes) return bytes.error();
    return *bytes;
}

// The task file's reader raises what it finds wrong with the text; this is
// its edge.
Result<std::vector<TaskRecord>> parsed_task_list(const std::string& bytes) {
    try {
        return parse_task_list(bytes, task_file_path.string());
    } catch (const TaskFileError& e) {
        return failure(chinese_text(e));
    }
}

// The editor run as root must not replace another user's file through a
// link; one the user keeps elsewhere on purpose is written there.
Result<void> writable_through_links() {
    try {
        file_io::link_target(task_file_path, Links::own_regular);
    } catch (const file_io::Error& e) {
        return failure(task_file_path.string() +
                       " 是一个链接，只在它指向当前用户自己的普通文件时才写入；" + e.what());
    }
    return {};
}

}  // namespace

Result<std::optional<std::vector<TaskRecord>>> TaskFileGuard::load() {
    const Result<std::optional<std::string>> bytes = file_bytes(task_file_path);
    // The first start on a machine finds no task file: no tasks, no error.
    if (bytes && !*bytes) return std::optional<std::vector<TaskRecord>>();
    Result<std::vector<TaskRecord>> records = failure(bytes.error());
    if (bytes) records = parsed_task_list(**bytes);
    file_as_known = bytes ? *bytes : file_bytes_or_unknown(task_file_path);
    if (!records) {
        keep_original_file = true;
        return failure(records.error());
    }
    return std::optional<std::vector<TaskRecord>>(std::move(records).value());
}

std::filesystem::path TaskFileGuard::next_backup() {
    std::error_code error;
    int n = 0;
    while (std::filesystem::exists(std::filesystem::symlink_status(backup_name(n), error))) ++n;
    return backup_name(n);
}

bool TaskFileGuard::changed_since_known() const {
    return file_bytes_or_unknown(task_file_path) != file_as_known;
}

Result<void> TaskFileGuard::replace(const std::vector<TaskRecord>& records) {
    if (const Result<void> writable = writable_through_links(); !writable)
        return failure("任务未保存：" + writable.error());
    // The backup the box promised exists before the file is replaced.
    if (keep_original_file && std::filesystem::exists(task_file_path)) {
        const Result<std::filesystem::path> backup = keep_backup();
        if (!backup) return failure(backup.error());
    }
    keep_original_file = false;
    try {
        write_task_file(records);
    } catch (const TaskFileError& e) {
        return failure("任务未保存：" + chinese_text(e));
    }
    file_as_known = dump_task_list(records);
    return {};
}

}  // namespace morvane
