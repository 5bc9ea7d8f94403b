// The runner's status lines. Any text read as a line and written again is
// the same text, or with control characters as their pictures, and then
// stays so; any value written and read back is the same value, but for the
// kinds whose layout leaves room for another kind's text.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

#include "core/status_line.h"
#include "fuzz_check.h"

using morvane::StatusKind;
using morvane::StatusLine;

namespace {

bool has_control(const std::string& text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
    return false;
}

morvane::LocalDateTime moment(FuzzedDataProvider& in) {
    morvane::LocalDateTime m;
    m.year = in.ConsumeIntegralInRange<int>(1970, 9999);
    m.month = in.ConsumeIntegralInRange<int>(1, 12);
    m.day = in.ConsumeIntegralInRange<int>(1, morvane::days_in_month(m.year, m.month));
    m.hour = in.ConsumeIntegralInRange<int>(0, 23);
    m.minute = in.ConsumeIntegralInRange<int>(0, 59);
    m.second = in.ConsumeIntegralInRange<int>(0, 59);
    return m;
}

// Text that looks like parts of the layouts as often as not.
std::string text(FuzzedDataProvider& in) {
    static const char* const pieces[] = {
        "task ",     "0",       ": ",           "skipped: ", "missed ",  "next ",
        "never",     "drennet", "act_",         "4",         "\n",       "2026-12-24 23:30:00",
        " s late",   "config.json", ": the running runner goes on", "answered ", "推迟 10 分钟",
        "cannot start",
    };
    std::string made;
    const int parts = in.ConsumeIntegralInRange<int>(0, 6);
    for (int i = 0; i < parts; ++i)
        made += in.ConsumeBool() ? std::string(pieces[in.ConsumeIntegralInRange<std::size_t>(
                                       0, std::size(pieces) - 1)])
                                 : in.ConsumeRandomLengthString(12);
    return made;
}

void check_text(const std::string& line) {
    const StatusLine read = morvane::read_status_line(line);
    const std::string written = morvane::status_text(read);
    FUZZ_REQUIRE(!has_control(written), "written with a control character: " + written);
    if (!has_control(line)) FUZZ_REQUIRE(written == line, line + " written as " + written);
    const StatusLine again = morvane::read_status_line(written);
    FUZZ_REQUIRE(morvane::status_text(again) == written, written + " does not stay");
    FUZZ_REQUIRE(again.kind == read.kind, written + " changes its kind");
}

void check_value(FuzzedDataProvider& in) {
    StatusLine line;
    line.kind = morvane::status_layouts[in.ConsumeIntegralInRange<std::size_t>(
                                            0, std::size(morvane::status_layouts) - 1)]
                    .kind;
    // At most 18 digits, as the layouts read them.
    line.task = in.ConsumeIntegralInRange<std::size_t>(0, 999'999'999'999'999'999);
    line.number = in.ConsumeIntegralInRange<unsigned long long>(0, 999'999'999'999'999'999);
    line.moment = moment(in);
    line.at = moment(in);
    line.next = moment(in);
    line.action = "act_" + std::to_string(in.ConsumeIntegralInRange<int>(0, 99));
    line.detail = text(in);
    const std::string written = morvane::status_text(line);
    FUZZ_REQUIRE(!has_control(written), "written with a control character: " + written);
    const StatusLine read = morvane::read_status_line(written);
    FUZZ_REQUIRE(morvane::status_text(read) == written, written + " does not stay");
    // A runner diagnostic, or a line of no kind, may say what another kind
    // says; every other kind's text is its own.
    if (line.kind == StatusKind::diagnostic || line.kind == StatusKind::lock_timed_out ||
        line.kind == StatusKind::other || has_control(line.detail))
        return;
    FUZZ_REQUIRE(read.kind == line.kind, written + " read as another kind");
    const morvane::StatusLayout& layout = morvane::layout_of(line.kind);
    const std::string fields = layout.text;
    const auto uses = [&fields](const char* field) {
        return fields.find(field) != std::string::npos;
    };
    FUZZ_REQUIRE(!uses("{task}") || read.task == line.task, written + ": task");
    FUZZ_REQUIRE(!uses("{number}") || read.number == line.number, written + ": number");
    FUZZ_REQUIRE(!uses("{moment}") || read.moment == line.moment, written + ": moment");
    FUZZ_REQUIRE(!uses("{at}") || read.at == line.at, written + ": at");
    FUZZ_REQUIRE(!uses("{next}") || read.next == line.next, written + ": next");
    FUZZ_REQUIRE(!uses("{action}") || read.action == line.action, written + ": action");
    FUZZ_REQUIRE(!uses("{detail}") || read.detail == line.detail, written + ": detail");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    if (in.ConsumeBool()) {
        std::string line = in.ConsumeRemainingBytesAsString();
        // One line, as the status file's reader hands them out.
        line = line.substr(0, line.find('\n'));
        check_text(line);
    } else {
        check_value(in);
    }
    return 0;
}
