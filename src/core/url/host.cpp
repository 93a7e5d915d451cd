/*
 * Turns the host text of a URL into its serialized form. parse_host takes one of three paths.
 * Bracketed text goes through parse_ipv6 and serialize_ipv6. Opaque hosts are only checked and
 * percent-encoded. Anything else is percent-decoded and run through domain_to_ascii; if
 * ends_in_number then finds a numeric last label, the host must parse as IPv4. split_on_dots and
 * parse_ipv4_number serve both the IPv4 parser and the numeric-label test, so the two agree on
 * what counts as a number.
 */
#include "core/url/host.hpp"

#include <algorithm>
#include <vector>

#include "core/text/utf8.hpp"
#include "core/url/ascii.hpp"
#include "core/url/idna.hpp"
#include "core/url/percent_encoding.hpp"

namespace quorvex::url {
namespace {

// Code points that end or confuse the host part of any URL.
bool is_forbidden_host_code_point(char32_t c) {
    switch (c) {
        case 0x00:
        case '\t':
        case '\n':
        case '\r':
        case ' ':
        case '#':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '@':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '|':
            return true;
        default:
            return false;
    }
}

// A domain additionally may not hold controls or a percent sign, which would otherwise let
// one name be written in several ways.
bool is_forbidden_domain_code_point(char32_t c) {
    return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// Always returns at least one part: empty text gives one empty part, and a trailing dot gives an
// empty last part. That is why callers use back() without a check.
std::vector<std::u32string_view> split_on_dots(std::u32string_view text) {
    std::vector<std::u32string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = text.find(U'.', start);
        if (dot == std::u32string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
}

// Values above this are kept as this, since any of them makes the address invalid and an
// unbounded digit string must not overflow.
constexpr std::uint64_t kIpv4NumberCap = std::uint64_t{1} << 40;

// 99 is above every radix, so the caller's digit >= radix test rejects a non-hex character
// together with out-of-radix digits such as 8 in octal.
int digit_value(char32_t c) {
    if (is_ascii_digit(c)) {
        return static_cast<int>(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<int>(c - 'a' + 10);
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<int>(c - 'A' + 10);
    }
    return 99;
}

// One dot-separated part of an IPv4 address: decimal, octal with a leading 0, or hexadecimal
// with a leading 0x, as inet_aton has always accepted.
std::optional<std::uint64_t> parse_ipv4_number(std::u32string_view input) {
    if (input.empty()) {
        return std::nullopt;
    }
    int radix = 10;
    // A bare "0x" leaves no digits and reads as 0, while a lone "0" stays decimal because the
    // octal branch needs two characters.
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        input.remove_prefix(2);
        radix = 16;
    } else if (input.size() >= 2 && input[0] == '0') {
        input.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t value = 0;
    for (const char32_t c : input) {
        const int digit = digit_value(c);
        if (digit >= radix) {
            return std::nullopt;
        }
        // The value before each step is at most 2^40, so multiplying by 16 stays far inside 64
        // bits. The cap is still above 2^32, so a capped part fails the range checks in
        // parse_ipv4.
        value =
            std::min(value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit),
                     kIpv4NumberCap);
    }
    return value;
}

std::optional<std::string> parse_opaque_host(std::u32string_view input) {
    if (std::any_of(input.begin(), input.end(), is_forbidden_host_code_point)) {
        return std::nullopt;
    }
    std::string out;
    for (const char32_t c : input) {
        append_percent_encoded(out, c, EncodeSet::C0Control);
    }
    return out;
}

// The first longest run of two or more zero pieces, which the serializer writes as "::".
std::optional<std::size_t> longest_zero_run(const std::array<std::uint16_t, 8>& address) {
    std::optional<std::size_t> best;
    // Starting best_length at 1 means a lone zero piece is never compressed. The strict > keeps
    // the first of two equal runs: for 1:0:0:2:0:0:3:4 the answer is 1.
    std::size_t best_length = 1;
    for (std::size_t i = 0; i < address.size();) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < address.size() && address[end] == 0) {
            ++end;
        }
        if (end - i > best_length) {
            best = i;
            best_length = end - i;
        }
        i = end;
    }
    return best;
}

// Reads the dotted-quad tail of an IPv6 address ("::ffff:192.0.2.1") into two pieces.
bool parse_embedded_ipv4(std::u32string_view input, std::size_t& pointer,
                         std::array<std::uint16_t, 8>& address, std::size_t& piece_index) {
    if (piece_index > 6) {
        return false;
    }
    int numbers_seen = 0;
    while (pointer < input.size()) {
        if (numbers_seen > 0) {
            if (input[pointer] != '.' || numbers_seen >= 4) {
                return false;
            }
            ++pointer;
        }
        if (pointer >= input.size() || !is_ascii_digit(input[pointer])) {
            return false;
        }
        std::optional<int> piece;
        while (pointer < input.size() && is_ascii_digit(input[pointer])) {
            const int number = static_cast<int>(input[pointer] - '0');
            // The comparison is true only once the part so far is exactly a single 0. An empty
            // optional compares unequal, so "0" is accepted and "01" is not.
            if (piece == 0) {
                return false;  // a leading zero would make the part ambiguous
            }
            piece = piece.value_or(0) * 10 + number;
            if (*piece > 255) {
                return false;
            }
            ++pointer;
        }
        // Two numbers share one 16-bit piece. For example, 192 then 0 gives 192*0x100+0 = 0xc000,
        // and piece_index advances after the second and the fourth number.
        address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + *piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) {
            ++piece_index;
        }
    }
    return numbers_seen == 4;
}

// Moves the pieces after a "::" to the end of the address, leaving zeros in the gap.
void expand_compression(std::array<std::uint16_t, 8>& address, std::size_t compress,
                        std::size_t piece_index) {
    // For "1::2", parse_ipv6 leaves [1,2,0,0,0,0,0,0] with compress 1 and piece_index 2. One swap
    // moves the 2 to piece 7, giving 1:0:0:0:0:0:0:2.
    std::size_t swaps = piece_index - compress;
    std::size_t index = 7;
    while (index != 0 && swaps > 0) {
        std::swap(address[index], address[compress + swaps - 1]);
        --index;
        --swaps;
    }
}

}  // namespace

