#include "core/date_time.h"

#include <cstdio>
#include <unordered_map>

namespace morvane {

struct LocalTimeMemo::Kept {
    std::unordered_map<std::time_t, LocalDateTime> local;
    // By the moment's fields, seconds and larger.
    std::unordered_map<long long, std::time_t> epoch;
};

namespace {

thread_local LocalTimeMemo::Kept* memo = nullptr;

long long fields_key(const LocalDateTime& m) {
    return ((((static_cast<long long>(m.year) * 13 + m.month) * 32 + m.day) * 24 + m.hour) * 60 +
            m.minute) *
               60 +
           m.second;
}

LocalDateTime convert_to_local(std::time_t seconds) {
    std::tm tm{};
    localtime_r(&seconds, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::time_t convert_to_epoch(const LocalDateTime& moment) {
    std::tm tm{};
    tm.tm_year = moment.year - 1900;
    tm.tm_mon = moment.month - 1;
    tm.tm_mday = moment.day;
    tm.tm_hour = moment.hour;
    tm.tm_min = moment.minute;
    tm.tm_sec = moment.second;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// Digits written by hand: the summary of a large task file formats one
// moment per task.
char* put_digits(char* out, int value, int width) {
    for (int i = width - 1; i >= 0; --i, value /= 10) out[i] = static_cast<char>('0' + value % 10);
    return out + width;
}

}  // namespace

LocalTimeMemo::LocalTimeMemo() : kept_(std::make_unique<Kept>()) { memo = kept_.get(); }

LocalTimeMemo::~LocalTimeMemo() { memo = nullptr; }

bool operator==(const LocalDateTime& a, const LocalDateTime& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
           a.minute == b.minute && a.second == b.second && a.microsecond == b.microsecond;
}

LocalDateTime to_local(std::time_t seconds, int microsecond) {
    LocalDateTime local;
    if (!memo) {
        local = convert_to_local(seconds);
    } else {
        auto [kept, added] = memo->local.try_emplace(seconds);
        if (added) kept->second = convert_to_local(seconds);
        local = kept->second;
    }
    local.microsecond = microsecond;
    return local;
}

std::time_t to_epoch(const LocalDateTime& moment) {
    const bool in_range = moment.month >= 1 && moment.month <= 12 && moment.day >= 1 &&
                          moment.day <= 31 && moment.hour >= 0 && moment.hour <= 23 &&
                          moment.minute >= 0 && moment.minute <= 59 && moment.second >= 0 &&
                          moment.second <= 59;
    if (!memo || !in_range) return convert_to_epoch(moment);
    auto [kept, added] = memo->epoch.try_emplace(fields_key(moment));
    if (added) kept->second = convert_to_epoch(moment);
    return kept->second;
}

std::string format_date_time(const LocalDateTime& moment) {
    const bool plain = moment.year >= 0 && moment.year <= 9999 && moment.month >= 0 &&
                       moment.month <= 99 && moment.day >= 0 && moment.day <= 99 &&
                       moment.hour >= 0 && moment.hour <= 99 && moment.minute >= 0 &&
                       moment.minute <= 99 && moment.second >= 0 && moment.second <= 99 &&
                       moment.microsecond >= 0 && moment.microsecond <= 999999;
    char text[48];
    if (!plain) {
        int n = std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", moment.year,
                              moment.month, moment.day, moment.hour, moment.minute, moment.second);
        if (moment.microsecond != 0)
            std::snprintf(text + n, sizeof text - n, ".%06d", moment.microsecond);
        return text;
    }
    char* out = put_digits(text, moment.year, 4);
    *out++ = '-';
    out = put_digits(out, moment.month, 2);
    *out++ = '-';
    out = put_digits(out, moment.day, 2);
    *out++ = ' ';
    out = put_digits(out, moment.hour, 2);
    *out++ = ':';
    out = put_digits(out, moment.minute, 2);
    *out++ = ':';
    out = put_digits(out, moment.second, 2);
    if (moment.microsecond != 0) {
        *out++ = '.';
        out = put_digits(out, moment.microsecond, 6);
    }
    return std::string(text, out);
}

static bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap(year) ? 29 : days[month - 1];
}

std::optional<LocalDateTime> parse_date_time(std::string_view text) {
    static constexpr std::string_view layout = "dddd-dd-dd dd:dd:dd";
    if (text.size() != layout.size()) return std::nullopt;
    for (size_t i = 0; i < layout.size(); ++i) {
        bool digit = text[i] >= '0' && text[i] <= '9';
        if (layout[i] == 'd' ? !digit : text[i] != layout[i]) return std::nullopt;
    }
    auto number = [&](size_t at, size_t width) {
        int value = 0;
        for (size_t i = at; i < at + width; ++i) value = value * 10 + (text[i] - '0');
        return value;
    };
    LocalDateTime m{number(0, 4),  number(5, 2),  number(8, 2),
                    number(11, 2), number(14, 2), number(17, 2)};
    if (m.year < 1 || m.month < 1 || m.month > 12 || m.day < 1 ||
        m.day > days_in_month(m.year, m.month) || m.hour > 23 || m.minute > 59 || m.second > 59)
        return std::nullopt;
    return m;
}

}  // namespace morvane
