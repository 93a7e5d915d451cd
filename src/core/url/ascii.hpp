/*
 * Classifies single code points by ASCII range alone, with no locale or case table, so a code
 * point at 0x80 or above is never a letter, digit or hex digit.
 */
#pragma once

// ASCII classes of code points, as the URL rules name them.

#include <algorithm>
#include <string_view>

namespace quorvex::url {

inline bool is_ascii(char32_t c) {
    return c < 0x80;
}
inline bool is_ascii_digit(char32_t c) {
    return c >= '0' && c <= '9';
}
inline bool is_ascii_upper(char32_t c) {
    return c >= 'A' && c <= 'Z';
}
inline bool is_ascii_lower(char32_t c) {
    return c >= 'a' && c <= 'z';
}
inline bool is_ascii_alpha(char32_t c) {
    return is_ascii_upper(c) || is_ascii_lower(c);
}
inline bool is_ascii_alphanumeric(char32_t c) {
    return is_ascii_alpha(c) || is_ascii_digit(c);
}
inline bool is_ascii_hex_digit(char32_t c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline char32_t to_ascii_lower(char32_t c) {
    // Only A to Z change, by adding 32; every other code point, including non-ASCII letters, comes
    // back unchanged.
    return is_ascii_upper(c) ? c + ('a' - 'A') : c;
}

inline bool is_ascii(std::u32string_view text) {
    return std::all_of(text.begin(), text.end(), [](char32_t c) { return is_ascii(c); });
}

}  // namespace quorvex::url
