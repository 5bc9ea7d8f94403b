// Trigger parameters as a task file may hold them, read in one of several
// time zones at some moment `now`. The reader accepts exactly the members
// its rules allow, and the moment a trigger is first due is checked against
// a plain scan of the wall clock: a calendar moment is never before `now`,
// matches the pattern, and no earlier moment in the scanned window would
// have fired.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "core/calendar.h"
#include "core/trigger.h"
#include "fuzz_check.h"

using morvane::CalendarField;
using morvane::CalendarPattern;
using morvane::Json;

namespace {

// A zone without DST (since 1991), one with whole-hour DST, and one whose
// clock moves by half an hour.
const char* const zone_names[] = {"Asia/Shanghai", "America/New_York", "Australia/Lord_Howe"};
constexpr int zone_count = 3;

constexpr std::time_t day = 86400;
// 1970-01-01 and 9999-12-28 UTC: the scan never passes the last year a
// pattern may name.
constexpr std::time_t earliest_now = 0;
constexpr std::time_t latest_now = 253402041600;

// The moments at which each zone's UTC offset changes, 1970-2040, so that
// `now` can be put near one.
std::vector<std::time_t> transitions[zone_count];
int current_zone = -1;

void use_zone(int zone) {
    if (zone == current_zone) return;
    setenv("TZ", zone_names[zone], 1);
    tzset();
    current_zone = zone;
}

// The wall clock's reading at `moment`, as seconds counted like UTC's. The
// scan's own conversions go through the C library alone, none of the code
// under test.
long long wall(std::time_t moment) {
    std::tm tm{};
    localtime_r(&moment, &tm);
    return timegm(&tm);
}

long long offset(std::time_t moment) { return wall(moment) - moment; }

void find_transitions(int zone) {
    use_zone(zone);
    const std::time_t end = 2208988800;  // 2040-01-01
    for (std::time_t t = 0; t + 6 * 3600 < end; t += 6 * 3600) {
        std::time_t before = t, after = t + 6 * 3600;
        if (offset(before) == offset(after)) continue;
        const long long first = offset(before);
        while (after - before > 1) {
            const std::time_t middle = before + (after - before) / 2;
            (offset(middle) == first ? before : after) = middle;
        }
        transitions[zone].push_back(after);
    }
}

struct Reading {
    int year, month, day, weekday, hour, minute, second;
};

Reading fields(long long reading) {
    const std::time_t as_time = static_cast<std::time_t>(reading);
    std::tm tm{};
    gmtime_r(&as_time, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, (tm.tm_wday + 6) % 7,
            tm.tm_hour,        tm.tm_min,     tm.tm_sec};
}

// A calendar member as the rules read it: every value, one value, or not
// given; nullopt when the member is refused.
std::optional<CalendarField> expected_field(const Json& value, int least, int greatest) {
    long long number;
    if (value.is_number_unsigned()) {
        if (value.get<std::uint64_t>() > 1000000) return std::nullopt;
        number = static_cast<long long>(value.get<std::uint64_t>());
    } else if (value.is_number_integer()) {
        number = value.get<std::int64_t>();
    } else if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        if (text == "*") return CalendarField::every();
        if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        const std::size_t first = std::min(text.find_first_not_of('0'), text.size());
        if (text.size() - first > 6) return std::nullopt;
        number = text.size() == first ? 0 : std::stoll(text.substr(first));
    } else {
        return std::nullopt;
    }
    if (number < least || number > greatest) return std::nullopt;
    return CalendarField::exactly(static_cast<int>(number));
}

// The fields' keys and ranges are the core's; the search below is this
// harness's own.
using Rule = morvane::CalendarFieldRule;
const auto& rules = morvane::calendar_fields;

// The pattern's fields with the defaults applied, most significant first;
// day_of_week picks days and so ranks just below day. A field not given
// matches everything when a less significant one is given, and otherwise
// only its least value; day_of_week not given matches every day.
struct Wanted {
    bool every[7];
    int value[7];