std::optional<std::uint32_t> parse_ipv4(std::u32string_view input) {
    std::vector<std::u32string_view> parts = split_on_dots(input);
    // Only one empty part is dropped. For "1..", the parts ["1","",""] become ["1",""], and the
    // remaining empty part fails in parse_ipv4_number.
    if (parts.back().empty() && parts.size() > 1) {
        parts.pop_back();  // one trailing dot is allowed
    }
    if (parts.size() > 4) {
        return std::nullopt;
    }
    std::vector<std::uint64_t> numbers;
    for (const auto part : parts) {
        const auto number = parse_ipv4_number(part);
        if (!number) {
            return std::nullopt;
        }
        numbers.push_back(*number);
    }
    // Every part but the last is one byte; the last fills all the bytes that are left.
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) {
            return std::nullopt;
        }
    }
    // With n parts, the last part fills 5 - n bytes. For 192.168.257 there are three parts, so the
    // last may reach 65535, and 257 yields 192.168.1.1.
    const std::size_t remaining_bytes = 5 - numbers.size();
    if (numbers.back() >= (std::uint64_t{1} << (8 * remaining_bytes))) {
        return std::nullopt;
    }
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        address += numbers[i] << (8 * (3 - i));
    }
    return static_cast<std::uint32_t>(address);
}

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::u32string_view input) {
    std::array<std::uint16_t, 8> address{};
    std::size_t piece_index = 0;
    std::optional<std::size_t> compress;
    std::size_t pointer = 0;
    const auto at = [&](std::size_t i) -> char32_t { return i < input.size() ? input[i] : 0; };
    // A leading colon must begin "::". It counts as one piece and marks where the compressed zeros
    // go.
    if (at(0) == ':') {
        if (at(1) != ':') {
            return std::nullopt;
        }
        pointer = 2;
        compress = ++piece_index;
    }
    while (pointer < input.size()) {
        if (piece_index == 8) {
            return std::nullopt;
        }
        if (input[pointer] == ':') {
            // A second "::" is refused because the length of each gap could not be known.
            if (compress) {
                return std::nullopt;
            }
            ++pointer;
            compress = ++piece_index;
            continue;
        }
        std::uint32_t value = 0;
        std::size_t length = 0;
        // At most four hex digits form one piece. A fifth digit stays at pointer and fails below,
        // since it is neither ':' nor '.'.
        while (length < 4 && pointer < input.size() && is_ascii_hex_digit(input[pointer])) {
            value = value * 16 + static_cast<std::uint32_t>(digit_value(input[pointer]));
            ++pointer;
            ++length;
        }
        if (at(pointer) == '.') {
            if (length == 0) {
                return std::nullopt;
            }
            // The digits just read began a dotted quad, so the pointer steps back over them. The
            // IPv4 reader then has to consume the rest of the input.
            pointer -= length;
            if (!parse_embedded_ipv4(input, pointer, address, piece_index)) {
                return std::nullopt;
            }
            break;
        }
        if (at(pointer) == ':') {
            ++pointer;
            // A piece followed by a colon that ends the input, as in "1:", is rejected.
            if (pointer >= input.size()) {
                return std::nullopt;
            }
        } else if (pointer < input.size()) {
            return std::nullopt;
        }
        address[piece_index++] = static_cast<std::uint16_t>(value);
    }
    if (compress) {
        expand_compression(address, *compress, piece_index);
    } else if (piece_index != 8) {
        return std::nullopt;
    }
    return address;
}

