#include "core/date_time.h"

#include <cstdio>

namespace morvane {

bool operator==(const LocalDateTime& a, const LocalDateTime& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
           a.minute == b.minute && a.second == b.second && a.microsecond == b.microsecond;
}

LocalDateTime to_local(std::time_t seconds, int microsecond) {
    std::tm tm{};
    localtime_r(&seconds, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,  tm.tm_hour,
            tm.tm_min,         tm.tm_sec,     microsecond};
}

std::time_t to_epoch(const LocalDateTime& moment) {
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

std::string format_date_time(const LocalDateTime& moment) {
    char text[48];
    int n = std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", moment.year,
                          moment.month, moment.day, moment.hour, moment.minute, moment.second);
    if (moment.microsecond != 0)
        std::snprintf(text + n, sizeof text - n, ".%06d", moment.microsecond);
    return text;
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
    LocalDateTime m{number(0, 4), number(5, 2),  number(8, 2),
                    number(11, 2), number(14, 2), number(17, 2)};
    if (m.year < 1 || m.month < 1 || m.month > 12 || m.day < 1 ||
        m.day > days_in_month(m.year, m.month) || m.hour > 23 || m.minute > 59 || m.second > 59)
        return std::nullopt;
    return m;
}

}  // namespace morvane
