#include "core/task_file.h"

#include <algorithm>

#include "core/file_io.h"
#include "core/whole_file.h"

namespace morvane {
namespace {

// The library writes either no spaces or a pretty layout over many lines; the
// task file's own layout (", " and ": " on one line) needs its own writer.
// Depth is bounded by what the reader accepts.
void write_value(const Json& value, std::string& out) {
    if (value.is_array()) {
        out += '[';
        bool first = true;
        for (const auto& element : value) {
            if (!first) out += ", ";
            first = false;
            write_value(element, out);
        }
        out += ']';
    } else if (value.is_object()) {
        out += '{';
        bool first = true;
        for (const auto& [key, member] : value.items()) {
            if (!first) out += ", ";
            first = false;
            out += Json(key).dump();
            out += ": ";
            write_value(member, out);
        }
        out += '}';
    } else {
        out += value.dump();
    }
}

}  // namespace

std::string dump_json(const Json& value) {
    std::string out;
    write_value(value, out);
    return out;
}

std::string dump_task_list(const std::vector<TaskRecord>& records) {
    std::string out = "[";
    for (size_t i = 0; i < records.size(); ++i) {
        if (i > 0) out += ", ";
        write_value(records[i], out);
    }
    out += ']';
    return out;
}

std::vector<TaskRecord> parse_task_list(const std::string& text, const std::string& origin) {
    std::vector<TaskRecord> records;
    parse_task_records(text, origin,
                       [&records](TaskRecord&& record) { records.push_back(std::move(record)); });
    return records;
}

std::string read_task_file_bytes(const std::filesystem::path& path) {
    try {
        return read_whole_file(path, max_task_file_bytes);
    } catch (const FileTooLarge& e) {
        throw TaskFileError(path.string() + ": " + e.what() + ", more than the " +
                                std::to_string(max_task_file_bytes / (1024 * 1024)) +
                                " MiB a task file may hold",
                            {TaskFileProblem::Kind::too_large,
                             path.string(),
                             0,
                             0,
                             static_cast<size_t>(max_task_file_bytes / (1024 * 1024)),
                             {}});
    } catch (const file_io::Error& e) {
        throw TaskFileError(path.string() + ": " + e.what(),
                            {TaskFileProblem::Kind::cannot_read, path.string(), 0, 0, 0, e.what()});
    }
}

void read_task_records(const RecordSink& take, const std::filesystem::path& path) {
    parse_task_records(read_task_file_bytes(path), path.string(), take);
}

void write_task_file(const std::vector<TaskRecord>& records, const std::filesystem::path& path) {
    const std::string origin = path.string();
    std::string text;
    try {
        text = dump_task_list(records);
    } catch (const Json::exception& e) {
        throw TaskFileError(origin + ": cannot write: " + json_error_text(e.what()),
                            {TaskFileProblem::Kind::not_writable, origin, 0, 0, 0, {}});
    }
    try {
        write_whole_file(path, text, Links::own_regular);
    } catch (const file_io::Error& e) {
        throw TaskFileError(origin + ": " + e.what(),
                            {TaskFileProblem::Kind::cannot_write, origin, 0, 0, 0, e.what()});
    }
}

}  // namespace morvane
