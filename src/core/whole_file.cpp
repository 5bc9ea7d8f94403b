#include "core/whole_file.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <system_error>

namespace morvane {
namespace {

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

// A write that was killed before its rename leaves its temporary behind; the
// next write removes it. One written within the last minute may belong to a
// write going on at this moment (a second editor) and is left alone, and so is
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

FileTooLarge::FileTooLarge(std::uintmax_t size)
    : file_io::Error("cannot read: " + std::to_string(size) + " bytes"), size(size) {}

std::string read_whole_file(const std::filesystem::path& path, std::uintmax_t max_bytes) {
    file_io::Reader file(path);
    if (file.size() > max_bytes) throw FileTooLarge(file.size());
    // The size is checked again as the bytes come: the file may grow while it
    // is read.
    std::string text(static_cast<size_t>(file.size()) + 1, '\0');
    size_t filled = 0;
    for (;;) {
        if (filled == text.size()) {
            if (text.size() > max_bytes) throw FileTooLarge(text.size());
            text.resize(
                static_cast<size_t>(std::min<std::uintmax_t>(text.size() * 2, max_bytes + 1)));
        }
        const size_t n = file.read(text.data() + filled, text.size() - filled);
        if (n == 0) break;
        filled += n;
    }
    text.resize(filled);
    return text;
}

void write_whole_file(const std::filesystem::path& path, std::string_view bytes, Links links) {
    const std::filesystem::path target = file_io::link_target(path, links);
    remove_stale_temporaries(target);
    std::filesystem::path temporary;
    // A name already taken is almost certainly planted; another is tried.
    for (int attempt = 0;; ++attempt) {
        temporary = temporary_beside(target);
        if (file_io::create_flushed(temporary, bytes, target)) break;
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
}

}  // namespace morvane