    explicit Wanted(const CalendarPattern& p) {
        const CalendarField* in_order[7];
        int least[7];
        for (const Rule& rule : rules) {
            in_order[rule.rank] = &(p.*rule.field);
            least[rule.rank] = rule.least;
        }
        bool finer_given = false;
        for (int i = 6; i >= 0; --i) {
            const CalendarField& f = *in_order[i];
            every[i] = f.kind == CalendarField::Kind::every ||
                       (f.kind == CalendarField::Kind::not_given && (finer_given || i == 3));
            value[i] = f.kind == CalendarField::Kind::value ? f.value : least[i];
            finer_given = finer_given || f.kind != CalendarField::Kind::not_given;
        }
    }

    bool minute_matches(const Reading& r) const {
        const int got[] = {r.year, r.month, r.day, r.weekday, r.hour, r.minute};
        for (int i = 0; i < 6; ++i)
            if (!every[i] && got[i] != value[i]) return false;
        return true;
    }
    bool matches(const Reading& r) const {
        return minute_matches(r) && (every[6] || r.second == value[6]);
    }

    // The first reading in [low, high] that matches, a minute at a time.
    std::optional<long long> first_match(long long low, long long high) const {
        for (long long x = low; x <= high;) {
            const Reading r = fields(x);
            const long long minute_start = x - r.second;
            if (minute_matches(r)) {
                if (every[6]) return x;
                const long long wanted = minute_start + value[6];
                if (wanted >= x && wanted <= high) return wanted;
            }
            x = minute_start + 60;
        }
        return std::nullopt;
    }
};

// The first moment after `after`, up to `last`, at which the pattern fires,
// by walking the clock a minute at a time (every offset here changes on a
// whole minute). A reading fires at the first moment the clock reaches it or
// passes it (a DST gap), and only the first time: after the clock is set
// back it shows readings again that it has shown in the last day, and those
// do not fire a second time.
std::optional<std::time_t> scan(const Wanted& wanted, std::time_t after, std::time_t last) {
    // The clock's offset is constant through each whole minute, so its
    // latest reading in a minute is the one at the minute's last second.
    const auto minute_end = [](std::time_t t) { return t - ((t % 60) + 60) % 60 + 59; };
    long long shown = wall(after);
    for (std::time_t t = minute_end(after - day); t < after; t += 60)
        shown = std::max(shown, wall(t));
    for (std::time_t a = after + 1; a <= last;) {
        const std::time_t b = std::min(last, minute_end(a));
        const long long wa = wall(a);
        const long long wb = wa + (b - a);
        if (wb > shown) {
            if (const auto x = wanted.first_match(shown + 1, wb))
                return *x < wa ? a : a + static_cast<std::time_t>(*x - wa);
            shown = wb;
        }
        a = b + 1;
    }
    return std::nullopt;
}

Json member_value(FuzzedDataProvider& in, const Rule& rule, const Reading& reference) {
    const int reference_value[] = {reference.year,  reference.month, reference.weekday,
                                   reference.day,   reference.hour,  reference.minute,
                                   reference.second};
    const int at = static_cast<int>(&rule - rules.data());
    switch (in.ConsumeIntegralInRange<int>(0, 9)) {
        case 0:
            return nullptr;
        case 1:
            return "*";
        case 2:
        case 3:
            return reference_value[at];
        case 4:
            return in.ConsumeIntegralInRange<int>(rule.least - 2, rule.greatest + 2);
        case 5:
            return std::to_string(reference_value[at]);
        case 6:
            return std::string(in.ConsumeIntegralInRange<int>(0, 3), '0') +
                   std::to_string(
                       in.ConsumeIntegralInRange<int>(rule.least - 1, rule.greatest + 1));
        case 7:
            return in.ConsumeRandomLengthString(12);
        case 8:
            return in.ConsumeIntegral<std::int64_t>();
        default:
            switch (in.ConsumeIntegralInRange<int>(0, 5)) {
                case 0:
                    return in.ConsumeBool();
                case 1:
                    return in.ConsumeFloatingPoint<double>();
                case 2:
                    return in.ConsumeIntegral<std::uint64_t>();
                case 3:
                    return Json::array({reference_value[at]});
                case 4:
                    return Json::object();
                default:
                    return static_cast<double>(reference_value[at]);
            }
    }
}

