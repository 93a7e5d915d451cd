/*
 * Tests format_rfc3339_utc and now_rfc3339_utc. Sub-seconds are written with no fraction, or 3, 6
 * or 9 digits, whichever is the shortest that holds them exactly, and the offset is always +00:00.
 */
#include "core/timestamp.hpp"

#include <regex>

#include <gtest/gtest.h>

namespace quorvex {
namespace {

using namespace std::chrono;

TEST(Timestamp, FractionDigitsFollowTheSubSecondPart) {
    const sys_seconds base = sys_days{2026y / March / 1} + 8h + 5min + 9s;
    struct Case {
        nanoseconds sub_second;
        const char* expected;
    };
    // 1500us needs 6 digits ("001500") because 3 would lose the 500 microseconds, and
    // 120'000'010ns needs all 9.
    const Case cases[] = {
        {0ns, "2026-03-01T08:05:09+00:00"},
        {250ms, "2026-03-01T08:05:09.250+00:00"},
        {1ms, "2026-03-01T08:05:09.001+00:00"},
        {1500us, "2026-03-01T08:05:09.001500+00:00"},
        {1us, "2026-03-01T08:05:09.000001+00:00"},
        {1ns, "2026-03-01T08:05:09.000000001+00:00"},
        {999'999'999ns, "2026-03-01T08:05:09.999999999+00:00"},
        {120'000'010ns, "2026-03-01T08:05:09.120000010+00:00"},
    };
    for (const auto& c : cases) {
        // The cast truncates to the clock's own resolution, so the nanosecond cases pass only
        // where system_clock keeps nanoseconds.
        const auto when = time_point_cast<system_clock::duration>(base + c.sub_second);
        EXPECT_EQ(format_rfc3339_utc(when), c.expected) << c.sub_second.count() << " ns";
    }
}

TEST(Timestamp, EpochAndLeapDayAreWrittenInFull) {
    EXPECT_EQ(format_rfc3339_utc(system_clock::time_point{}), "1970-01-01T00:00:00+00:00");
    const sys_seconds leap = sys_days{2024y / February / 29} + 23h + 59min + 59s;
    EXPECT_EQ(format_rfc3339_utc(leap), "2024-02-29T23:59:59+00:00");
}

TEST(Timestamp, NowHasTheShapeOfTheFormat) {
    // Any of the three fraction lengths, or none, is accepted, since the current time's sub-second
    // part varies.
    const std::regex shape(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)");
    EXPECT_TRUE(std::regex_match(now_rfc3339_utc(), shape)) << now_rfc3339_utc();
}

}  // namespace
}  // namespace quorvex
