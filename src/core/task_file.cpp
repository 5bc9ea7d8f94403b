#include "core/task_file.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <system_error>

#include "core/file_io.h"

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

// Temporaries are the file's name, ".tmp-" and 16 hexadecimal digits, far
// too many names to plant a link under each. Earlier versions of the editor
// used ".tmp" and up to six decimal digits; their leftovers are cleaned too.
const std::filesystem::path::string_type temporary_mark = std::filesystem::path(".tmp-").native();
const std::filesystem::path::string_type old_temporary_mark =
    std::filesystem::path(".tmp").native();
constexpr size_t temporary_digits = 16;

std::filesystem::path temporary_beside(const std::filesystem::path& target) {
    std::random_device random;
    const std::uint64_t value = (std::uint64_t{random()} << 32) ^ random();
    const char* digits = "0123456789abcdef";
    std::string suffix;
    for (size_t i = 0; i < temporary_digits; ++i) suffix += digits[(value >> (4 * i)) & 0xF];
    std::filesystem::path name = target.filename();
    name += temporary_mark;
    name += suffix;
    return target.parent_path() / name;
}

template <typename String>
bool all_digits(const String& text, size_t from, bool hexadecimal) {
    for (size_t i = from; i < text.size(); ++i) {
        auto c = text[i];
        bool digit = c >= '0' && c <= '9';
        if (!digit && !(hexadecimal && c >= 'a' && c <= 'f')) return false;
    }
    return true;
}

bool is_own_temporary(const std::filesystem::path::string_type& name,
                      const std::filesystem::path::string_type& file) {
    if (name.compare(0, file.size(), file) != 0) return false;
    const size_t rest = file.size();
    if (name.compare(rest, temporary_mark.size(), temporary_mark) == 0)
        return name.size() == rest + temporary_mark.size() + temporary_digits &&
               all_digits(name, rest + temporary_mark.size(), true);
    if (name.compare(rest, old_temporary_mark.size(), old_temporary_mark) == 0) {
        const size_t digits = name.size() - rest - old_temporary_mark.size();
        return digits >= 1 && digits <= 6 &&
               all_digits(name, rest + old_temporary_mark.size(), false);
    }
    return false;
}

// A Save that was killed before its rename leaves its temporary behind; the
// next Save removes it. One written within the last minute may belong to a
// Save running at this moment (a second editor) and is left alone, and so is
// anything but a regular file: this writer makes no links.
void remove_stale_temporaries(const std::filesystem::path& target) {
    namespace fs = std::filesystem;
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    const auto file = target.filename().native();
    const auto stale_before = fs::file_time_type::clock::now() - std::chrono::minutes(1);
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (!is_own_temporary(it->path().filename().native(), file)) continue;
        std::error_code ignored;
        if (!fs::is_regular_file(it->symlink_status(ignored))) continue;
        const auto written = it->last_write_time(ignored);
        if (!ignored && written < stale_before) fs::remove(it->path(), ignored);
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

std::vector<TaskRecord> read_task_file(const std::filesystem::path& path) {
    std::vector<TaskRecord> records;
    read_task_records([&records](TaskRecord&& record) { records.push_back(std::move(record)); },
                      path);
    return records;
}

void read_task_records(const RecordSink& take, const std::filesystem::path& path) {
    const std::string origin = path.string();
    auto too_large = [&](std::uintmax_t size) {
        return TaskFileError(
            origin + ": cannot read: " + std::to_string(size) + " bytes, more than the " +
            std::to_string(max_task_file_bytes / (1024 * 1024)) + " MiB a task file may hold");
    };
    std::string text;
    try {
        file_io::Reader file(path);
        if (file.size() > max_task_file_bytes) throw too_large(file.size());
        // The size is checked again as the bytes come: the file may grow
        // while it is read.
        text.resize(static_cast<size_t>(file.size()) + 1);
        size_t filled = 0;
        for (;;) {
            if (filled == text.size()) {
                if (text.size() > max_task_file_bytes) throw too_large(text.size());
                text.resize(std::min<size_t>(text.size() * 2, max_task_file_bytes + 1));
            }
            size_t n = file.read(text.data() + filled, text.size() - filled);
            if (n == 0) break;
            filled += n;
        }
        text.resize(filled);
    } catch (const file_io::Error& e) {
        throw TaskFileError(origin + ": " + e.what());
    }
    parse_task_records(text, origin, take);
}

void write_task_file(const std::vector<TaskRecord>& records, const std::filesystem::path& path) {
    const std::string origin = path.string();
    std::string text;
    try {
        text = dump_task_list(records);
    } catch (const Json::exception& e) {
        throw TaskFileError(origin + ": cannot write: " + json_error_text(e.what()));
    }
    try {
        const std::filesystem::path target = file_io::link_target(path);
        remove_stale_temporaries(target);
        std::filesystem::path temporary;
        // A name already taken is almost certainly planted; another is tried.
        for (int attempt = 0;; ++attempt) {
            temporary = temporary_beside(target);
            if (file_io::create_flushed(temporary, text, target)) break;
            if (attempt == 9)
                throw file_io::Error("cannot write: no free name for a temporary file beside it");
        }
        try {
            file_io::replace(temporary, target);
        } catch (const file_io::Error&) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            throw;
        }
    } catch (const file_io::Error& e) {
        throw TaskFileError(origin + ": " + e.what());
    }
}

}  // namespace morvane
