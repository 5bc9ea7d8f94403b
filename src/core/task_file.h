#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/date_time.h"

namespace morvane {

// Objects keep their members in the order they were made or read, so a
// record saved again keeps the layout its file had.
using Json = nlohmann::ordered_json;

// One task: {"act": [action name, {}], "fac": [trigger name, parameters],
// "name": text, "is_enable": bool}, plus whatever other members a stored file
// brought with it.
using TaskRecord = Json;

// Both programs work in one folder; every path is relative to it.
inline const std::filesystem::path task_file_path = "config.json";

// What went wrong with the task file, apart from the message's words, so that
// the editor can say it in its own.
struct TaskFileProblem {
    enum class Kind {
        other,
        syntax,        // not JSON, at line and column
        not_a_list,    // the text is `found` (a JSON type), not a list
        not_a_record,  // element `number` (from 0) is `found`, not an object
        too_deep,      // nested more than `number` levels
        nul_byte,      // a NUL byte at line and column
        too_large,     // more than `number` MiB
        cannot_read,   // `found` is the failed step and the system's reason
        cannot_write,  // the same, for writing
        not_writable,  // a record holds text that is no UTF-8
    };
    Kind kind = Kind::other;
    std::string file;
    std::size_t line = 0;
    std::size_t column = 0;
    std::size_t number = 0;
    std::string found;
};

// Reading or writing the task file failed; the message names the file and
// what went wrong (with line and column for a syntax error).
class TaskFileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
    TaskFileError(const std::string& what, TaskFileProblem problem)
        : std::runtime_error(what), problem(std::move(problem)) {}
    TaskFileProblem problem;
};

// The task file's layout: one line, ", " between elements and members, ": "
// after each member name, non-ASCII text as itself, no line break at the end.
std::string dump_json(const Json& value);
std::string dump_task_list(const std::vector<TaskRecord>& records);

// The records of a task file's text, in file order. `origin` names the file
// in error messages. A UTF-8 byte-order mark at the start is accepted.
std::vector<TaskRecord> parse_task_list(const std::string& text, const std::string& origin);

// Takes one record at a time, in file order, as soon as it has been read.
using RecordSink = std::function<void(TaskRecord&& record)>;

// The same reading as parse_task_list, with the same rules and errors, but
// each record goes to `take` as it is read and none is kept. A fault further
// on in the text still makes the whole reading fail, after some records were
// taken: nothing taken may be acted on before this returns.
void parse_task_records(const std::string& text, const std::string& origin, const RecordSink& take);

// The JSON library's error text without its "[json.exception...] " prefix.
std::string json_error_text(const char* what);

// A task file larger than this is refused before it is read: the editor's
// five tasks take under a kilobyte, 10,000 tasks under two megabytes.
inline constexpr std::uintmax_t max_task_file_bytes = 16 * 1024 * 1024;

// The task file's bytes, read by the rules every reading of it keeps: only a
// regular file is read (a folder, device or FIFO is refused, and opening
// never waits), and one over max_task_file_bytes is refused. Throws
// TaskFileError.
std::string read_task_file_bytes(const std::filesystem::path& path = task_file_path);

// The records of read_task_file_bytes, each handed to `take` as
// parse_task_records does.
void read_task_records(const RecordSink& take, const std::filesystem::path& path = task_file_path);

// The file is always written whole: the list goes to a new temporary file
// beside it, flushed to the disk, which then replaces it, so a failure or a
// power cut never leaves a part-written file. A symbolic link is written
// through (its target is replaced and the link stays) only when it ends at
// a regular file of the user running the program, and refused otherwise;
// the replaced file's permissions are kept.
void write_task_file(const std::vector<TaskRecord>& records,
                     const std::filesystem::path& path = task_file_path);

}  // namespace morvane
