#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/task_file.h"

// The task list is read as a stream of parser events: each record is built
// on its own and handed on as soon as it is complete, so no document of the
// whole file is ever built and a reader that keeps only what it needs of a
// record (the runner) holds one record at a time.
namespace morvane {
namespace {

// Nesting deeper than any task needs is refused, so no later recursive walk
// over a loaded record can run out of stack. A scan of the text finds the
// depth several times faster than the parser's per-value callback.
constexpr int max_depth = 256;

// Text is passed over a string at a time: most of a task file is in strings.
int nesting_depth(const std::string& text) {
    int depth = 0, deepest = 0;
    const char* at = text.data();
    const char* const end = at + text.size();
    while (at < end) {
        const char c = *at++;
        if (c == '"') {
            // The closing quote is the first one after an even number of
            // backslashes.
            for (;;) {
                const char* quote = static_cast<const char*>(std::memchr(at, '"', end - at));
                if (!quote) return deepest;
                const char* before = quote;
                while (before > at && before[-1] == '\\') --before;
                at = quote + 1;
                if ((quote - before) % 2 == 0) break;
            }
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

// What the reader reports for a NUL byte, which the JSON library would take
// for the end of the text and so ignore whatever follows it.
// The line and column, from 1, of the byte at `at`.
std::pair<size_t, size_t> place_of(const std::string& text, size_t at) {
    at = std::min(at, text.size());
    size_t line_start = at == 0 ? std::string::npos : text.rfind('\n', at - 1);
    line_start = line_start == std::string::npos ? 0 : line_start + 1;
    return {static_cast<size_t>(std::count(text.begin(), text.begin() + at, '\n')) + 1,
            at - line_start + 1};
}

std::string nul_byte_problem(const std::string& text, size_t at) {
    const auto [line, column] = place_of(text, at);
    return "a NUL byte at line " + std::to_string(line) + ", column " + std::to_string(column);
}

// Members a record's objects hold at most, as the editor writes them: room
// for them is made at once, since an object's members are copied, not moved,
// each time it outgrows its room.
constexpr size_t usual_members = 4;

// Builds each element of the top-level array and hands it on. A syntax error
// anywhere is reported before any problem of the list's shape, as a reader of
// the whole document would: a list that is no list, or an element that is no
// object, is only noted, and reported once the whole text has parsed.
class RecordEvents {
  public:
    using string_t = Json::string_t;

    RecordEvents(const std::string& origin, const std::string& text, const RecordSink& take)
        : origin_(origin), text_(text), take_(take) {}

    bool null() { return value(Json(nullptr), "null"); }
    bool boolean(bool b) { return value(Json(b), "boolean"); }
    bool number_integer(Json::number_integer_t n) { return value(Json(n), "number"); }
    bool number_unsigned(Json::number_unsigned_t n) { return value(Json(n), "number"); }
    bool number_float(Json::number_float_t n, const string_t&) { return value(Json(n), "number"); }
    bool string(string_t& s) { return value(Json(std::move(s)), "string"); }
    bool binary(Json::binary_t& b) { return value(Json::binary(std::move(b)), "binary"); }

    bool start_object(std::size_t) { return open(Json::value_t::object, "object"); }
    bool start_array(std::size_t) { return open(Json::value_t::array, "array"); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(string_t& name) {
        if (building()) {
            auto& members = open_.back()->get_ref<Json::object_t&>();
            if (members.empty()) members.reserve(usual_members);
            member_ = &members[std::move(name)];
        }
        return true;
    }

    template <typename Exception>
    bool parse_error(std::size_t position, const std::string&, const Exception& error) {
        // Not only syntax errors: a number beyond a double's range is an
        // out_of_range error, and any other kind must not escape either.
        // The position is that of the last byte read, counted from 1.
        const auto [line, column] = place_of(text_, position == 0 ? 0 : position - 1);
        throw TaskFileError(origin_ + ": " + json_error_text(error.what()),
                            {TaskFileProblem::Kind::syntax, origin_, line, column, 0, {}});
    }

    // Called once the whole text has parsed.
    void finish() const {
        if (top_type_ != "array")
            throw TaskFileError(origin_ + ": expected a list of tasks, found " + top_type_,
                                {TaskFileProblem::Kind::not_a_list, origin_, 0, 0, 0, top_type_});
        if (!bad_type_.empty())
            throw TaskFileError(
                origin_ + ": task " + std::to_string(bad_index_) + " is not an object but " +
                    bad_type_,
                {TaskFileProblem::Kind::not_a_record, origin_, 0, 0, bad_index_, bad_type_});
    }

  private:
    // Inside a record that is being built (depth 2 and deeper).
    bool building() const { return !open_.empty(); }

    // A value at depth 1 is an element of the list.
    void element(const char* type) {
        if (bad_type_.empty() && (top_type_ != "array" || std::string(type) != "object")) {
            bad_index_ = elements_;
            bad_type_ = type;
        }
        ++elements_;
    }

    Json* place(Json&& value) {
        Json& parent = *open_.back();
        if (parent.is_array()) {
            auto& elements = parent.get_ref<Json::array_t&>();
            elements.push_back(std::move(value));
            return &elements.back();
        }
        *member_ = std::move(value);
        return member_;
    }

    bool value(Json&& scalar, const char* type) {
        if (depth_ == 0)
            top_type_ = type;
        else if (building())
            place(std::move(scalar));
        else if (depth_ == 1)
            element(type);
        return true;
    }

    bool open(Json::value_t kind, const char* type) {
        if (depth_ == 0) {
            top_type_ = type;
        } else if (building()) {
            open_.push_back(place(Json(kind)));
        } else if (depth_ == 1) {
            const bool wanted =
                bad_type_.empty() && top_type_ == "array" && kind == Json::value_t::object;
            element(type);
            if (wanted) {
                record_ = Json(kind);
                open_.push_back(&record_);
            }
        }
        ++depth_;
        return true;
    }

    bool close() {
        --depth_;
        if (building()) {
            open_.pop_back();
            if (open_.empty()) take_(std::move(record_));
        }
        return true;
    }

    const std::string& origin_;
    const std::string& text_;
    const RecordSink& take_;
    int depth_ = 0;
    std::string top_type_;
    size_t elements_ = 0;
    size_t bad_index_ = 0;
    std::string bad_type_;
    TaskRecord record_;
    // The containers of record_ still open, innermost last, and the member
    // the next value goes to. A container only grows once its last element
    // is complete, so these stay valid.
    std::vector<Json*> open_;
    Json* member_ = nullptr;
};

}  // namespace

std::string json_error_text(const char* what) {
    std::string text = what;
    if (!text.empty() && text[0] == '[') {
        auto end = text.find("] ");
        if (end != std::string::npos) text.erase(0, end + 2);
    }
    return text;
}

void parse_task_records(const std::string& text, const std::string& origin,
                        const RecordSink& take) {
    if (nesting_depth(text) > max_depth)
        throw TaskFileError(
            origin + ": nested more than " + std::to_string(max_depth) + " levels deep",
            {TaskFileProblem::Kind::too_deep, origin, 0, 0, static_cast<size_t>(max_depth), {}});
    if (size_t nul = text.find('\0'); nul != std::string::npos) {
        const auto [line, column] = place_of(text, nul);
        throw TaskFileError(origin + ": " + nul_byte_problem(text, nul),
                            {TaskFileProblem::Kind::nul_byte, origin, line, column, 0, {}});
    }
    RecordEvents events(origin, text, take);
    try {
        Json::sax_parse(text, &events);
    } catch (const Json::exception& e) {
        throw TaskFileError(origin + ": " + json_error_text(e.what()),
                            {TaskFileProblem::Kind::syntax, origin, 0, 0, 0, {}});
    }
    events.finish();
}

}  // namespace morvane
