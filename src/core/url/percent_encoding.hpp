#pragma once

#include <string>
#include <string_view>

namespace quorvex::url {

// The sets of code points that must be written as %XX in each part of a URL. Each set contains
// the one before it, apart from SpecialQuery which only widens Query.
enum class EncodeSet {
    C0Control,     // controls and everything above U+007E: opaque paths and hosts
    Fragment,      // also space " < > `
    Query,         // C0Control plus space " # < >
    SpecialQuery,  // Query plus ' for http(s), ws(s), ftp and file
    Path,          // Query plus ? ` { }
    Userinfo,      // Path plus / : ; = @ [ \ ] ^ |
};

bool in_encode_set(char32_t c, EncodeSet set);

// Appends one byte as %XX, with upper-case hex digits.
void append_percent_encoded_byte(std::string& out, unsigned char byte);

// Appends c, as its UTF-8 bytes written %XX when c is in the set and as itself otherwise.
void append_percent_encoded(std::string& out, char32_t c, EncodeSet set);

// Replaces every %XX with the byte it names; a % not followed by two hex digits stays as it is.
// This is the browser's one percent-decoder: URL hosts and the page origin's request paths both
// go through it.
std::string percent_decode(std::string_view text);

}  // namespace quorvex::url
