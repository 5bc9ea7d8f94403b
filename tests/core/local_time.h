#pragma once

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "core/date_time.h"

namespace morvane::test {

// Each system sets its time zone its own way (time_zone_posix.cpp,
// time_zone_windows.cpp). Makes `zone`, a zone name or a POSIX TZ rule, the
// process's time zone, or the system's own for nullptr; false when this
// system's C library cannot represent that zone.
bool use_time_zone(const char* zone);

// The epoch time of a UTC reading (timegm).
std::time_t utc_epoch(std::tm reading);

// Switches the process's time zone for one test and back afterwards. A test
// for a zone that is not available() here skips itself.
class ScopedTimeZone {
  public:
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) saved_ = old;
        available_ = use_time_zone(zone);
    }
    ~ScopedTimeZone() { use_time_zone(saved_ ? saved_->c_str() : nullptr); }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

    bool available() const { return available_; }

  private:
    std::optional<std::string> saved_;
    bool available_ = false;
};

inline long utc_offset_at(std::time_t moment) {
    std::tm tm{};
    localtime_r(&moment, &tm);
    return static_cast<long>(utc_epoch(tm) - moment);
}

// A local reading "YYYY-mm-dd HH:MM:SS", with a UTC offset "+hh:mm" or
// "-hh:mm" appended where the reading alone is ambiguous (a repeated hour).
inline std::time_t moment(const std::string& text) {
    const std::optional<LocalDateTime> reading = parse_date_time(text.substr(0, 19));
    if (!reading) std::abort();
    if (text.size() == 19) return to_epoch(*reading);
    int hours = 0, minutes = 0;
    if (std::sscanf(text.c_str() + 20, "%d:%d", &hours, &minutes) != 2) std::abort();
    const long offset = (hours * 60 + minutes) * 60L * (text[19] == '-' ? -1 : 1);
    std::tm tm{};
    tm.tm_year = reading->year - 1900;
    tm.tm_mon = reading->month - 1;
    tm.tm_mday = reading->day;
    tm.tm_hour = reading->hour;
    tm.tm_min = reading->minute;
    tm.tm_sec = reading->second;
    return utc_epoch(tm) - offset;
}

// The local reading with its UTC offset, so that failures show which
// occurrence of a repeated hour was meant.
inline std::string describe(std::optional<std::time_t> moment) {
    if (!moment) return "never";
    const long offset = utc_offset_at(*moment);
    const long magnitude = offset < 0 ? -offset : offset;
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, "%c%02ld:%02ld", offset < 0 ? '-' : '+', magnitude / 3600,
                  magnitude / 60 % 60);
    return format_date_time(to_local(*moment)) + suffix;
}

}  // namespace morvane::test
