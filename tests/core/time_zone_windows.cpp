#include <cstdlib>
#include <cstring>
#include <ctime>

#include "local_time.h"

namespace morvane::test {

// The Windows C library reads TZ only in the POSIX form, and applies the
// United States' daylight-saving rules to any zone that has them, so only the
// zones those rules fit can be set up here.
bool use_time_zone(const char* zone) {
    static const struct {
        const char* name;
        const char* rule;
    } known[] = {{"Asia/Shanghai", "CST-8"}, {"America/New_York", "EST5EDT"}};
    const char* rule = zone;
    if (zone && std::strchr(zone, '/')) {
        rule = nullptr;
        for (const auto& k : known)
            if (std::strcmp(k.name, zone) == 0) rule = k.rule;
        if (!rule) return false;
    }
    _putenv_s("TZ", rule ? rule : "");
    _tzset();
    return true;
}

std::time_t utc_epoch(std::tm reading) { return _mkgmtime(&reading); }

}  // namespace morvane::test
