/*
 * Tests local-time helpers: the start of the local day across zones, including a midnight skipped
 * by daylight saving, and relative time text in abbreviated English and in German, measured
 * against a fixed manual clock.
 */
#include <gtest/gtest.h>

#include "support/ManualClock.h"
#include "util/LocalTime.h"

namespace nuvex {
namespace {

// 2026-12-12 20:00:00 UTC, 15:00 in New York.
constexpr double kNow = 1797105600;

TEST(LocalTime, StartOfDayIsLocalMidnight) {
    struct Case {
        const char* zone;
        double instant;
        double expected;
    };
    // Each expected value is the instant minus the local hours past midnight. One second before
    // New York's midnight lands a whole day further back: 15 + 24 = 39 hours before kNow.
    const Case cases[] = {
        {"America/New_York", kNow, kNow - 15 * 3600},
        {"America/New_York", kNow - 15 * 3600, kNow - 15 * 3600},         // midnight itself
        {"America/New_York", kNow - 15 * 3600 - 1, kNow - 39 * 3600},     // a second before: the day before
        {"Asia/Tokyo", kNow, kNow - 5 * 3600},  // already 05:00 on the 13th there
        {"UTC", kNow, kNow - 20 * 3600},
        // São Paulo skipped midnight on 2018-11-04: the day began at 01:00 local (03:00 UTC).
        {"America/Sao_Paulo", 1541300400 + 5 * 3600, 1541300400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.instant));
        LocalTime time{systemClock(), c.zone, "en_US"};
        EXPECT_EQ(time.startOfDay(Date::fromUnix(c.instant)).unixSeconds(), c.expected);
    }
}

TEST(LocalTime, RelativeTimesUseTheLargestUnitInAbbreviatedStyle) {
    // The manual clock pins now at kNow, so each offset below is exactly the distance from now.
    test::ManualClock clock(Date::fromUnix(kNow));
    LocalTime time{clock.clock(), "America/New_York", "en_US"};
    struct Case {
        double offset;
        const char* expected;
    };
    // Units are truncated, not rounded: 2 hours 59 seconds reads 2 hr., 15 days reads 2 wk. and
    // 400 days reads 1 yr. Both zero and 0.4 seconds in the past read now.
    const Case cases[] = {
        {-30, "30 sec. ago"},       {-5 * 60, "5 min. ago"},         {-2 * 3600 - 59, "2 hr. ago"},
        {-3 * 86400, "3 days ago"}, {-15 * 86400, "2 wk. ago"},      {-400 * 86400, "1 yr. ago"},
        {90, "in 1 min."},          {0, "now"},                      {-0.4, "now"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(time.relativeToNow(Date::fromUnix(kNow + c.offset)), c.expected);
    }
    LocalTime german{clock.clock(), "Europe/Berlin", "de_DE"};
    EXPECT_EQ(german.relativeToNow(Date::fromUnix(kNow - 3 * 86400)), "vor 3 Tagen");
}

}  // namespace
}  // namespace nuvex