std::string serialize_ipv4(std::uint32_t address) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((address >> shift) & 0xFF);
        if (shift != 0) {
            out.push_back('.');
        }
    }
    return out;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
    static constexpr char kHex[] = "0123456789abcdef";
    const auto compress = longest_zero_run(address);
    std::string out = "[";
    bool skipping_zeros = false;
    for (std::size_t i = 0; i < address.size(); ++i) {
        if (skipping_zeros && address[i] == 0) {
            continue;
        }
        skipping_zeros = false;
        // The piece before the run has already written its own colon, so only one more is added
        // unless the run starts the address. For example, 2001:db8:0:0:0:0:0:1 becomes
        // [2001:db8::1].
        if (compress == i) {
            out += i == 0 ? "::" : ":";
            skipping_zeros = true;
            continue;
        }
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const int digit = (address[i] >> shift) & 0xF;
            // Leading zero digits are dropped, but the last digit is always written, so a zero
            // piece outside the run prints as 0.
            if (digit != 0 || started || shift == 0) {
                out.push_back(kHex[digit]);
                started = true;
            }
        }
        if (i != 7) {
            out.push_back(':');
        }
    }
    out.push_back(']');
    return out;
}

bool ends_in_number(std::u32string_view domain) {
    std::vector<std::u32string_view> parts = split_on_dots(domain);
    // One trailing dot is ignored, as in parse_ipv4. An empty domain has no last label and is not
    // numeric.
    if (parts.back().empty()) {
        if (parts.size() == 1) {
            return false;
        }
        parts.pop_back();
    }
    const std::u32string_view last = parts.back();
    // An all-digit label counts even when parse_ipv4_number would reject it, as with "09". The
    // host is then sent to parse_ipv4 and fails, rather than passing as a domain.
    if (!last.empty() && std::all_of(last.begin(), last.end(), is_ascii_digit)) {
        return true;
    }
    return parse_ipv4_number(last).has_value();
}

std::optional<std::string> domain_to_ascii(std::u32string_view domain) {
    std::optional<std::string> result = uts46_to_ascii(domain);
    if (!result || result->empty()) {
        return std::nullopt;
    }
    if (std::any_of(result->begin(), result->end(), [](char c) {
            // The check runs on the converted result, so it covers what the UTS #46 step returns,
            // not only the typed text.
            return is_forbidden_domain_code_point(static_cast<unsigned char>(c));
        })) {
        return std::nullopt;
    }
    return result;
}

std::optional<std::string> parse_host(std::u32string_view input, bool is_opaque) {
    if (!input.empty() && input.front() == '[') {
        if (input.back() != ']' || input.size() < 2) {
            return std::nullopt;
        }
        const auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address) {
            return std::nullopt;
        }
        return serialize_ipv6(*address);
    }
    if (is_opaque) {
        return parse_opaque_host(input);
    }
    // Percent-escapes are decoded on the UTF-8 bytes, and the result is decoded again so that
    // bytes which do not form valid UTF-8 become U+FFFD before the UTS #46 step.
    const std::u32string domain = text::decode_utf8(percent_decode(text::encode_utf8(input)));
    const auto ascii_domain = domain_to_ascii(domain);
    if (!ascii_domain) {
        return std::nullopt;
    }
    const std::u32string wide(ascii_domain->begin(), ascii_domain->end());
    // Once the last label is numeric, the host is an IPv4 address or an error; it never falls back
    // to being a domain.
    if (ends_in_number(wide)) {
        const auto address = parse_ipv4(wide);
        if (!address) {
            return std::nullopt;
        }
        return serialize_ipv4(*address);
    }
    return ascii_domain;
}

}  // namespace quorvex::url
