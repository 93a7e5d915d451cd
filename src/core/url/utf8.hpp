#pragma once

#include <string>
#include <string_view>

namespace quorvex::url {

// The code point that replaces every malformed UTF-8 sequence.
inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Decodes UTF-8 the way a browser decodes page text: every maximal malformed subsequence becomes
// one U+FFFD, surrogate encodings and overlong forms included, and a leading byte order mark is
// kept as an ordinary code point. Any byte sequence is accepted.
std::u32string decode_utf8(std::string_view bytes);

// Appends the UTF-8 form of one Unicode scalar value.
void append_utf8(std::string& out, char32_t code_point);

std::string encode_utf8(std::u32string_view code_points);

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
    return is_ascii_upper(c) ? c + ('a' - 'A') : c;
}

bool is_ascii(std::u32string_view text);

}  // namespace quorvex::url