std::string date_text(FuzzedDataProvider& in, std::time_t reference) {
    if (in.ConsumeBool()) return in.ConsumeRandomLengthString(24);
    const morvane::LocalDateTime m = morvane::to_local(reference);
    char text[64];
    // Parts within or just beyond their ranges: 30 February, hour 24, ...
    const bool bent = in.ConsumeBool();
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d",
                  bent ? in.ConsumeIntegralInRange<int>(0, 9999) : m.year,
                  bent ? in.ConsumeIntegralInRange<int>(0, 13) : m.month,
                  bent ? in.ConsumeIntegralInRange<int>(0, 32) : m.day,
                  bent ? in.ConsumeIntegralInRange<int>(0, 24) : m.hour,
                  bent ? in.ConsumeIntegralInRange<int>(0, 60) : m.minute,
                  bent ? in.ConsumeIntegralInRange<int>(0, 60) : m.second);
    return text;
}

// What parse_date_time must accept: the layout exactly, and a moment that
// the calendar has (checked by a round trip through timegm).
std::optional<long long> expected_reading(const std::string& text) {
    if (text.size() != 19) return std::nullopt;
    for (std::size_t i = 0; i < 19; ++i) {
        const char want = "0000-00-00 00:00:00"[i];
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (want == '0' ? !digit : text[i] != want) return std::nullopt;
    }
    std::tm tm{};
    tm.tm_year = std::stoi(text.substr(0, 4)) - 1900;
    tm.tm_mon = std::stoi(text.substr(5, 2)) - 1;
    tm.tm_mday = std::stoi(text.substr(8, 2));
    tm.tm_hour = std::stoi(text.substr(11, 2));
    tm.tm_min = std::stoi(text.substr(14, 2));
    tm.tm_sec = std::stoi(text.substr(17, 2));
    if (tm.tm_year + 1900 < 1) return std::nullopt;
    std::tm back = tm;
    const long long reading = timegm(&back);
    if (back.tm_year != tm.tm_year || back.tm_mon != tm.tm_mon || back.tm_mday != tm.tm_mday ||
        back.tm_hour != tm.tm_hour || back.tm_min != tm.tm_min || back.tm_sec != tm.tm_sec)
        return std::nullopt;
    return reading;
}

void check_date(const Json& params, const morvane::Result<morvane::Trigger>& read,
                std::time_t now) {
    const auto member = params.find("run_date");
    const Json run_date = member == params.end() ? Json() : *member;
    const std::optional<long long> target =
        run_date.is_string() ? expected_reading(run_date.get<std::string>()) : std::nullopt;
    FUZZ_REQUIRE(read.ok() == target.has_value(),
                 "run_date " + run_date.dump() + ": " + (read ? "accepted" : read.error()));
    if (!read) return;
    const std::time_t at = std::get<morvane::DateTrigger>(*read).run_at;
    // The first moment the wall clock shows that reading or a later one.
    FUZZ_REQUIRE(wall(at) >= *target && wall(at - 1) < *target,
                 "run_date " + run_date.dump() + " runs at " + std::to_string(at));
    for (const long long o : {offset(at - day), offset(at)}) {
        const std::time_t earlier = static_cast<std::time_t>(*target - o);
        FUZZ_REQUIRE(earlier >= at || wall(earlier) != *target,
                     "run_date " + run_date.dump() + " was shown already at " +
                         std::to_string(earlier) + ", before " + std::to_string(at));
    }
    const std::optional<std::time_t> due = morvane::first_due(*read, now);
    FUZZ_REQUIRE(due == (now - at > morvane::late_grace_seconds ? std::nullopt
                                                                : std::optional<std::time_t>(at)),
                 "date at " + std::to_string(at) + " from " + std::to_string(now));
}

