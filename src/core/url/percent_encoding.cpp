/*
 * Turns code points into URL text and back. append_percent_encoded keeps a code point as one
 * character unless it falls in the chosen EncodeSet; in that case its UTF-8 bytes are written as
 * "%XX" triples. The sets grow from the C0 control set, so each one encodes every control and
 * every non-ASCII code point. percent_decode undoes the triples byte by byte and leaves malformed
 * ones as they are.
 */
#include "core/url/percent_encoding.hpp"

#include "core/text/utf8.hpp"
#include "core/url/ascii.hpp"

namespace quorvex::url {
namespace {

// Everything above 0x7E, DEL included, is in this set. Every other set calls it, so non-ASCII
// input is always encoded.
bool in_c0_control_set(char32_t c) {
    return c < 0x20 || c > 0x7E;
}

bool in_fragment_set(char32_t c) {
    return in_c0_control_set(c) || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
}

bool in_query_set(char32_t c) {
    return in_c0_control_set(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
}

bool in_path_set(char32_t c) {
    return in_query_set(c) || c == '?' || c == '`' || c == '{' || c == '}';
}

// The range "[" to "^" covers "[", "\", "]" and "^". The set includes the whole path set, which
// includes the query set.
bool in_userinfo_set(char32_t c) {
    return in_path_set(c) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
           (c >= '[' && c <= '^') || c == '|';
}

// Accepts both cases; -1 marks a character that is not a hex digit.
int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

// The high nibble comes first, in uppercase: byte 0xE9 becomes "%E9".
void append_percent_encoded_byte(std::string& out, unsigned char byte) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out.push_back('%');
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 0x0F]);
}

bool in_encode_set(char32_t c, EncodeSet set) {
    switch (set) {
        case EncodeSet::C0Control:
            return in_c0_control_set(c);
        case EncodeSet::Fragment:
            return in_fragment_set(c);
        case EncodeSet::Query:
            return in_query_set(c);
        case EncodeSet::SpecialQuery:
            return in_query_set(c) || c == '\'';
        case EncodeSet::Path:
            return in_path_set(c);
        case EncodeSet::Userinfo:
            return in_userinfo_set(c);
    }
    return true;
}

// The cast only ever sees ASCII, because each set includes all code points above 0x7E. With
// append_utf8 writing UTF-8, U+00E9 comes out as "%C3%A9".
void append_percent_encoded(std::string& out, char32_t c, EncodeSet set) {
    if (!in_encode_set(c, set)) {
        out.push_back(static_cast<char>(c));
        return;
    }
    std::string bytes;
    text::append_utf8(bytes, c);
    for (const char byte : bytes) {
        append_percent_encoded_byte(out, static_cast<unsigned char>(byte));
    }
}

// "%41" becomes "A". A "%" not followed by two hex digits, as in "%zz" or a trailing "%4", is
// copied as is. Decoded bytes are not checked to be UTF-8.
std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hex_value(text[i + 1]);
            const int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

}  // namespace quorvex::url
