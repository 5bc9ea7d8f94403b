#include <cstdlib>
#include <ctime>

#include "local_time.h"

namespace morvane::test {

bool use_time_zone(const char* zone) {
    if (zone)
        setenv("TZ", zone, 1);
    else
        unsetenv("TZ");
    tzset();
    return true;
}

std::time_t utc_epoch(std::tm reading) { return timegm(&reading); }

}  // namespace morvane::test
