// The task-file reader on any bytes: it returns records or throws the one
// TaskFileError naming the file, nothing else. Whatever it accepts, written
// out again, reads back as the same records, and writing those gives the
// same text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/task_file.h"
#include "fuzz_check.h"

using morvane::TaskFileError;
using morvane::TaskRecord;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<TaskRecord> records;
    // Only the reader's own error is an answer; any other exception escapes
    // and is a fault.
    try {
        records = morvane::parse_task_list(text, "config.json");
    } catch (const TaskFileError& e) {
        const std::string what = e.what();
        FUZZ_REQUIRE(what.rfind("config.json: ", 0) == 0,
                     "the error does not name the file: " + what);
        return 0;
    }
    // No JSON text holds a raw NUL byte; accepting one means the reader
    // stopped early and ignored the rest of the file.
    FUZZ_REQUIRE(text.find('\0') == std::string::npos, "accepted text holding a NUL byte");

    const std::string written = morvane::dump_task_list(records);
    std::vector<TaskRecord> again;
    try {
        again = morvane::parse_task_list(written, "written");
    } catch (const TaskFileError& e) {
        FUZZ_REQUIRE(false, std::string("what was written does not read back: ") + e.what());
    }
    FUZZ_REQUIRE(again == records, "read back as other records: " + written);
    FUZZ_REQUIRE(morvane::dump_task_list(again) == written,
                 "written again differently: " + written);
    return 0;
}
