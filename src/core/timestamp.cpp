/*
 * Writes a system_clock time as RFC 3339 text in UTC. The time is split into whole seconds, which
 * gmtime_r turns into calendar fields, and a nanosecond remainder, which picks the shortest
 * fraction of 0, 3, 6 or 9 digits.
 */
#include "core/timestamp.hpp"

#include <cstdio>
#include <ctime>

namespace quorvex {

std::string format_rfc3339_utc(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const auto since_epoch = duration_cast<nanoseconds>(when.time_since_epoch());
    // Flooring, not truncating, keeps the remainder between 0 and 999999999 even for times before
    // the epoch.
    auto seconds = floor<std::chrono::seconds>(since_epoch);
    const long long nanos = (since_epoch - seconds).count();

    const std::time_t whole = static_cast<std::time_t>(seconds.count());
    std::tm utc{};
    gmtime_r(&whole, &utc);

    char text[64];
    int length =
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", utc.tm_year + 1900,
                      utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    if (nanos % 1'000'000'000 == 0) {
        // no fraction
    } else if (nanos % 1'000'000 == 0) {
        // 1.5 s after a whole second leaves 500000000 ns, which divides by 1000000, so ".500" is
        // written.
        length += std::snprintf(text + length, sizeof text - length, ".%03lld", nanos / 1'000'000);
    } else if (nanos % 1'000 == 0) {
        length += std::snprintf(text + length, sizeof text - length, ".%06lld", nanos / 1'000);
    } else {
        length += std::snprintf(text + length, sizeof text - length, ".%09lld", nanos);
    }
    return std::string(text, length) + "+00:00";
}

std::string now_rfc3339_utc() {
    return format_rfc3339_utc(std::chrono::system_clock::now());
}

}  // namespace quorvex
