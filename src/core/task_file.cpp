#include "core/task_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <system_error>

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

// Nesting deeper than any task needs is refused, so no later recursive walk
// over a loaded record can run out of stack. A scan of the text finds the
// depth several times faster than the parser's per-value callback.
constexpr int max_depth = 256;

int nesting_depth(const std::string& text) {
    int depth = 0, deepest = 0;
    bool in_string = false, escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

std::string without_library_prefix(const char* what) {
    std::string text = what;
    if (!text.empty() && text[0] == '[') {
        auto end = text.find("] ");
        if (end != std::string::npos) text.erase(0, end + 2);
    }
    return text;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::string system_reason(int error) { return std::generic_category().message(error); }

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
    if (nesting_depth(text) > max_depth)
        throw TaskFileError(origin + ": nested more than " + std::to_string(max_depth) +
                            " levels deep");
    Json document;
    try {
        document = Json::parse(text);
    } catch (const Json::parse_error& e) {
        throw TaskFileError(origin + ": " + without_library_prefix(e.what()));
    }
    if (!document.is_array())
        throw TaskFileError(origin + ": expected a list of tasks, found " +
                            std::string(document.type_name()));
    std::vector<TaskRecord> records;
    records.reserve(document.size());
    for (size_t i = 0; i < document.size(); ++i) {
        if (!document[i].is_object())
            throw TaskFileError(origin + ": task " + std::to_string(i) + " is not an object but " +
                                document[i].type_name());
        records.push_back(std::move(document[i]));
    }
    return records;
}

std::vector<TaskRecord> read_task_file(const std::filesystem::path& path) {
    const std::string origin = path.string();
    errno = 0;
    File file(std::fopen(origin.c_str(), "rb"));
    if (!file) throw TaskFileError(origin + ": cannot open: " + system_reason(errno));
    std::string text;
    char chunk[1 << 16];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) text.append(chunk, n);
    if (std::ferror(file.get()))
        throw TaskFileError(origin + ": cannot read: " + system_reason(errno));
    return parse_task_list(text, origin);
}

void write_task_file(const std::vector<TaskRecord>& records, const std::filesystem::path& path) {
    const std::string origin = path.string();
    std::string text;
    try {
        text = dump_task_list(records);
    } catch (const Json::type_error& e) {
        throw TaskFileError(origin + ": cannot write: " + without_library_prefix(e.what()));
    }
    std::filesystem::path temporary = path;
    temporary += ".tmp" + std::to_string(std::random_device{}() % 1000000);

    auto fail = [&](const std::string& reason) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw TaskFileError(origin + ": cannot write: " + reason);
    };
    errno = 0;
    std::FILE* file = std::fopen(temporary.string().c_str(), "wb");
    if (!file) fail(system_reason(errno));
    bool written =
        std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0;
    int write_error = errno;
    bool closed = std::fclose(file) == 0;
    if (!written || !closed) fail(system_reason(written ? errno : write_error));
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) fail(error.message());
}

}  // namespace morvane
