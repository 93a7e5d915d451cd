#pragma once

// UTF-8 decoding and encoding for the whole browser. Decoding follows the rule browsers use for
// page text: every maximal malformed subpart (a byte that cannot start a sequence, a sequence cut
// short, an overlong form, an encoded surrogate, a value above U+10FFFF) counts as one fault, so
// every decoder built on this one replaces the same bytes with the same number of U+FFFD.
//
// This library depends on nothing but the standard library, because the script helper links it
// and pays for every library it loads on each start.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quorvex::text {

// The code point that stands in for every malformed subpart.
inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Reads the code point whose encoding starts at bytes[index] and moves `index` past it. For a
// malformed subpart it answers nothing and moves `index` past that subpart alone, so that the
// byte that broke a sequence is read again as the possible start of the next one. `index` must
// be below bytes.size().
std::optional<char32_t> read_code_point(std::string_view bytes, std::size_t& index);

// Decodes any bytes, each malformed subpart becoming one U+FFFD. A leading byte order mark is
// kept as an ordinary code point, and NUL is kept.
std::u32string decode_utf8(std::string_view bytes);

// True when `bytes` holds no malformed subpart.
bool is_valid_utf8(std::string_view bytes);

// Appends the UTF-8 form of one Unicode scalar value.
void append_utf8(std::string& out, char32_t code_point);

std::string encode_utf8(std::u32string_view code_points);

}  // namespace quorvex::text
