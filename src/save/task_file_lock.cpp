#include "save/task_file_lock.h"

#include <iostream>
#include <string>

#include "core/task_file.h"

namespace morvane {
namespace {

// Held by a Save from reading the task file again to replacing it, so that
// of two editors saving in one folder at once the later one sees the
// earlier one's file and asks. A file of its own, beside the task file: the
// task file itself is replaced by each Save.
const std::filesystem::path task_file_lock_path = task_file_path.string() + ".lock";

// Another editor's Save takes a moment; one that holds the lock longer (its
// question left open) is waited for this long, and then Save gives up.
constexpr int lock_patience_ms = 10000;

}  // namespace

Result<std::unique_ptr<file_io::FileLock>> lock_task_file(const Waiting& waiting) {
    std::unique_ptr<file_io::FileLock> lock;
    try {
        lock = std::make_unique<file_io::FileLock>(task_file_lock_path);
        const auto since = waiting.now();
        for (bool told = false; !lock->try_lock();) {
            if (!told) {
                std::cout << task_file_path.string() << ": waiting for another Save to finish"
                          << std::endl;
                told = true;
            }
            if (waiting.waited_ms(since) > lock_patience_ms)
                return failure("另一个编辑器正在保存 " + task_file_path.string() + "（" +
                               task_file_lock_path.string() + " 已被占用超过 " +
                               std::to_string(lock_patience_ms / 1000) + " 秒），请稍后再保存");
            waiting.pause();
        }
    } catch (const file_io::LockOfAnotherUser&) {
        return failure(task_file_lock_path.string() +
                       " 属于另一个用户，不予使用（谁占用它，谁就能让每次保存都等待后失败）；"
                       "请删除它后再保存");
    } catch (const file_io::Error& e) {
        return failure("无法锁定 " + task_file_lock_path.string() + "：" + e.what());
    }
    return lock;
}

}  // namespace morvane
