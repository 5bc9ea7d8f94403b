#include <gtest/gtest.h>

#include "core/date_time.h"

using morvane::LocalDateTime;

TEST(DateTimeText, FormatsWithAndWithoutMicroseconds) {
    EXPECT_EQ(morvane::format_date_time({2026, 1, 2, 3, 4, 5}), "2026-01-02 03:04:05");
    EXPECT_EQ(morvane::format_date_time({2026, 12, 31, 23, 59, 59, 7}),
              "2026-12-31 23:59:59.000007");
}

TEST(DateTimeText, ParsesOnlyTheStoredLayout) {
    EXPECT_EQ(morvane::parse_date_time("2028-02-29 23:59:59"),
              (LocalDateTime{2028, 2, 29, 23, 59, 59}));
    for (const char* bad : {"", "2027-02-29 00:00:00", "2026-13-01 00:00:00", "2026-04-31 00:00:00",
                            "2026-01-01 24:00:00", "2026-01-01 00:60:00", "2026-1-01 00:00:00",
                            "2026-01-01T00:00:00", "2026-01-01 00:00:00Z", "2026-01-01 00:00:00.5",
                            " 2026-01-01 00:00:00", "2026-01-01  0:00:00"})
        EXPECT_FALSE(morvane::parse_date_time(bad)) << '"' << bad << '"';
}

TEST(DateTimeText, LocalTimeRoundTrips) {
    // Tests run in Asia/Shanghai: UTC+8 all year.
    EXPECT_EQ(morvane::to_local(0), (LocalDateTime{1970, 1, 1, 8, 0, 0}));
    EXPECT_EQ(morvane::to_epoch({1970, 1, 1, 8, 0, 1}), 1);
}
