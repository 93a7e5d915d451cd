#pragma once

#include <chrono>
#include <string>

namespace quorvex {

// RFC 3339 text in UTC with the offset written +00:00 and as many fraction digits as the
// sub-second part needs: none, 3, 6 or 9.
std::string format_rfc3339_utc(std::chrono::system_clock::time_point when);

// The current time in that form.
std::string now_rfc3339_utc();

}  // namespace quorvex