void check_calendar(const Json& params, const morvane::Result<morvane::Trigger>& read,
                    std::time_t now, std::time_t window) {
    CalendarPattern expected;
    bool valid = true, any = false;
    for (const Rule& rule : rules) {
        const auto member = params.find(rule.key);
        if (member == params.end() || member->is_null()) continue;
        const std::optional<CalendarField> field =
            expected_field(*member, rule.least, rule.greatest);
        if (!field) valid = false;
        if (field) expected.*rule.field = *field;
        any = true;
    }
    valid = valid && any;
    FUZZ_REQUIRE(read.ok() == valid, params.dump() + ": " + (read ? "accepted" : read.error()));
    if (!read) return;
    const CalendarPattern& got = std::get<morvane::CalendarTrigger>(*read).pattern;
    for (const Rule& rule : rules) {
        const CalendarField &a = got.*rule.field, &b = expected.*rule.field;
        FUZZ_REQUIRE(
            a.kind == b.kind && (a.kind != CalendarField::Kind::value || a.value == b.value),
            params.dump() + ": \"" + rule.key + "\" read otherwise");
    }

    const std::optional<std::time_t> due = morvane::first_due(*read, now);
    const Wanted wanted(got);
    const std::string where = params.dump() + " in " + zone_names[current_zone] + " from " +
                              std::to_string(now) + ": due " +
                              (due ? std::to_string(*due) : std::string("never"));
    if (due) {
        FUZZ_REQUIRE(*due >= now, where + ", before now");
        const long long before = wall(*due - 1), at = wall(*due);
        FUZZ_REQUIRE(
            wanted.matches(fields(at)) || (at - before > 1 && wanted.first_match(before + 1, at)),
            where + ", which does not match");
    }
    const std::optional<std::time_t> scanned = scan(wanted, now - 1, now + window);
    FUZZ_REQUIRE(scanned ? due == scanned : !due || *due > now + window,
                 where + ", scan finds " + (scanned ? std::to_string(*scanned) : "none") +
                     " up to " + std::to_string(now + window));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    for (int zone = 0; zone < zone_count; ++zone) find_transitions(zone);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const int zone = in.ConsumeIntegralInRange<int>(0, zone_count - 1);
    use_zone(zone);
    std::time_t now;
    if (!transitions[zone].empty() && in.ConsumeBool()) {
        const auto& near = transitions[zone];
        now = near[in.ConsumeIntegralInRange<std::size_t>(0, near.size() - 1)] +
              in.ConsumeIntegralInRange<std::time_t>(-3 * day, 3 * day);
    } else {
        now = in.ConsumeIntegralInRange<std::time_t>(earliest_now, latest_now);
    }
    const std::time_t window = in.ConsumeIntegralInRange<std::time_t>(60, 2 * day);
    // Members copied from a reading near `now` make patterns that fire in
    // the window instead of years away.
    const std::time_t reference = now + in.ConsumeIntegralInRange<std::time_t>(-60, window);
    const Reading reference_reading = fields(wall(reference));

    Json params = Json::object();
    const int kind = in.ConsumeIntegralInRange<int>(0, 7);
    if (kind < 5) {
        params["trigger"] = "cron";
        for (const Rule& rule : rules)
            if (in.ConsumeIntegralInRange<int>(0, 3) != 0)
                params[rule.key] = member_value(in, rule, reference_reading);
    } else if (kind < 7) {
        params["trigger"] = "date";
        if (in.ConsumeIntegralInRange<int>(0, 7) != 0)
            params["run_date"] = date_text(in, reference);
        if (in.ConsumeIntegralInRange<int>(0, 7) == 0)
            params["run_date"] = in.ConsumeIntegral<int>();
    } else {
        params = Json::parse(in.ConsumeRemainingBytesAsString(), nullptr, false);
        if (params.is_discarded()) return 0;
    }

    const morvane::Result<morvane::Trigger> read = morvane::read_trigger(params);
    FUZZ_REQUIRE(read.ok() == read.error().empty(),
                 params.dump() + ": a trigger and an error, or neither");
    const auto trigger = params.is_object() ? params.find("trigger") : params.end();
    if (trigger == params.end() || !trigger->is_string()) {
        FUZZ_REQUIRE(!read, params.dump() + ": accepted without a trigger kind");
        return 0;
    }
    if (*trigger == "cron")
        check_calendar(params, read, now, window);
    else if (*trigger == "date")
        check_date(params, read, now);
    else if (*trigger == "condition")
        FUZZ_REQUIRE(!read || (std::holds_alternative<morvane::ConditionTrigger>(*read) &&
                               !morvane::first_due(*read, now)),
                     params.dump() + ": a condition read as another kind or with a moment");
    else
        FUZZ_REQUIRE(!read, params.dump() + ": accepted an unknown trigger kind");
    return 0;
}
