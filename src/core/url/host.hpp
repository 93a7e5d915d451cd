#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvex::url {

// Parses the host part of a URL and returns it in serialized form: a lowercase ASCII domain,
// a dotted-decimal IPv4 address, a bracketed and compressed IPv6 address, or, for schemes
// without special host rules (is_opaque), the percent-encoded text as given.
std::optional<std::string> parse_host(std::u32string_view input, bool is_opaque);

// The two address parsers, exposed for their own tests.
std::optional<std::uint32_t> parse_ipv4(std::u32string_view input);
std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::u32string_view input);
std::string serialize_ipv4(std::uint32_t address);
std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address);

// Whether the last label of a domain looks numeric, which makes the whole host an IPv4 address
// (or an error) instead of a domain.
bool ends_in_number(std::u32string_view domain);

// Domain to ASCII as a URL host needs it: the UTS #46 conversion, then a check that the result
// is neither empty nor holds a code point that a domain may not contain.
std::optional<std::string> domain_to_ascii(std::u32string_view domain);

}  // namespace quorvex::url
