#pragma once

#include <ctime>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace morvane {

// A local calendar moment, as the user reads it on the wall clock. The task
// file and the action log hold it as text "%Y-%m-%d %H:%M:%S", the log with
// ".ffffff" microseconds appended when they are not zero.
struct LocalDateTime {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int microsecond = 0;

    friend bool operator==(const LocalDateTime& a, const LocalDateTime& b);
    friend bool operator!=(const LocalDateTime& a, const LocalDateTime& b) { return !(a == b); }
};

// The local moment of an epoch time, in this process's time zone.
LocalDateTime to_local(std::time_t seconds, int microsecond = 0);

// The epoch time of a local moment, by the C library's DST rules. A moment that
// falls in a DST gap does not exist; mktime moves it on by the gap's length.
std::time_t to_epoch(const LocalDateTime& moment);

// While one is alive, the conversions above made on its thread are kept and
// a moment converted again is answered from it: a conversion by the C library
// is costly, and the runner's start-up converts the same moments again and
// again (every calendar task starts its search from the same moment, and the
// summary shows moments just found). The time zone must not change while it
// is alive. Not nested.
class LocalTimeMemo {
  public:
    LocalTimeMemo();
    ~LocalTimeMemo();
    LocalTimeMemo(const LocalTimeMemo&) = delete;
    LocalTimeMemo& operator=(const LocalTimeMemo&) = delete;

    struct Kept;

  private:
    std::unique_ptr<Kept> kept_;
};

int days_in_month(int year, int month);

std::string format_date_time(const LocalDateTime& moment);

// Reads exactly the layout format_date_time writes without microseconds:
// "YYYY-mm-dd HH:MM:SS", each part in its range and the day in its month.
std::optional<LocalDateTime> parse_date_time(std::string_view text);

// The JSON writer's fallback for a date-time value: JSON has no such type, so
// it is written as its text. Other types have no conversion and do not compile.
struct ExtendJson {
    static std::string encode(const LocalDateTime& moment) { return format_date_time(moment); }
};

template <typename Json>
void to_json(Json& j, const LocalDateTime& moment) {
    j = ExtendJson::encode(moment);
}

}  // namespace morvane
